/*
 * Names a window for other programs: on X11 straight from its id, on Wayland by asking the
 * compositor for a handle. The Wayland path binds the exporter, exports the surface and waits for
 * each answer in roundTrip(), blocking the calling thread until a shared deadline at the latest.
 * The resulting Export is kept by the returned value and its copies, and the last one to go
 * withdraws the handle. Any failure on the way gives an empty value.
 */
#include "ExportedWindow.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <cerrno>
#include <cstring>
#include <poll.h>

#include <wayland-client.h>
#include <xdg-foreign-unstable-v2-client-protocol.h>

namespace pelko {

// The export lives on an event queue of its own on Qt's connection, which this thread
// dispatches itself, so no event of ours reaches Qt's queue and none of Qt's reaches ours.
struct ExportedWindow::Export {
    // Borrowed from Qt: the destructor flushes it but must not disconnect it.
    wl_display *display = nullptr;
    wl_event_queue *queue = nullptr;
    // The display's proxy on our queue: what is made through it answers there.
    wl_display *onQueue = nullptr;
    zxdg_exporter_v2 *exporter = nullptr;
    zxdg_exported_v2 *exported = nullptr;
    QString handle;

    // A copy would destroy the same proxies twice, and the listeners hold this object's address.
    Export(const Export &) = delete;
    Export &operator=(const Export &) = delete;

    explicit Export(wl_display *connection)
        : display(connection)
        , queue(wl_display_create_queue(connection))
        , onQueue(static_cast<wl_display *>(wl_proxy_create_wrapper(connection)))
    {
        // Must come before any request through the wrapper: new proxies inherit the queue of the
        // one they are made from, so registry, exporter and export all answer here.
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(onQueue), queue);
    }

    ~Export()
    {
        if (exported)
            zxdg_exported_v2_destroy(exported);
        if (exporter)
            zxdg_exporter_v2_destroy(exporter);
        wl_proxy_wrapper_destroy(onQueue);
        // The compositor learns of the end now, not at Qt's next request.
        wl_display_flush(display);
        // Last, since the queue must outlive the proxies attached to it.
        wl_event_queue_destroy(queue);
    }

    // Until the compositor has answered every request made so far, or the deadline.
    // Another thread (Qt's) reads the same connection; libwayland's prepare and read
    // steps let both read it.
    bool roundTrip(QDeadlineTimer deadline)
    {
        bool answered = false;
        static const wl_callback_listener listener{
            [](void *data, wl_callback *, uint32_t) { *static_cast<bool *>(data) = true; }};
        wl_callback *callback = wl_display_sync(onQueue);
        wl_callback_add_listener(callback, &listener, &answered);
        while (!answered) {
            // Nonzero means events already wait on our queue. They are dispatched first, as
            // polling for them could wait for data that has already been read.
            if (wl_display_prepare_read_queue(display, queue) != 0) {
                if (wl_display_dispatch_queue_pending(display, queue) < 0)
                    break;
                continue;
            }
            if (wl_display_flush(display) < 0 && errno != EAGAIN) {
                // Each successful prepare must end in a read or a cancel, or other threads reading
                // this connection would wait for this one.
                wl_display_cancel_read(display);
                break;
            }
            pollfd readable{wl_display_get_fd(display), POLLIN, 0};
            const int ready = ::poll(
                &readable, 1, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
            // Zero is the deadline passing. An interrupted poll goes round again with only the
            // time that remains.
            if (ready <= 0) {
                wl_display_cancel_read(display);
                if (ready < 0 && errno == EINTR)
                    continue;
                break;
            }
            // What was read may belong to Qt's queue alone, so the loop ends on `answered`, not on
            // the first data.
            if (wl_display_read_events(display) < 0 ||
                wl_display_dispatch_queue_pending(display, queue) < 0)
                break;
        }
        // After a timeout the answer may still come; destroying the callback keeps it from writing
        // to `answered`, which is gone by then.
        wl_callback_destroy(callback);
        return answered;
    }

    // The compositor's exporter, when it has one.
    bool bindExporter(QDeadlineTimer deadline)
    {
        static const wl_registry_listener listener{
            [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
                auto *self = static_cast<Export *>(data);
                if (!self->exporter && std::strcmp(interface, zxdg_exporter_v2_interface.name) == 0)
                    self->exporter = static_cast<zxdg_exporter_v2 *>(
                        wl_registry_bind(registry, name, &zxdg_exporter_v2_interface, 1));
            },
            [](void *, wl_registry *, uint32_t) {}};
        wl_registry *registry = wl_display_get_registry(onQueue);
        wl_registry_add_listener(registry, &listener, this);
        // The compositor announces its globals before it answers the sync, so one round trip shows
        // whether an exporter exists.
        const bool answered = roundTrip(deadline);
        wl_registry_destroy(registry);
        return answered && exporter;
    }

    bool exportSurface(wl_surface *surface, QDeadlineTimer deadline)
    {
        static const zxdg_exported_v2_listener listener{
            [](void *data, zxdg_exported_v2 *, const char *handle) {
                static_cast<Export *>(data)->handle = QString::fromUtf8(handle);
            }};
        exported = zxdg_exporter_v2_export_toplevel(exporter, surface);
        zxdg_exported_v2_add_listener(exported, &listener, this);
        return roundTrip(deadline) && !handle.isEmpty();
    }
};

ExportedWindow ExportedWindow::of(QWindow &window)
{
    const QString platform = QGuiApplication::platformName();
    // Window id 60817415 becomes "x11:3a00007".
    if (platform == QLatin1String("xcb"))
        return ExportedWindow(QStringLiteral("x11:") + QString::number(window.winId(), 16));
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!platform.startsWith(QLatin1String("wayland")) || !native || !window.handle())
        return {};
    auto *display = static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"));
    auto *surface = static_cast<wl_surface *>(native->nativeResourceForWindow("surface", &window));
    if (!display || !surface)
        return {};
    // One limit for both round trips: if binding takes 700 ms, the export has 300 ms left.
    const QDeadlineTimer deadline(compositorTimeLimit);
    auto made = std::make_shared<Export>(display);
    // On failure `made` goes out of scope, and its destructor releases whatever part was set up.
    if (!made->bindExporter(deadline) || !made->exportSurface(surface, deadline))
        return {};
    ExportedWindow exported(QStringLiteral("wayland:") + made->handle);
    exported.m_export = std::move(made);
    return exported;
}

} // namespace pelko
