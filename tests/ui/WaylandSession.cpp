/*
 * Brings up a headless sway in a temporary folder and talks to it in two ways: through swaymsg and
 * wtype, run as child processes, and through a libwayland connection of its own for activation
 * tokens and imported windows. The constructor does the setup and returns early at a failed step;
 * m_client, set near its end, is what isRunning() reads. Events on that connection are handled
 * during roundTrip(), so a request makes one before its result is read.
 */
#include "WaylandSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <cstring>
#include <unistd.h>

#include <wayland-client.h>
#include <xdg-activation-v1-client-protocol.h>
#include <xdg-foreign-unstable-v2-client-protocol.h>

namespace pelko::uitest {

namespace {

constexpr int startTimeout = 30'000;
// sway refuses to run as root; as root the compositor runs as nobody, in folders of its own.
constexpr uid_t nobody = 65534;

// A focused window is told apart from the others by the compositor; a launcher's token
// brings a window forward there and then.
const char *config = "output HEADLESS-1 resolution 1280x800\n"
                     "focus_on_window_activation focus\n";

// Searches depth first: the node itself, then its tiled children, then the floating ones, so a
// process with several windows gives the first in that order. An empty object means no match. A
// node without a pid reads as 0, which is no window's process id.
QJsonObject nodeOf(const QJsonObject &node, qint64 pid)
{
    if (node.value(QStringLiteral("pid")).toInteger() == pid)
        return node;
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray()) {
            const QJsonObject found = nodeOf(child.toObject(), pid);
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

} // namespace

WaylandSession::WaylandSession()
{
    const QString sway = QStandardPaths::findExecutable(QStringLiteral("sway"));
    if (sway.isEmpty() || !m_dir.isValid())
        return;
    m_runtime = m_dir.filePath(QStringLiteral("runtime"));
    const QString home = m_dir.filePath(QStringLiteral("home"));
    const QString configPath = m_dir.filePath(QStringLiteral("sway.conf"));
    QFile configFile(configPath);
    if (!QDir().mkdir(m_runtime) || !QDir().mkdir(home) || !configFile.open(QIODevice::WriteOnly) ||
        configFile.write(config) < 0)
        return;
    configFile.close();
    QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        // The folder of the test's own is root's: nobody needs to pass through it.
        QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ExeOther |
                                                QFile::ReadOther);
        // sway creates its sockets in the runtime folder, which is open to its owner alone, so as
        // nobody it has to own it.
        for (const QString &path : {m_runtime, home, configPath}) {
            if (::chown(QFile::encodeName(path).constData(), nobody, nobody) != 0)
                return;
        }
    }
    // Built from nothing rather than from the test's environment, so a DISPLAY or WAYLAND_DISPLAY
    // of an outer desktop does not reach sway. The settings below let it start without a screen,
    // input devices or a GPU.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    m_compositor.setProcessEnvironment(environment);
    m_compositor.setStandardOutputFile(QProcess::nullDevice());
    m_compositor.setStandardErrorFile(m_dir.filePath(QStringLiteral("sway.log")));
    QStringList arguments{QStringLiteral("-c"), configPath};
    // For root the command becomes `setpriv --reuid=65534 --regid=65534 --clear-groups SWAY -c
    // CONFIG`. setpriv replaces itself with sway, so m_compositor still stands for sway when the
    // destructor ends it.
    if (asRoot) {
        arguments = QStringList{QStringLiteral("--reuid=%1").arg(nobody),
                                QStringLiteral("--regid=%1").arg(nobody),
                                QStringLiteral("--clear-groups"), sway} +
                    arguments;
        m_compositor.start(QStringLiteral("setpriv"), arguments);
    } else {
        m_compositor.start(sway, arguments);
    }
    if (!m_compositor.waitForStarted())
        return;
    // Ready once its socket and its control socket are there.
    const QDeadlineTimer deadline(startTimeout);
    while (!deadline.hasExpired() && m_compositor.state() == QProcess::Running) {
        const QDir runtime(m_runtime);
        // The glob also fits the lock file's name: of "wayland-1" and "wayland-1.lock", the
        // expression keeps the first.
        const QStringList sockets =
            runtime.entryList({QStringLiteral("wayland-*")}, QDir::System)
                .filter(QRegularExpression(QStringLiteral("^wayland-\\d+$")));
        if (!sockets.isEmpty() &&
            !runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System).isEmpty()) {
            m_socket = runtime.filePath(sockets.first());
            break;
        }
        QThread::msleep(20);
    }
    if (m_socket.isEmpty())
        return;
    wl_display *client = wl_display_connect(QFile::encodeName(m_socket).constData());
    if (!client)
        return;
    m_client = client;
    // libwayland keeps the pointer to a listener, not a copy, hence static. `this` travels as the
    // data pointer, since a lambda used as a C callback can't capture.
    static const wl_registry_listener listener{
        [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
            auto *self = static_cast<WaylandSession *>(data);
            if (std::strcmp(interface, zxdg_importer_v2_interface.name) == 0)
                self->m_importer = static_cast<zxdg_importer_v2 *>(
                    wl_registry_bind(registry, name, &zxdg_importer_v2_interface, 1));
            else if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
                self->m_activation = static_cast<xdg_activation_v1 *>(
                    wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
        },
        [](void *, wl_registry *, uint32_t) {}};
    wl_registry *registry = wl_display_get_registry(m_client);
    wl_registry_add_listener(registry, &listener, this);
    // sway announces its globals before it answers this round trip, so both pointers are settled
    // here. One that was not announced stays null, and the method that needs it returns an empty
    // token or false.
    roundTrip();
    wl_registry_destroy(registry);
}

