#pragma once

#include "PrivateDesktop.h"
#include "WaylandCompositor.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>

namespace pelko::uitest {

// sway, headless, as a Wayland desktop of the test's own: it offers a seat, so a virtual
// keyboard (wtype) types into the focused window, screen copies (grim), and its IPC
// (swaymsg) tells each window's process and focus. As root, sway runs as nobody, which
// root's clients can still reach.
class SwayDesktop : public PrivateDesktop {
public:
    SwayDesktop();
    ~SwayDesktop() override;

    [[nodiscard]] bool isRunning() const override;
    void addTo(QProcessEnvironment &environment) const override;
    [[nodiscard]] QList<Window> windowsOf(qint64 pid) override;
    void press(WindowId window, const QString &key, Modifier modifier = Modifier::none) override;
    [[nodiscard]] QImage screenshot() override;
    void kill() override;
    [[nodiscard]] SwayDesktop *wayland() override { return this; }

    // Runs one of sway's commands (`swaymsg COMMAND`, such as "workspace 2"); false when
    // sway refused it.
    bool command(const QString &command) const;
    // Whether the process's first window has the keyboard focus, on whichever workspace it
    // is; none while it has no window.
    [[nodiscard]] std::optional<bool> isFocused(qint64 pid) const;
    // A token as the compositor hands one to a launcher (xdg-activation); empty where it
    // gave none.
    [[nodiscard]] QByteArray activationToken();
    // Whether `handle` names a window exported now, as a dialog of another program
    // importing it (xdg-foreign) finds.
    [[nodiscard]] bool isExported(const QString &handle);

private:
    struct Client;

    // The process's windows in the order they were made, shown or not.
    [[nodiscard]] QList<QJsonObject> viewsOf(qint64 pid) const;
    std::optional<QByteArray> swaymsg(const QStringList &arguments) const;
    // The client for tokens and imports, connected at its first use; null where it cannot.
    [[nodiscard]] Client *client();

    WaylandCompositor m_compositor;
    // Holds the seat's keyboard between key presses: a seat whose only keyboard comes and
    // goes with each wtype made Qt miss the first key of each.
    QProcess m_keyboard;
    // The absolute path of sway's IPC socket.
    QString m_ipc;
    std::unique_ptr<Client> m_client;
};

} // namespace pelko::uitest
