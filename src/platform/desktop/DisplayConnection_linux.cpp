#include "DisplayConnection.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <wayland-client-core.h>
// After Qt's headers: Xlib defines names that Qt uses.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace pelko {

namespace {

// Read by the handlers, which cannot capture.
struct LossWatch {
    xcb_connection_t *connection = nullptr;
    wl_display *wayland = nullptr;
    QtMessageHandler previousHandler = nullptr;
    std::function<void()> cleanUp;
};
LossWatch lossWatch;
std::atomic_flag ending;

// Once, from the first thread that meets the broken connection; any other waits here for
// the end rather than destroy what the clean-up still uses.
[[noreturn]] void endForLostDisplay()
{
    if (ending.test_and_set()) {
        for (;;)
            ::pause();
    }
    if (lossWatch.cleanUp)
        lossWatch.cleanUp();
    std::fflush(nullptr);
    ::_exit(1);
}

// Qt 6.4's Wayland plugin warns, then calls _exit(1), from the main thread and from its
// event thread alike: the warning is the one moment the program still has.
void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool lost = lossWatch.wayland && wl_display_get_error(lossWatch.wayland) != 0;
    if (lost && ending.test())
        endForLostDisplay();
    lossWatch.previousHandler(type, context, message);
    if (lost)
        endForLostDisplay();
}

// Xlib's default prints and calls exit(1) in the thread that met the broken connection.
// Never returns: Xlib's callers would go on with replies that never came.
int onIOError(Display *)
{
    endForLostDisplay();
}

// Qt's xcb plugin calls exit(1) from the main thread's event loop.
void onExit()
{
    if (lossWatch.connection && xcb_connection_has_error(lossWatch.connection) != 0)
        endForLostDisplay();
}

} // namespace

DisplayConnection::DisplayConnection(QObject *parent)
    : QObject(parent)
{
    if (qGuiApp && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        lossWatch.wayland = static_cast<wl_display *>(
            QGuiApplication::platformNativeInterface()->nativeResourceForIntegration(
                QByteArrayLiteral("wl_display")));
        return;
    }
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11)
        return;
    m_isX11 = true;
    lossWatch.connection = x11->connection();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

DisplayConnection::~DisplayConnection()
{
    if (lossWatch.previousHandler)
        qInstallMessageHandler(lossWatch.previousHandler);
    if (m_isX11)
        QCoreApplication::instance()->removeNativeEventFilter(this);
    lossWatch = {};
}

bool DisplayConnection::hasSoftwareOpenGL() const
{
    if (!m_isX11)
        return false;
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface))
        return false;
    const QString renderer = QString::fromLatin1(
        reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER)));
    context.doneCurrent();
    return renderer.contains(QLatin1String("llvmpipe"), Qt::CaseInsensitive) ||
           renderer.contains(QLatin1String("softpipe"), Qt::CaseInsensitive) ||
           renderer.contains(QLatin1String("Software Rasterizer"), Qt::CaseInsensitive);
}

bool DisplayConnection::composesWindows() const
{
    if (!m_isX11)
        return true;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    // Off screen, Qt may offer the interface without a display.
    if (!connection || !x11->display())
        return true;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(x11->display()));
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, name.size(), name.constData()), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool composed = atom->atom != XCB_NONE && owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return composed;
}

void DisplayConnection::watchWindow(const QWindow &window)
{
    if (m_isX11)
        m_window = static_cast<quint32>(window.winId());
}

void DisplayConnection::whenLost(std::function<void()> cleanUp)
{
    if (lossWatch.wayland) {
        lossWatch.cleanUp = std::move(cleanUp);
        if (!lossWatch.previousHandler)
            lossWatch.previousHandler = qInstallMessageHandler(onMessage);
        return;
    }
    if (!m_isX11)
        return;
    static const bool registered = std::atexit(onExit) == 0;
    if (!registered)
        return;
    lossWatch.cleanUp = std::move(cleanUp);
    XSetIOErrorHandler(onIOError);
}

bool DisplayConnection::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (m_window == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & ~0x80) == XCB_DESTROY_NOTIFY &&
        reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == m_window) {
        m_window = 0;
        // Out of Qt's event handling before anything reacts.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT windowDestroyed(); }, Qt::QueuedConnection);
    }
    return false;
}

} // namespace pelko
