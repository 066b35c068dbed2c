#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

struct wl_display;
struct zxdg_importer_v2;
struct xdg_activation_v1;

namespace pelko::uitest {

// A Wayland desktop of the test's own: sway without outputs of its own (headless), and a
// client of it that does what other programs on a desktop do: a launcher's activation
// token, a dialog's import of a window another program exported.
class WaylandSession {
public:
    // Starts the compositor; isRunning() tells whether it came up.
    WaylandSession();
    ~WaylandSession();
    WaylandSession(const WaylandSession &) = delete;
    WaylandSession &operator=(const WaylandSession &) = delete;

    [[nodiscard]] bool isRunning() const { return m_client != nullptr; }
    // For WAYLAND_DISPLAY: the socket's absolute path, so a program keeps its own
    // XDG_RUNTIME_DIR.
    [[nodiscard]] const QString &display() const { return m_socket; }

    // The compositor's view of the process's window: "focused", "urgent", "rect", …
    [[nodiscard]] std::optional<QJsonObject> windowOf(qint64 pid) const;
    // Runs a sway command, such as "workspace 2".
    bool command(const QString &command) const;
    // Types into the focused window, as wtype's arguments say (e.g. "-M", "ctrl", "o").
    bool type(const QStringList &keys) const;
    // A token as the compositor hands one to a launcher.
    [[nodiscard]] QByteArray activationToken();
    // Whether `handle` names a window exported now, as a dialog of another program
    // importing it finds.
    [[nodiscard]] bool isExported(const QString &handle);

private:
    [[nodiscard]] QProcessEnvironment clientEnvironment() const;
    bool roundTrip();

    QTemporaryDir m_dir;
    QString m_runtime;
    QProcess m_compositor;
    QString m_socket;
    wl_display *m_client = nullptr;
    zxdg_importer_v2 *m_importer = nullptr;
    xdg_activation_v1 *m_activation = nullptr;
};

} // namespace pelko::uitest
