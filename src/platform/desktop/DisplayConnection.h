#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>

class QWindow;

namespace pelko {

// What the window system does behind Qt's back. On X11 another client may destroy the
// program's window, which Qt 6.4 does not notice. A broken X11 connection (the server
// gone, the client killed by XKillClient) ends the program from inside Qt's xcb plugin and
// Xlib, each with exit(1) in the thread that met it: the main thread and Qt Quick's render
// thread both did, and destroyed the same objects twice. A lost Wayland compositor ends it
// from inside Qt's Wayland plugin, with _exit(1) from the main thread and the plugin's
// event thread alike. Off screen this does nothing. Main thread only; one at a time.
class DisplayConnection : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit DisplayConnection(QObject *parent = nullptr);
    ~DisplayConnection() override;

    // OpenGL on this display is Mesa's software rasterizer (llvmpipe, softpipe). Its
    // X11 path draws with the size of a window that is gone read from an uninitialised
    // reply, and crashes.
    [[nodiscard]] bool hasSoftwareOpenGL() const;
    // Whether a window's clear pixels show what lies behind it: on X11 only while a
    // compositing manager runs, which owns the selection _NET_WM_CM_S<screen>. Other
    // window systems compose every window.
    [[nodiscard]] bool composesWindows() const;

    // Reports when the X11 server destroys `window`.
    void watchWindow(const QWindow &window);
    // While this object lives, a broken connection ends the process once, at once, with
    // status 1 as Qt ends it: `cleanUp` runs first, on whichever thread met the broken
    // connection, and nothing is destroyed under the threads still running.
    void whenLost(std::function<void()> cleanUp);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    // The watched window is gone.
    void windowDestroyed();

private:
    bool m_isX11 = false;
    quint32 m_window = 0;
};

} // namespace pelko
