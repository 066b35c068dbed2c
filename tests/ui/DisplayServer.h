#pragma once

#include <QImage>
#include <QProcessEnvironment>

namespace pelko::uitest {

// A display server of the test's own that the real program shows its windows on: an X11
// server or a Wayland compositor.
class DisplayServer {
public:
    virtual ~DisplayServer() = default;
    DisplayServer(const DisplayServer &) = delete;
    DisplayServer &operator=(const DisplayServer &) = delete;

    // Whether it came up.
    [[nodiscard]] virtual bool isRunning() const = 0;
    // A session of this server as the program meets it: the display to show its windows
    // on, the session's type, nothing of the other kind nor a platform chosen for Qt.
    virtual void addTo(QProcessEnvironment &environment) const = 0;
    // The whole screen as it shows now.
    [[nodiscard]] virtual QImage screenshot() = 0;

protected:
    DisplayServer() = default;
    // The session of `type` ("x11", "wayland") whose display `variable` names.
    static void addSession(QProcessEnvironment &environment, const QString &type,
                           const QString &variable, const QString &display)
    {
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QLatin1String(name));
        environment.insert(variable, display);
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), type);
    }
};

} // namespace pelko::uitest
