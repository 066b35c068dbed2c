#include "WestonSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace pelko::uitest {

namespace {

constexpr int startTimeout = 30'000;

} // namespace

WestonSession::WestonSession()
{
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    QFile config(m_dir.filePath(QStringLiteral("weston.ini")));
    if (weston.isEmpty() || !m_dir.isValid() || !config.open(QIODevice::WriteOnly) ||
        config.write(QByteArrayLiteral("[shell]\npanel-position=none\nbackground-color=0x") +
                     QByteArray::number(background, 16) + '\n') < 0)
        return;
    config.close();
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_compositor.setProcessEnvironment(environment);
    m_compositor.setStandardOutputFile(QProcess::nullDevice());
    m_compositor.setStandardErrorFile(m_dir.filePath(QStringLiteral("weston.log")));
    // Pixels, and the screenshooter of the debug extension, which draws them into a file.
    m_compositor.start(weston, {QStringLiteral("--backend=headless-backend.so"),
                                QStringLiteral("--use-pixman"), QStringLiteral("--debug"),
                                QStringLiteral("--width=1280"), QStringLiteral("--height=800"),
                                QStringLiteral("--idle-time=0"), QStringLiteral("--socket=wayland"),
                                QStringLiteral("--config=") + config.fileName()});
    const QString socket = m_dir.filePath(QStringLiteral("wayland"));
    const QDeadlineTimer deadline(startTimeout);
    while (!QFile::exists(socket) && !deadline.hasExpired() &&
           m_compositor.state() != QProcess::NotRunning)
        QThread::msleep(20);
    if (QFile::exists(socket))
        m_socket = socket;
}

WestonSession::~WestonSession()
{
    if (m_compositor.state() == QProcess::NotRunning)
        return;
    m_compositor.terminate();
    if (!m_compositor.waitForFinished(5'000)) {
        m_compositor.kill();
        m_compositor.waitForFinished();
    }
}

QImage WestonSession::screenshot() const
{
    const QString folder = m_dir.filePath(QStringLiteral("shots"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QProcess shooter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    shooter.setProcessEnvironment(environment);
    shooter.setWorkingDirectory(folder);
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(startTimeout) || shooter.exitCode() != 0)
        return {};
    const QStringList shots = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
    return shots.isEmpty() ? QImage() : QImage(QDir(folder).filePath(shots.first()));
}

} // namespace pelko::uitest
