#pragma once

#include "PrivateDesktop.h"

#include <QPoint>
#include <QProcess>
#include <QUrl>

struct xcb_connection_t;

namespace pelko::uitest {

// An Xvfb of the test's own, and a client of it.
class XvfbDesktop : public PrivateDesktop {
public:
    XvfbDesktop();
    ~XvfbDesktop() override;

    [[nodiscard]] bool isRunning() const override
    {
        return m_connection && m_server.state() == QProcess::Running;
    }
    void addTo(QProcessEnvironment &environment) const override;
    [[nodiscard]] QList<Window> windowsOf(qint64 pid) override;
    void press(WindowId window, const QString &key, Modifier modifier = Modifier::none) override;
    [[nodiscard]] QImage screenshot() override;
    void kill() override;
    [[nodiscard]] XvfbDesktop *x11() override { return this; }

    // What another client may do: destroy the window, or close its owner's connection
    // (XKillClient, as xkill does).
    void destroyWindow(WindowId window);
    void killClient(WindowId window);
    // Drags the files from a file manager of the test's own onto the window at `place` (on
    // the screen) and drops them there, by the XDND protocol; false when the window did not
    // take them.
    [[nodiscard]] bool drop(WindowId window, QPoint place, const QList<QUrl> &files);

    // Another client's connection to the server, such as a window manager's; null where it
    // failed.
    [[nodiscard]] xcb_connection_t *connect() const;
    // The atom of that name on the connection's server; none where it failed.
    [[nodiscard]] static std::uint32_t atom(xcb_connection_t *connection, const char *name);

private:
    void sync();

    QProcess m_server;
    // ":<number>", for DISPLAY.
    QString m_name;
    xcb_connection_t *m_connection = nullptr;
};

} // namespace pelko::uitest
