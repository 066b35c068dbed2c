/*
 * Runs a headless X server as a child process and works on it as an ordinary X client: it finds a
 * program's windows by process id, sends them keys, takes pictures of the root window and plays a
 * file manager's part in a drag. The constructor starts the server and opens m_connection, which
 * the other requests go through, so isRunning() has to hold before they are made. xcb buffers
 * requests, so the methods that change something end with sync(), and their effect on the server
 * is done when they return.
 */
#include "XvfbDesktop.h"

#include <QStandardPaths>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace pelko::uitest {

namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they are released with free,
// not delete.
struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

// In milliseconds, and for one wait: a loop that waits again starts it anew.
constexpr int serverTimeout = 30'000;

} // namespace

XvfbDesktop::XvfbDesktop()
    : PrivateDesktop(Kind::x11)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    // Without the program m_connection stays null and isRunning() is false, which is how a caller
    // learns of it.
    if (xvfb.isEmpty())
        return;
    // Xvfb picks a free display and writes its number to standard output once it
    // accepts clients.
    m_server.start(xvfb,
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    QByteArray number;
    // The number may come in pieces, so it is complete only at its newline. The wait fails on a
    // timeout or when the server exits, which ends the loop without one.
    while (!number.contains('\n') && m_server.waitForReadyRead(serverTimeout))
        number += m_server.readAllStandardOutput();
    if (!number.contains('\n'))
        return;
    // "99\n" becomes ":99".
    m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    m_connection = connect();
}

XvfbDesktop::~XvfbDesktop()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    kill();
}

void XvfbDesktop::addTo(QProcessEnvironment &environment) const
{
    addSession(environment, QStringLiteral("x11"), QStringLiteral("DISPLAY"), m_name);
}

// Looks at the root's direct children, which is where top-level windows are without a window
// manager; their geometry is then in screen coordinates. The list is empty when the server does
// not answer.
QList<PrivateDesktop::Window> XvfbDesktop::windowsOf(qint64 pid)
{
    const std::uint32_t pidAtom = atom(m_connection, "_NET_WM_PID");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root), nullptr));
    const Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    QList<Window> windows;
    if (pidAtom == XCB_NONE || !tree)
        return windows;
    // Bottom first: without a window manager, in the order they were shown.
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        // A window may go between the tree's reply and this request; its reply is then null and it
        // is left out.
        const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr));
        // A window without the property answers with format 0 and no value, so format and length
        // are checked before the four bytes are read.
        if (!property || property->format != 32 ||
            xcb_get_property_value_length(property.get()) != 4 ||
            *static_cast<const std::uint32_t *>(xcb_get_property_value(property.get())) != pid)
            continue;
        const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(
            m_connection, xcb_get_geometry(m_connection, children[i]), nullptr));
        if (!geometry)
            continue;
        windows.append(
            {.id = children[i],
             .geometry = QRect(geometry->x, geometry->y, geometry->width, geometry->height),
             .focused = focus && focus->focus == children[i]});
    }
    return windows;
}

// A synthetic event: Qt takes it as typed, and the window needs the focus for its
// shortcuts.
void XvfbDesktop::press(WindowId window, const QString &key, Modifier modifier)
{
    const xcb_keysym_t keysym = XStringToKeysym(qPrintable(key));
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    // Both ends count: keycodes 8 to 255 make 255 - 8 + 1 = 248.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr));
    if (keysym == NoSymbol || !mapping)
        return;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKeycode = mapping->keysyms_per_keycode;
    int keycode = 0;
    // The table is flat, with perKeycode entries for one key after another. With 7 entries a key
    // and a lowest keycode of 8, index 374 is in row 374 / 7 = 53, so the keycode is 61. The first
    // match ends the search.
    for (int i = 0; i < count * perKeycode && keycode == 0; ++i) {
        if (keysyms[i] == keysym)
            keycode = setup->min_keycode + i / perKeycode;
    }
    const auto target = static_cast<xcb_window_t>(window);
    // Sent on the same connection before the key, so the server moves the focus first.
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, target, XCB_CURRENT_TIME);
    xcb_key_press_event_t event = {};
    event.detail = static_cast<xcb_keycode_t>(keycode);
    event.time = XCB_CURRENT_TIME;
    event.root = xcb_setup_roots_iterator(setup).data->root;
    event.event = target;
    event.state = modifier == Modifier::control ? XCB_MOD_MASK_CONTROL
                  : modifier == Modifier::alt   ? XCB_MOD_MASK_1
                                                : 0;
    event.same_screen = 1;
    // Press and release events have the same layout, so one structure serves both and just its
    // type changes.
    for (const auto &[type, mask] : {std::pair{XCB_KEY_PRESS, XCB_EVENT_MASK_KEY_PRESS},
                                     std::pair{XCB_KEY_RELEASE, XCB_EVENT_MASK_KEY_RELEASE}}) {
        event.response_type = type;
        xcb_send_event(m_connection, 0, target, mask, reinterpret_cast<const char *>(&event));
    }
    sync();
}

// The whole root window, so everything on the screen. The QImage built on the reply merely points
// into it; copy() takes the pixels before the reply is freed on return.
QImage XvfbDesktop::screenshot()
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                      screen->width_in_pixels, screen->height_in_pixels, ~0u),
        nullptr));
    if (!image)
        return {};
    // Depth 24 in 32-bit pixels, as QImage keeps RGB32.
    return QImage(xcb_get_image_data(image.get()), screen->width_in_pixels,
                  screen->height_in_pixels, QImage::Format_RGB32)
        .copy();
}

