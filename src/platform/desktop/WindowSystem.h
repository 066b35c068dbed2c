#pragma once

#include <QByteArray>
#include <QStringList>

namespace pelko {

// The platform plugin Qt is to load, settled before the application object exists. In a
// Wayland session Qt tries its Wayland plugin first, and where that plugin is not
// installed (the Debian package qt6-wayland) and nothing else can show the window, Qt
// aborts with a page of advice about reinstalling.
struct WindowSystemSession {
    // QT_QPA_PLATFORM: the platforms to try in order, separated by ';', each name
    // followed by its options after ':'.
    QByteArray requested;
    bool waylandDisplay = false;
    // XDG_SESSION_TYPE is "wayland".
    bool waylandSession = false;
    bool x11Display = false;
    // The keys of the platform plugins installed, in lower case.
    QStringList installedPlugins;

    [[nodiscard]] static WindowSystemSession current();
};

enum class WindowSystemStart {
    // Qt chooses as it would.
    asQtChooses,
    // Wayland was wanted and cannot be had: X11 instead.
    x11,
    // Wayland was wanted and cannot be had, and there is no X11 display.
    none,
};

[[nodiscard]] WindowSystemStart chooseWindowSystem(const WindowSystemSession &session);

// Applies the choice to this process's environment, before QApplication. Without any
// window system it prints one line that names the package and returns false.
[[nodiscard]] bool prepareWindowSystem();

} // namespace pelko
