#pragma once

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace pelko::uitest {

// A Wayland compositor of the test's own, headless, with a folder of its own as its runtime
// folder and home, and the clients the test runs on it (a compositor's message tool, a
// screen copier) to their end.
class WaylandCompositor {
public:
    WaylandCompositor() = default;
    ~WaylandCompositor() { kill(); }
    WaylandCompositor(const WaylandCompositor &) = delete;
    WaylandCompositor &operator=(const WaylandCompositor &) = delete;

    [[nodiscard]] QString folder() const { return m_dir.path(); }
    [[nodiscard]] QString path(const QString &name) const { return m_dir.filePath(name); }

    // Runs `command` (the program and its arguments) with `more` in its environment, and
    // waits until it listens on a Wayland socket in the folder; false where it did not.
    bool start(const QStringList &command, const QProcessEnvironment &more);
    [[nodiscard]] bool isRunning() const
    {
        return m_process.state() == QProcess::Running && !m_socket.isEmpty();
    }
    // For WAYLAND_DISPLAY: the socket's absolute path, so that a program keeps a runtime
    // folder of its own.
    [[nodiscard]] const QString &socket() const { return m_socket; }

    // A client's environment, for clients that the test keeps running itself.
    [[nodiscard]] QProcessEnvironment clientEnvironment() const;
    // Runs a client in `workingDirectory` to its end: its standard output, none where it
    // failed or hung.
    std::optional<QByteArray> run(const QString &program, const QStringList &arguments,
                                  const QString &workingDirectory = {}) const;
    // The picture a client writes into an empty folder, as the only file there.
    [[nodiscard]] QImage picture(const QString &program, const QStringList &arguments) const;
    // The compositor goes away at once.
    void kill();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_socket;
};

} // namespace pelko::uitest
