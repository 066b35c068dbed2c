#pragma once

#include "PrivateDesktop.h"

#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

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

    // The compositor's view of its outputs, workspaces and windows (`swaymsg -t get_tree`).
    [[nodiscard]] QJsonObject tree() const;
    // Runs one of sway's commands (`swaymsg COMMAND`); false when sway refused it.
    bool command(const QString &command) const;

private:
    // Runs a client of this desktop (swaymsg, wtype, grim) to its end; its standard output.
    std::optional<QByteArray> run(const QString &program, const QStringList &arguments) const;
    [[nodiscard]] QProcessEnvironment clientEnvironment() const;

    QTemporaryDir m_dir;
    QProcess m_server;
    // Holds the seat's keyboard between key presses: a seat whose only keyboard comes and
    // goes with each wtype made Qt miss the first key of each.
    QProcess m_keyboard;
    // The absolute paths of the Wayland socket and of sway's IPC socket.
    QString m_display;
    QString m_ipc;
};

} // namespace pelko::uitest
