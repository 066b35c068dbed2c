/*
 * Records what programs send to the root window of an X11 display, over a connection of its own.
 * The constructor announces support for _NET_ACTIVE_WINDOW and selects the root's events;
 * collect() later sorts what has arrived into the two lists, and the accessors and forget() call
 * it first. serverTime() takes events off the same queue without sorting them, so it belongs
 * before the messages to be watched.
 */
#include "X11RootWatch.h"

#include "XvfbDesktop.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cstdlib>

#include <xcb/xcb.h>

namespace pelko::uitest {

X11RootWatch::X11RootWatch(const XvfbDesktop &desktop)
    : m_connection(desktop.connect())
{
    if (!m_connection)
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    m_activeWindow = XvfbDesktop::atom(m_connection, "_NET_ACTIVE_WINDOW");
    m_startupBegin = XvfbDesktop::atom(m_connection, "_NET_STARTUP_INFO_BEGIN");
    m_startupMore = XvfbDesktop::atom(m_connection, "_NET_STARTUP_INFO");
    // The list holds one 32-bit atom and replaces any earlier one, so activation is the one hint
    // offered.
    const std::uint32_t supported = XvfbDesktop::atom(m_connection, "_NET_SUPPORTED");
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, supported, XCB_ATOM_ATOM, 32,
                        1, &m_activeWindow);
    // Requests to activate come as structure notifications, startup messages as property
    // changes.
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                 XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
    m_clock = xcb_generate_id(m_connection);
    const std::uint32_t clockEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_clock, m_root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &clockEvents);
    // xcb buffers requests; unflushed, a program started next could look for the support before it
    // is announced.
    xcb_flush(m_connection);
}

X11RootWatch::~X11RootWatch()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

// Appends nothing to a property of m_clock, which still makes the server send a notification with
// its time; 0 after ten seconds without one.
std::uint32_t X11RootWatch::serverTime()
{
    // A property change carries the server's time.
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_clock, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(m_connection);
    const QDeadlineTimer deadline(10'000);
    while (!deadline.hasExpired()) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            std::uint32_t time = 0;
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto *change = reinterpret_cast<xcb_property_notify_event_t *>(event);
                // The root's property changes arrive here too.
                if (change->window == m_clock)
                    time = change->time;
            }
            std::free(event);
            if (time != 0)
                return time;
        }
        QThread::msleep(5);
    }
    return 0;
}

const QList<X11RootWatch::Activation> &X11RootWatch::activations()
{
    collect();
    return m_activations;
}

const QList<QByteArray> &X11RootWatch::startupMessages()
{
    collect();
    return m_startupMessages;
}

void X11RootWatch::forget()
{
    // Takes in what has already arrived, or it would turn up in the lists after they were cleared.
    collect();
    m_activations.clear();
    m_startupMessages.clear();
    m_partial.clear();
}

void X11RootWatch::collect()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        // The top bit marks an event that a client sent: 161 & 0x7f gives 33, XCB_CLIENT_MESSAGE.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (message->type == m_activeWindow && message->format == 32) {
                m_activations.append({message->window, message->data.data32[1]});
            } else if ((message->type == m_startupBegin || message->type == m_startupMore) &&
                       message->format == 8) {
                // A message comes in pieces of 20 bytes and ends at a nul: 44 characters take
                // three events, and the nul at index 44 of the 60 bytes completes it.
                QByteArray &text = m_partial[message->window];
                if (message->type == m_startupBegin)
                    text.clear();
                text.append(reinterpret_cast<const char *>(message->data.data8), 20);
                if (const qsizetype end = text.indexOf('\0'); end >= 0) {
                    m_startupMessages.append(text.left(end));
                    m_partial.remove(message->window);
                }
            }
        }
        std::free(event);
    }
}

} // namespace pelko::uitest
