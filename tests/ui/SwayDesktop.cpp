#include "SwayDesktop.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <unistd.h>

namespace pelko::uitest {

namespace {

constexpr int serverTimeout = 30'000;
constexpr int clientTimeout = 10'000;
// The account sway runs as when the test runs as root, which sway refuses to be.
constexpr uid_t nobody = 65534;
// The seat's capability bit for a keyboard.
constexpr int keyboardCapability = 2;

const QStringList clients{QStringLiteral("swaymsg"), QStringLiteral("wtype"),
                          QStringLiteral("grim")};

QString found(const QDir &dir, const QString &pattern)
{
    const QStringList names = dir.entryList({pattern}, QDir::System);
    return names.isEmpty() ? QString() : dir.filePath(names.constFirst());
}

// Every window of the tree with its process, in the order they were made.
void collectViews(const QJsonObject &node, qint64 pid, QList<QJsonObject> &views)
{
    if (node.value(QLatin1String("pid")).toInteger() == pid &&
        node.value(QLatin1String("visible")).toBool())
        views.append(node);
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
            collectViews(child.toObject(), pid, views);
    }
}

QRect rectOf(const QJsonObject &rect)
{
    return {rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(),
            rect.value(QLatin1String("width")).toInt(),
            rect.value(QLatin1String("height")).toInt()};
}

} // namespace

SwayDesktop::SwayDesktop()
    : PrivateDesktop(Kind::wayland)
{
    const QString sway = QStandardPaths::findExecutable(QStringLiteral("sway"));
    const bool asRoot = ::geteuid() == 0;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (sway.isEmpty() || (asRoot && setpriv.isEmpty()) || !m_dir.isValid() ||
        std::any_of(clients.begin(), clients.end(), [](const QString &client) {
            return QStandardPaths::findExecutable(client).isEmpty();
        }))
        return;
    // The runtime folder is sway's own (mode 0700), as a session's is.
    if (asRoot && ::chown(QFile::encodeName(m_dir.path()).constData(), nobody, nobody) != 0)
        return;
    const QString config = m_dir.filePath(QStringLiteral("config"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("output HEADLESS-1 resolution 1280x800\nxwayland disable\n") < 0)
        return;
    file.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "I3SOCK"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    m_server.setProcessEnvironment(environment);
    m_server.setStandardOutputFile(m_dir.filePath(QStringLiteral("sway.log")));
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList command{sway, QStringLiteral("-c"), config};
    if (asRoot)
        m_server.start(setpriv, QStringList{QStringLiteral("--reuid=%1").arg(nobody),
                                            QStringLiteral("--regid=%1").arg(nobody),
                                            QStringLiteral("--clear-groups")} +
                                    command);
    else
        m_server.start(sway, command.mid(1));
    if (!m_server.waitForStarted())
        return;

    const QDir dir(m_dir.path());
    if (!QTest::qWaitFor(
            [&] {
                m_display = found(dir, QStringLiteral("wayland-?"));
                m_ipc = found(dir, QStringLiteral("sway-ipc.*.sock"));
                return m_server.state() != QProcess::Running ||
                       (!m_display.isEmpty() && !m_ipc.isEmpty() &&
                        run(QStringLiteral("swaymsg"),
                            {QStringLiteral("-t"), QStringLiteral("get_version")}));
            },
            serverTimeout) ||
        m_server.state() != QProcess::Running)
        return;

    // `-s` sleeps that long before typing nothing.
    m_keyboard.setProcessEnvironment(clientEnvironment());
    m_keyboard.start(QStandardPaths::findExecutable(QStringLiteral("wtype")),
                     {QStringLiteral("-s"), QStringLiteral("86400000")});
    const bool typing =
        m_keyboard.waitForStarted() &&
        QTest::qWaitFor(
            [&] {
                const auto seats =
                    run(QStringLiteral("swaymsg"),
                        {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_seats")});
                const QJsonArray list =
                    QJsonDocument::fromJson(seats.value_or(QByteArray())).array();
                return !list.isEmpty() &&
                       (list.first().toObject().value(QLatin1String("capabilities")).toInt() &
                        keyboardCapability) != 0;
            },
            serverTimeout);
    if (!typing)
        kill();
}

SwayDesktop::~SwayDesktop()
{
    kill();
}

bool SwayDesktop::isRunning() const
{
    return m_server.state() == QProcess::Running && m_keyboard.state() == QProcess::Running &&
           !m_ipc.isEmpty();
}

void SwayDesktop::addTo(QProcessEnvironment &environment) const
{
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    // An absolute path: the program keeps a runtime folder of its own.
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_display);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
}

QJsonObject SwayDesktop::tree() const
{
    const auto reply = run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"),
                                                       QStringLiteral("get_tree")});
    return QJsonDocument::fromJson(reply.value_or(QByteArray())).object();
}

bool SwayDesktop::command(const QString &command) const
{
    return run(QStringLiteral("swaymsg"), {command}).has_value();
}

QList<PrivateDesktop::Window> SwayDesktop::windowsOf(qint64 pid)
{
    QList<QJsonObject> views;
    collectViews(tree(), pid, views);
    std::sort(views.begin(), views.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QLatin1String("id")).toInteger() < b.value(QLatin1String("id")).toInteger();
    });
    QList<Window> windows;
    for (const QJsonObject &view : std::as_const(views)) {
        // The window's own part of its container, whose rectangle holds the title bar.
        const QRect container = rectOf(view.value(QLatin1String("rect")).toObject());
        const QRect own = rectOf(view.value(QLatin1String("window_rect")).toObject());
        windows.append({.id = WindowId(view.value(QLatin1String("id")).toInteger()),
                        .geometry = own.translated(container.topLeft()),
                        .focused = view.value(QLatin1String("focused")).toBool()});
    }
    return windows;
}

void SwayDesktop::press(WindowId window, const QString &key, Modifier modifier)
{
    command(QStringLiteral("[con_id=%1] focus").arg(window));
    const QString held = modifier == Modifier::control ? QStringLiteral("ctrl")
                         : modifier == Modifier::alt   ? QStringLiteral("alt")
                                                       : QString();
    QStringList arguments;
    if (!held.isEmpty())
        arguments << QStringLiteral("-M") << held;
    arguments << QStringLiteral("-k") << key;
    if (!held.isEmpty())
        arguments << QStringLiteral("-m") << held;
    run(QStringLiteral("wtype"), arguments);
}

QImage SwayDesktop::screenshot()
{
    const QString file = m_dir.filePath(QStringLiteral("screen.png"));
    if (!run(QStringLiteral("grim"), {file}))
        return {};
    const QImage image(file);
    QFile::remove(file);
    return image;
}

void SwayDesktop::kill()
{
    for (QProcess *process : {&m_keyboard, &m_server}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->kill();
        process->waitForFinished();
    }
}

QProcessEnvironment SwayDesktop::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_display);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    environment.insert(QStringLiteral("SWAYSOCK"), m_ipc);
    return environment;
}

std::optional<QByteArray> SwayDesktop::run(const QString &program,
                                           const QStringList &arguments) const
{
    QProcess client;
    client.setProcessEnvironment(clientEnvironment());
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

} // namespace pelko::uitest