// Plays the drag's source from start to end: it owns the selection, announces the drag, waits for
// the target's status, drops, and waits until the target has finished. The target fetches the file
// list in between, and answered() serves those requests while it waits.
bool XvfbDesktop::drop(WindowId window, QPoint place, const QList<QUrl> &files)
{
    const auto target = static_cast<xcb_window_t>(window);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    // The target sends its answers to this window, and they reach this connection because it
    // created the window.
    const xcb_window_t source = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, source, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::uint32_t selection = atom(m_connection, "XdndSelection");
    const std::uint32_t uriList = atom(m_connection, "text/uri-list");
    // Owned before the target hears of the drag, as it may ask for the data from then on.
    xcb_set_selection_owner(m_connection, source, selection, XCB_CURRENT_TIME);
    QByteArray data;
    for (const QUrl &file : files)
        data += file.toEncoded() + "\r\n";

    const auto send = [&](const char *type, std::uint32_t second, std::uint32_t third,
                          std::uint32_t fourth, std::uint32_t fifth) {
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = target;
        message.type = atom(m_connection, type);
        message.data.data32[0] = source;
        message.data.data32[1] = second;
        message.data.data32[2] = third;
        message.data.data32[3] = fourth;
        message.data.data32[4] = fifth;
        // With an empty event mask the server delivers the message to the client that created the
        // target window.
        xcb_send_event(m_connection, 0, target, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(m_connection);
    };
    // What the window answers; the source's part of the transfer on the way.
    const auto answered = [&](const char *type) {
        const std::uint32_t expected = atom(m_connection, type);
        std::optional<std::uint32_t> flags;
        const bool came = QTest::qWaitFor(
            [&] {
                // Empties the queue on each try. A message of another type is dropped here, so the
                // answers have to be awaited in the order the target sends them.
                while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                    const Reply<xcb_generic_event_t> owned(event);
                    const int kind = event->response_type & ~0x80;
                    if (kind == XCB_CLIENT_MESSAGE) {
                        const auto *message =
                            reinterpret_cast<const xcb_client_message_event_t *>(event);
                        if (message->type == expected)
                            flags = message->data.data32[1];
                    } else if (kind == XCB_SELECTION_REQUEST) {
                        const auto *request =
                            reinterpret_cast<const xcb_selection_request_event_t *>(event);
                        xcb_selection_notify_event_t notify = {};
                        notify.response_type = XCB_SELECTION_NOTIFY;
                        notify.time = request->time;
                        notify.requestor = request->requestor;
                        notify.selection = request->selection;
                        notify.target = request->target;
                        // A property of None refuses the request; the requestor gets an answer for
                        // other types too and does not wait in vain.
                        notify.property = XCB_NONE;
                        if (request->target == uriList) {
                            // The data must be in place before the notification below tells the
                            // requestor to read it.
                            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE,
                                                request->requestor, request->property, uriList, 8,
                                                data.size(), data.constData());
                            notify.property = request->property;
                        }
                        xcb_send_event(m_connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                                       reinterpret_cast<const char *>(&notify));
                        xcb_flush(m_connection);
                    }
                }
                return flags.has_value();
            },
            serverTimeout);
        return came ? flags : std::nullopt;
    };

    // Version 5, with the one type in the message itself.
    constexpr std::uint32_t version = 5;
    // The version is in the top byte, 5 << 24 = 0x05000000, and the clear lowest bit says that the
    // types fit in this message.
    send("XdndEnter", version << 24, uriList, XCB_NONE, XCB_NONE);
    // x is in the upper 16 bits and y in the lower: (300, 200) gives 300 * 65536 + 200 = 19661000.
    // Both must lie between 0 and 65535.
    send("XdndPosition", 0, std::uint32_t(place.x()) << 16 | std::uint32_t(place.y()),
         XCB_CURRENT_TIME, atom(m_connection, "XdndActionCopy"));
    const std::optional<std::uint32_t> status = answered("XdndStatus");
    // The lowest bit says whether the target takes the drop: 3 accepts, 2 refuses, and no answer
    // in time counts as a refusal.
    bool accepted = status && (*status & 1) != 0;
    if (accepted) {
        send("XdndDrop", 0, XCB_CURRENT_TIME, 0, 0);
        accepted = answered("XdndFinished").has_value();
    } else {
        // Ends the drag for a target that refused or did not answer.
        send("XdndLeave", 0, 0, 0, 0);
    }
    xcb_destroy_window(m_connection, source);
    sync();
    return accepted;
}

void XvfbDesktop::destroyWindow(WindowId window)
{
    xcb_destroy_window(m_connection, static_cast<xcb_window_t>(window));
    sync();
}

void XvfbDesktop::killClient(WindowId window)
{
    xcb_kill_client(m_connection, static_cast<xcb_window_t>(window));
    sync();
}

void XvfbDesktop::kill()
{
    // Lets the destructor call this after a test has already killed the server.
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.kill();
    m_server.waitForFinished();
}

// The caller owns the connection and has to disconnect it.
xcb_connection_t *XvfbDesktop::connect() const
{
    xcb_connection_t *connection = xcb_connect(qPrintable(m_name), nullptr);
    // xcb_connect returns an object even when it fails, so the error is asked for, and the failed
    // object still has to be released.
    if (xcb_connection_has_error(connection) == 0)
        return connection;
    xcb_disconnect(connection);
    return nullptr;
}

// The 0 in the request makes the server create an atom it does not know yet, so None stands for a
// missing reply.
std::uint32_t XvfbDesktop::atom(xcb_connection_t *connection, const char *name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

// A round trip: the server has carried out every request before it.
void XvfbDesktop::sync()
{
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

} // namespace pelko::uitest
