/*
 * Ends the process in one place when the X11 connection breaks, and tells when another client
 * destroys the watched window. The constructor stores Qt's connection in the file-wide lossWatch
 * and installs the event filter; whenLost adds the clean-up and hooks both ways out, Xlib's I/O
 * error handler and exit(), which lead to endForLostDisplay. A window's end arrives through
 * nativeEventFilter and leaves as a queued signal. The destructor empties lossWatch, since the
 * hooks stay installed for the rest of the process. Two further queries ask OpenGL and the X
 * server afresh at each call.
 */
#include "DisplayConnection.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// After Qt's headers: Xlib defines names that Qt uses.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace pelko {

namespace {

// Read by the handlers, which cannot capture.
struct LossWatch {
    xcb_connection_t *connection = nullptr;
    std::function<void()> cleanUp;
};
LossWatch lossWatch;

[[noreturn]] void endForLostDisplay()
{
    if (lossWatch.cleanUp)
        lossWatch.cleanUp();
    // _exit skips the flush that exit() does, so buffered output goes out here, after cleanUp may
    // have added to it.
    std::fflush(nullptr);
    ::_exit(1);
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
    // Once registered this runs at ordinary exits too; without a connection error it returns and
    // the exit goes on as usual.
    if (lossWatch.connection && xcb_connection_has_error(lossWatch.connection) != 0)
        endForLostDisplay();
}

} // namespace

DisplayConnection::DisplayConnection(QObject *parent)
    : QObject(parent)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11)
        return;
    m_isX11 = true;
    lossWatch.connection = x11->connection();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

DisplayConnection::~DisplayConnection()
{
    if (!m_isX11)
        return;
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
    // The string belongs to the current context, so it is copied before doneCurrent.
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
    // The 1 asks for an existing atom only: where no client ever named the selection, the reply
    // holds XCB_NONE, which counts as no compositor.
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
    if (!m_isX11)
        return;
    // Exit handlers add up, so a static registers onExit once however often this is called; if
    // that fails, Xlib's handler is left alone too.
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
    // The top bit marks events made with SendEvent: 0x91 & ~0x80 is 0x11, or 17,
    // XCB_DESTROY_NOTIFY.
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
