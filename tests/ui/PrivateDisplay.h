#pragma once

#include <QProcess>
#include <QString>

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace pelko::uitest {

// An Xvfb of the test's own, and a client of it that does to a program's window what
// other clients and the user may do.
class PrivateDisplay {
public:
    using WindowId = std::uint32_t;

    // Starts the server; isRunning() tells whether it came up.
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;

    [[nodiscard]] bool isRunning() const { return m_connection != nullptr; }
    // For DISPLAY: ":<number>".
    [[nodiscard]] const QString &name() const { return m_name; }

    // The mapped top-level window of the process, once it has one.
    [[nodiscard]] std::optional<WindowId> windowOf(qint64 pid);
    // Gives the window the keyboard focus and sends it the key, alone or with Ctrl held.
    void press(WindowId window, std::uint32_t keysym) { sendKey(window, keysym, 0); }
    void pressWithControl(WindowId window, std::uint32_t keysym);
    // As typed with Alt: Alt goes down, the key is pressed with it held, and Alt goes up.
    void pressWithAlt(WindowId window, std::uint32_t keysym);
    // What another client may do: destroy the window, or close its owner's connection
    // (XKillClient, as xkill does).
    void destroyWindow(WindowId window);
    void killClient(WindowId window);
    // The server goes away at once.
    void kill();

private:
    void sendKey(WindowId window, std::uint32_t keysym, std::uint16_t modifiers);
    void sendKeyEvent(WindowId window, std::uint32_t keysym, std::uint8_t type,
                      std::uint16_t modifiers);
    void sync();

    QProcess m_server;
    QString m_name;
    xcb_connection_t *m_connection = nullptr;
};

} // namespace pelko::uitest
