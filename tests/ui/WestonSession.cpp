/*
 * Runs weston without a screen, at a fixed size and with a plain backdrop free of panels, as a
 * desktop to take pictures of. WaylandCompositor handles the process and its clients; the code
 * here supplies the configuration, the variables a program needs to connect, and the screenshot
 * tool.
 */
#include "WestonSession.h"

#include <QFile>
#include <QStandardPaths>

namespace pelko::uitest {

WestonSession::WestonSession()
{
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    QFile config(m_compositor.path(QStringLiteral("weston.ini")));
    if (weston.isEmpty() || !config.open(QIODevice::WriteOnly) ||
        config.write(QByteArrayLiteral("[shell]\npanel-position=none\nbackground-color=0x") +
                     QByteArray::number(background, 16) + '\n') < 0)
        return;
    // weston reads the file at its start, so it has to be flushed by then. The fixed socket name
    // fits the "wayland-?" pattern that start() waits for.
    config.close();
    // Pixels, and the screenshooter of the debug extension, which draws them into a file.
    m_compositor.start({weston, QStringLiteral("--backend=headless-backend.so"),
                        QStringLiteral("--use-pixman"), QStringLiteral("--debug"),
                        QStringLiteral("--width=1280"), QStringLiteral("--height=800"),
                        QStringLiteral("--idle-time=0"), QStringLiteral("--socket=wayland-0"),
                        QStringLiteral("--config=") + config.fileName()},
                       {});
}

void WestonSession::addTo(QProcessEnvironment &environment) const
{
    addSession(environment, QStringLiteral("wayland"), QStringLiteral("WAYLAND_DISPLAY"),
               m_compositor.socket());
    // Qt 6.4's Wayland input method dereferences the seat this compositor lacks.
    environment.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("none"));
}

// The tool names its file itself and writes into its working directory, so picture() finds the
// image as the only file there; a failed run gives a null image.
QImage WestonSession::screenshot()
{
    return m_compositor.picture(QStringLiteral("weston-screenshooter"), {});
}

} // namespace pelko::uitest