WaylandSession::~WaylandSession()
{
    // Proxies go before the connection they belong to. sway goes last and is waited for, since its
    // sockets and log lie in m_dir, which is removed after this body.
    if (m_importer)
        zxdg_importer_v2_destroy(m_importer);
    if (m_activation)
        xdg_activation_v1_destroy(m_activation);
    if (m_client)
        wl_display_disconnect(m_client);
    if (m_compositor.state() != QProcess::NotRunning) {
        m_compositor.terminate();
        if (!m_compositor.waitForFinished(5'000)) {
            m_compositor.kill();
            m_compositor.waitForFinished();
        }
    }
}

// Sends what is queued and blocks until sway has handled it, running the listeners for events that
// arrive meanwhile. Needs m_client; callers after the constructor first check a global bound
// through it.
bool WaylandSession::roundTrip()
{
    return wl_display_roundtrip(m_client) >= 0;
}

QProcessEnvironment WaylandSession::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    // Looked up at each call because sway puts its process id into the socket's name.
    const QStringList control =
        QDir(m_runtime).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    if (!control.isEmpty())
        environment.insert(QStringLiteral("SWAYSOCK"), QDir(m_runtime).filePath(control.first()));
    return environment;
}

std::optional<QJsonObject> WaylandSession::windowOf(qint64 pid) const
{
    QProcess query;
    query.setProcessEnvironment(clientEnvironment());
    query.start(QStringLiteral("swaymsg"),
                {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (!query.waitForFinished(startTimeout) || query.exitCode() != 0)
        return std::nullopt;
    const QJsonObject found =
        nodeOf(QJsonDocument::fromJson(query.readAllStandardOutput()).object(), pid);
    return found.isEmpty() ? std::nullopt : std::optional(found);
}

bool WaylandSession::command(const QString &command) const
{
    QProcess sending;
    sending.setProcessEnvironment(clientEnvironment());
    sending.start(QStringLiteral("swaymsg"), {command});
    return sending.waitForFinished(startTimeout) && sending.exitCode() == 0;
}

// With {"-M", "ctrl", "o"}, wtype gets `-s 500 -M ctrl o -s 500`, so a successful call takes at
// least a second. True means that wtype ended well, not that the window has handled the keys.
bool WaylandSession::type(const QStringList &keys) const
{
    QProcess typing;
    typing.setProcessEnvironment(clientEnvironment());
    // The keyboard wtype makes lives only while it runs: the window takes the focus
    // first, and has its last key before the keyboard goes.
    typing.start(QStringLiteral("wtype"),
                 QStringList{QStringLiteral("-s"), QStringLiteral("500")} + keys +
                     QStringList{QStringLiteral("-s"), QStringLiteral("500")});
    return typing.waitForFinished(startTimeout) && typing.exitCode() == 0;
}

QByteArray WaylandSession::activationToken()
{
    if (!m_activation)
        return {};
    QByteArray token;
    static const xdg_activation_token_v1_listener listener{
        [](void *data, xdg_activation_token_v1 *, const char *made) {
            *static_cast<QByteArray *>(data) = made;
        }};
    xdg_activation_token_v1 *request = xdg_activation_v1_get_activation_token(m_activation);
    xdg_activation_token_v1_add_listener(request, &listener, &token);
    xdg_activation_token_v1_commit(request);
    roundTrip();
    // The listener writes into the local `token`, so the request has to go before that does. A
    // token that did not arrive in the round trip comes back empty.
    xdg_activation_token_v1_destroy(request);
    return token;
}

bool WaylandSession::isExported(const QString &handle)
{
    if (!m_importer)
        return false;
    bool destroyed = false;
    static const zxdg_imported_v2_listener listener{
        [](void *data, zxdg_imported_v2 *) { *static_cast<bool *>(data) = true; }};
    // The import itself reports nothing: sway answers an unknown handle with the destroyed event,
    // within the round trip below, and stays silent for an exported window.
    zxdg_imported_v2 *imported =
        zxdg_importer_v2_import_toplevel(m_importer, handle.toUtf8().constData());
    zxdg_imported_v2_add_listener(imported, &listener, &destroyed);
    const bool answered = roundTrip();
    zxdg_imported_v2_destroy(imported);
    // A broken connection brings no destroyed event either, so silence counts only after an
    // answered round trip.
    return answered && !destroyed;
}

} // namespace pelko::uitest
