#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QWindow;

namespace pelko {

// What the desktop gave a start to bring its window forward with: a launcher that starts
// the program hands it a Wayland activation token (XDG_ACTIVATION_TOKEN) or an X11 startup
// notification id (DESKTOP_STARTUP_ID), without which the window system may refuse to
// raise a window that did not have the user's last input. A later start hands its own on
// to the running instance, whose window is the one to come forward.
struct LaunchActivation {
    // Longer ones come from no launcher.
    static constexpr qsizetype maximumLength = 512;

    QByteArray activationToken;
    QByteArray startupId;

    [[nodiscard]] bool isEmpty() const { return activationToken.isEmpty() && startupId.isEmpty(); }
    // Printable ASCII without spaces, quotes or backslashes, at most `maximumLength` bytes:
    // what launchers make, and what goes into a startup notification message unquoted.
    [[nodiscard]] static bool isValid(QByteArrayView value);
    // This process's own, read before Qt's X11 plugin takes DESKTOP_STARTUP_ID away;
    // invalid values are left out.
    [[nodiscard]] static LaunchActivation fromEnvironment();

    friend bool operator==(const LaunchActivation &, const LaunchActivation &) = default;
};

// Shows `window` in front, with the launch's token or startup id where it has one: on
// Wayland the token activates the window; on X11 the launch's time goes with the request
// to activate it, and the launch's startup notification is ended.
void bringToFront(QWindow &window, const LaunchActivation &launch);

} // namespace pelko
