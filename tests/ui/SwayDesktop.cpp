/*
 * Runs a headless sway and acts on it as the user and as other Wayland programs would. The
 * constructor brings it up in steps and returns early when one fails, which leaves isRunning()
 * false. Window lists and focus go through swaymsg and sway's IPC socket, keys through wtype and
 * pictures through grim. Activation tokens and exported handles need a Wayland connection of the
 * test's own, which is made on first use and then kept.
 */
#include "SwayDesktop.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include <wayland-client.h>
#include <xdg-activation-v1-client-protocol.h>
#include <xdg-foreign-unstable-v2-client-protocol.h>

namespace pelko::uitest {

namespace {

// In milliseconds, and for each wait: the IPC socket and the keyboard may take 30 s one after the
// other.
constexpr int serverTimeout = 30'000;
// The account sway runs as when the test runs as root, which sway refuses to be.
constexpr uid_t nobody = 65534;
// The seat's capability bit for a keyboard.
constexpr int keyboardCapability = 2;

// Looked for before sway starts, so a missing tool shows as a desktop that did not come up and not
// as a key or picture that fails later.
const QStringList clients{QStringLiteral("swaymsg"), QStringLiteral("wtype"),
                          QStringLiteral("grim")};

// Every window of the tree with its process.
void collectViews(const QJsonObject &node, qint64 pid, QList<QJsonObject> &views)
{
    // A node without a pid reads as 0, which is no program's process id.
    if (node.value(QLatin1String("pid")).toInteger() == pid)
        views.append(node);
    // Sway lists floating windows apart from tiled ones; without the second list a floating dialog
    // would be missed.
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

// A Wayland connection with the two globals the tests use. Each pointer stays null if the
// connection fails or the compositor does not offer the interface, so users check before they
// call.
struct SwayDesktop::Client {
    wl_display *display = nullptr;
    zxdg_importer_v2 *importer = nullptr;
    xdg_activation_v1 *activation = nullptr;

    explicit Client(const QString &socket)
        : display(wl_display_connect(QFile::encodeName(socket).constData()))
    {
        if (!display)
            return;
        // Static because libwayland keeps the pointer to the listener and does not copy it.
        static const wl_registry_listener listener{
            [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
                auto *self = static_cast<Client *>(data);
                if (std::strcmp(interface, zxdg_importer_v2_interface.name) == 0)
                    self->importer = static_cast<zxdg_importer_v2 *>(
                        wl_registry_bind(registry, name, &zxdg_importer_v2_interface, 1));
                else if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
                    self->activation = static_cast<xdg_activation_v1 *>(
                        wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
            },
            [](void *, wl_registry *, uint32_t) {}};
        wl_registry *registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &listener, this);
        // One round trip is enough: the server announces its globals before it answers the sync
        // request that follows. The bound objects outlive the registry.
        roundTrip();
        wl_registry_destroy(registry);
    }
    ~Client()
    {
        // The proxies belong to the connection, so they go before it is closed.
        if (importer)
            zxdg_importer_v2_destroy(importer);
        if (activation)
            xdg_activation_v1_destroy(activation);
        if (display)
            wl_display_disconnect(display);
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool roundTrip() { return wl_display_roundtrip(display) >= 0; }
};

SwayDesktop::SwayDesktop()
    : PrivateDesktop(Kind::wayland)
{
    const QString sway = QStandardPaths::findExecutable(QStringLiteral("sway"));
    const bool asRoot = ::geteuid() == 0;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // Only root needs setpriv, to start sway under another account.
    if (sway.isEmpty() || (asRoot && setpriv.isEmpty()) ||
        std::any_of(clients.begin(), clients.end(), [](const QString &client) {
            return QStandardPaths::findExecutable(client).isEmpty();
        }))
        return;
    // The runtime folder is sway's own (mode 0700), as a session's is.
    if (asRoot &&
        ::chown(QFile::encodeName(m_compositor.folder()).constData(), nobody, nobody) != 0)
        return;
    // The fixed size makes positions and pictures the same on each machine. Without Xwayland, a
    // program can show its windows only through Wayland.
    const QString config = m_compositor.path(QStringLiteral("config"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("output HEADLESS-1 resolution 1280x800\nxwayland disable\n") < 0)
        return;
    // Writes the buffered text out before sway reads it.
    file.close();

    // No screen, input device or GPU is needed: the output is headless, missing devices are
    // accepted and pixman draws in software.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    QStringList command{sway, QStringLiteral("-c"), config};
    // setpriv changes the user and groups and then becomes sway, so the started process is the
    // compositor itself.
    if (asRoot)
        command = QStringList{setpriv, QStringLiteral("--reuid=%1").arg(nobody),
                              QStringLiteral("--regid=%1").arg(nobody),
                              QStringLiteral("--clear-groups")} +
                  command;
    if (!m_compositor.start(command, environment))
        return;

    const QDir dir(m_compositor.folder());
    // Ends early when sway exits, hence the second isRunning() check below. The socket's file
    // alone is not enough, as sway must also answer on it.
    if (!QTest::qWaitFor(
            [&] {
                // Sockets are neither plain files nor folders, so they are listed only with
                // QDir::System.
                const QStringList ipc =
                    dir.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
                m_ipc = ipc.isEmpty() ? QString() : dir.filePath(ipc.constFirst());
                return !m_compositor.isRunning() ||
                       (!m_ipc.isEmpty() &&
                        swaymsg({QStringLiteral("-t"), QStringLiteral("get_version")}));
            },
            serverTimeout) ||
        !m_compositor.isRunning())
        return;

    // `-s` sleeps that long before typing nothing.
    m_keyboard.setProcessEnvironment(m_compositor.clientEnvironment());
    // 86400000 ms is 24 hours. The virtual keyboard lives as long as its wtype, so this one keeps
    // a keyboard on the seat between the short runs that press() makes.
    m_keyboard.start(QStandardPaths::findExecutable(QStringLiteral("wtype")),
                     {QStringLiteral("-s"), QStringLiteral("86400000")});
    const bool typing =
        m_keyboard.waitForStarted() &&
        QTest::qWaitFor(
            [&] {
                const auto seats = swaymsg(
                    {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_seats")});
                const QJsonArray list =
                    QJsonDocument::fromJson(seats.value_or(QByteArray())).array();
                // Tests one bit: capabilities 3 (pointer and keyboard) pass, 1 (pointer alone)
                // does not. A failed call gives an empty list and is tried again.
                return !list.isEmpty() &&
                       (list.first().toObject().value(QLatin1String("capabilities")).toInt() &
                        keyboardCapability) != 0;
            },
            serverTimeout);
    // A desktop without a keyboard must not count as running.
    if (!typing)
        kill();
}

SwayDesktop::~SwayDesktop()
{
    // Disconnects while the compositor is still there to talk to.
    m_client.reset();
    kill();
}

bool SwayDesktop::isRunning() const
{
    return m_compositor.isRunning() && m_keyboard.state() == QProcess::Running && !m_ipc.isEmpty();
}

void SwayDesktop::addTo(QProcessEnvironment &environment) const
{
    addSession(environment, QStringLiteral("wayland"), QStringLiteral("WAYLAND_DISPLAY"),
               m_compositor.socket());
}

bool SwayDesktop::command(const QString &command) const
{
    // An empty output counts as success; only a missing one is a failure.
    return swaymsg({command}).has_value();
}

QList<QJsonObject> SwayDesktop::viewsOf(qint64 pid) const
{
    const auto tree =
        swaymsg({QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")});
    QList<QJsonObject> views;
    collectViews(QJsonDocument::fromJson(tree.value_or(QByteArray())).object(), pid, views);
    // The tree follows the layout, not time. Sway counts ids upwards, so this order puts the
    // oldest window first, as windowsOf() promises.
    std::sort(views.begin(), views.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QLatin1String("id")).toInteger() < b.value(QLatin1String("id")).toInteger();
    });
    return views;
}

QList<PrivateDesktop::Window> SwayDesktop::windowsOf(qint64 pid)
{
    QList<Window> windows;
    for (const QJsonObject &view : viewsOf(pid)) {
        if (!view.value(QLatin1String("visible")).toBool())
            continue;
        // The window's own part of its container, whose rectangle holds the title bar.
        const QRect container = rectOf(view.value(QLatin1String("rect")).toObject());
        // Relative to the container: one at (100, 50) with its window at (2, 25) gives a window at
        // (102, 75) on the screen, the coordinates screenshot() uses.
        const QRect own = rectOf(view.value(QLatin1String("window_rect")).toObject());
        windows.append({.id = WindowId(view.value(QLatin1String("id")).toInteger()),
                        .geometry = own.translated(container.topLeft()),
                        .focused = view.value(QLatin1String("focused")).toBool()});
    }
    return windows;
}

std::optional<bool> SwayDesktop::isFocused(qint64 pid) const
{
    // Looks at the oldest window alone, visible or not. No window gives nullopt, which a caller
    // can tell from a window without focus.
    const QList<QJsonObject> views = viewsOf(pid);
    if (views.isEmpty())
        return std::nullopt;
    return views.constFirst().value(QLatin1String("focused")).toBool();
}

void SwayDesktop::press(WindowId window, const QString &key, Modifier modifier)
{
    // Must come first, as wtype types into whatever window has the focus.
    command(QStringLiteral("[con_id=%1] focus").arg(window));
    const QString held = modifier == Modifier::control ? QStringLiteral("ctrl")
                         : modifier == Modifier::alt   ? QStringLiteral("alt")
                                                       : QString();
    QStringList arguments;
    // wtype works through its arguments in order: Ctrl with "h" becomes `-M ctrl -k h -m ctrl`,
    // which holds, types and releases. Without the last part the modifier would not be let go
    // explicitly.
    if (!held.isEmpty())
        arguments << QStringLiteral("-M") << held;
    arguments << QStringLiteral("-k") << key;
    if (!held.isEmpty())
        arguments << QStringLiteral("-m") << held;
    m_compositor.run(QStringLiteral("wtype"), arguments);
}

QImage SwayDesktop::screenshot()
{
    return m_compositor.picture(QStringLiteral("grim"), {QStringLiteral("screen.png")});
}

void SwayDesktop::kill()
{
    // Waits for the end, so that the state is NotRunning afterwards and a second call skips this.
    if (m_keyboard.state() != QProcess::NotRunning) {
        m_keyboard.kill();
        m_keyboard.waitForFinished();
    }
    m_compositor.kill();
}

QByteArray SwayDesktop::activationToken()
{
    Client *launcher = client();
    if (!launcher || !launcher->activation)
        return {};
    QByteArray token;
    static const xdg_activation_token_v1_listener listener{
        [](void *data, xdg_activation_token_v1 *, const char *made) {
            *static_cast<QByteArray *>(data) = made;
        }};
    xdg_activation_token_v1 *request = xdg_activation_v1_get_activation_token(launcher->activation);
    xdg_activation_token_v1_add_listener(request, &listener, &token);
    xdg_activation_token_v1_commit(request);
    // The listener writes into the local `token` during this round trip, and the request is
    // destroyed before the function returns, so nothing points to it later. Without an answer the
    // token stays empty.
    launcher->roundTrip();
    xdg_activation_token_v1_destroy(request);
    return token;
}

bool SwayDesktop::isExported(const QString &handle)
{
    Client *dialog = client();
    if (!dialog || !dialog->importer)
        return false;
    bool destroyed = false;
    static const zxdg_imported_v2_listener listener{
        [](void *data, zxdg_imported_v2 *) { *static_cast<bool *>(data) = true; }};
    zxdg_imported_v2 *imported =
        zxdg_importer_v2_import_toplevel(dialog->importer, handle.toUtf8().constData());
    zxdg_imported_v2_add_listener(imported, &listener, &destroyed);
    // The compositor sends `destroyed` for a handle it does not know and nothing for a valid one.
    // Silence therefore means exported only if the round trip itself succeeded.
    const bool answered = dialog->roundTrip();
    zxdg_imported_v2_destroy(imported);
    return answered && !destroyed;
}

SwayDesktop::Client *SwayDesktop::client()
{
    // Connects once; a failed connection is kept too and gives null from then on. The pointer
    // stays owned by m_client.
    if (!m_client && isRunning())
        m_client = std::make_unique<Client>(m_compositor.socket());
    return m_client && m_client->display ? m_client.get() : nullptr;
}

std::optional<QByteArray> SwayDesktop::swaymsg(const QStringList &arguments) const
{
    // Names the socket, so that the command reaches this sway and not one the developer's own
    // session runs.
    return m_compositor.run(QStringLiteral("swaymsg"),
                            QStringList{QStringLiteral("-s"), m_ipc} + arguments);
}

} // namespace pelko::uitest
