/*
 * Starts a compositor as a child process in a temporary folder, then runs short-lived client
 * programs against the socket that turns up there. start() has to succeed first: it fills in
 * m_socket, which isRunning() and the clients' environment read. run() waits for each client to
 * end, and picture() builds on it to get an image back through a folder.
 */
#include "WaylandCompositor.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

namespace pelko::uitest {

namespace {

// Generous: the machine may be busy.
constexpr int startTimeout = 30'000;
constexpr int clientTimeout = 30'000;

} // namespace

bool WaylandCompositor::start(const QStringList &command, const QProcessEnvironment &more)
{
    if (!m_dir.isValid() || command.isEmpty())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With an outer display named in its environment, a compositor could open as a window on that
    // desktop, and its tools could reach an outer sway or i3.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "I3SOCK"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    // `more` goes in last, so its values win over those above, XDG_RUNTIME_DIR and HOME included.
    environment.insert(more);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(path(QStringLiteral("compositor.log")));
    m_process.start(command.constFirst(), command.mid(1));
    if (!m_process.waitForStarted())
        return false;
    // "wayland-0" and the like, beside their lock files.
    const QDir dir(m_dir.path());
    // The wait ends at a socket or at the process's end, and isRunning() then tells the two apart:
    // a compositor that died at startup gives false without sitting out the 30 seconds.
    return QTest::qWaitFor(
               [&] {
                   const QStringList sockets =
                       dir.entryList({QStringLiteral("wayland-?")}, QDir::System);
                   if (!sockets.isEmpty())
                       m_socket = dir.filePath(sockets.constFirst());
                   return !m_socket.isEmpty() || m_process.state() != QProcess::Running;
               },
               startTimeout) &&
           isRunning();
}

QProcessEnvironment WaylandCompositor::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    return environment;
}

std::optional<QByteArray> WaylandCompositor::run(const QString &program,
                                                 const QStringList &arguments,
                                                 const QString &workingDirectory) const
{
    QProcess client;
    client.setProcessEnvironment(clientEnvironment());
    client.setWorkingDirectory(workingDirectory);
    // A program that isn't found gives an empty path; nothing starts, the wait returns false and
    // the result is none.
    client.start(QStandardPaths::findExecutable(program), arguments);
    if (!client.waitForFinished(clientTimeout)) {
        client.kill();
        client.waitForFinished();
        return std::nullopt;
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        return std::nullopt;
    return client.readAllStandardOutput();
}

QImage WaylandCompositor::picture(const QString &program, const QStringList &arguments) const
{
    const QString shots = path(QStringLiteral("shots"));
    // A picture left from an earlier call would make two files, and two give a null image just as
    // none does.
    QDir(shots).removeRecursively();
    if (!QDir().mkpath(shots) || !run(program, arguments, shots))
        return {};
    const QStringList files = QDir(shots).entryList(QDir::Files);
    return files.size() == 1 ? QImage(QDir(shots).filePath(files.constFirst())) : QImage();
}

void WaylandCompositor::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
}

} // namespace pelko::uitest
