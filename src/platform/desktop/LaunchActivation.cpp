#include "LaunchActivation.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <xcb/xcb.h>

namespace pelko {

namespace {

// "…_TIME<X server time>", as launchers end an id with the time of the click that
// started it.
std::optional<quint32> launchTime(const QByteArray &startupId)
{
    const qsizetype mark = startupId.lastIndexOf("_TIME");
    if (mark < 0)
        return std::nullopt;
    const QByteArray digits = startupId.mid(mark + 5);
    if (digits.isEmpty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const qulonglong time = digits.toULongLong();
    if (time == 0 || time > 0xffffffffULL)
        return std::nullopt;
    return static_cast<quint32>(time);
}

// Qt's X11 plugin sends the launch's time with its request to activate the window, and
// stamps the window's user time with it: the window manager then lets the window forward as
// the launch's own, rather than as one stealing the focus.
void useLaunchTime(QWindow &window, quint32 time)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    QScreen *screen = window.screen();
    if (!native || !screen)
        return;
    using SetTime = void (*)(QScreen *, quint32);
    for (const char *function : {"setapptime", "setappusertime"}) {
        // Through the generic function type, which may stand for any.
        if (auto set = reinterpret_cast<SetTime>(reinterpret_cast<QFunctionPointer>(
                native->nativeResourceFunctionForScreen(function))))
            set(screen, time);
    }
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// The startup notification protocol's "remove" message: the launcher's busy pointer and
// task bar entry end. Sent as a run of client messages of 20 bytes to the root window.
void endStartupNotification(QWindow &window, const QByteArray &startupId)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window.screen())
        return;
    xcb_connection_t *connection = x11->connection();
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE)
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const QByteArray message = QByteArrayLiteral("remove: ID=") + startupId + '\0';
    for (qsizetype sent = 0; sent < message.size(); sent += 20) {
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = static_cast<xcb_window_t>(window.winId());
        event.type = sent == 0 ? begin : more;
        std::memcpy(event.data.data8, message.constData() + sent,
                    std::min<qsizetype>(20, message.size() - sent));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char *>(&event));
    }
    xcb_flush(connection);
}

} // namespace

bool LaunchActivation::isValid(QByteArrayView value)
{
    return !value.isEmpty() && value.size() <= maximumLength &&
           std::all_of(value.begin(), value.end(),
                       [](char c) { return c > ' ' && c < '\x7f' && c != '"' && c != '\\'; });
}

LaunchActivation LaunchActivation::fromEnvironment()
{
    const auto valid = [](const char *name) {
        const QByteArray value = qgetenv(name);
        return isValid(value) ? value : QByteArray();
    };
    return {valid("XDG_ACTIVATION_TOKEN"), valid("DESKTOP_STARTUP_ID")};
}

void bringToFront(QWindow &window, const LaunchActivation &launch)
{
    const QString platform = QGuiApplication::platformName();
    const bool x11 = platform == QLatin1String("xcb") && !launch.startupId.isEmpty();
    // Launchers of older toolkits hand the token over as the startup id.
    const QByteArray token =
        launch.activationToken.isEmpty() ? launch.startupId : launch.activationToken;
    if (platform.startsWith(QLatin1String("wayland")) && !token.isEmpty()) {
        // Qt's Wayland plugin activates the window with this token at its next request,
        // and then forgets it.
        qputenv("XDG_ACTIVATION_TOKEN", token);
    }
    if (x11) {
        if (const std::optional<quint32> time = launchTime(launch.startupId))
            useLaunchTime(window, *time);
    }
    if (window.windowStates() & Qt::WindowMinimized)
        window.showNormal();
    else
        window.show();
    window.raise();
    window.requestActivate();
    if (x11)
        endStartupNotification(window, launch.startupId);
}

} // namespace pelko
