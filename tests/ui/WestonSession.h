#pragma once

#include <QImage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace pelko::uitest {

// A Wayland desktop of the test's own as GNOME's is to the window's frame: the compositor
// (weston, headless) draws no title bars and offers no server-side decorations, so Qt draws
// its own. Its background is a plain colour and it has no panel, so a window is what is not
// that colour. It has no seat: nothing can be typed there.
class WestonSession {
public:
    static constexpr QRgb background = 0xff00ff00;

    WestonSession();
    ~WestonSession();
    WestonSession(const WestonSession &) = delete;
    WestonSession &operator=(const WestonSession &) = delete;

    [[nodiscard]] bool isRunning() const { return !m_socket.isEmpty(); }
    // For WAYLAND_DISPLAY.
    [[nodiscard]] const QString &display() const { return m_socket; }
    // What the output shows now.
    [[nodiscard]] QImage screenshot() const;

private:
    QTemporaryDir m_dir;
    QProcess m_compositor;
    QString m_socket;
};

} // namespace pelko::uitest
