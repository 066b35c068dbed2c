#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

#include <cstdint>

struct xcb_connection_t;

namespace pelko::uitest {

class XvfbDesktop;

// What a window manager and a launcher see of the programs on an X11 display: their
// requests to activate a window, which a program sends only to a window manager that
// says it takes them (this one says so), and their startup notification messages.
class X11RootWatch {
public:
    struct Activation {
        std::uint32_t window = 0;
        std::uint32_t time = 0;
    };

    explicit X11RootWatch(const XvfbDesktop &desktop);
    ~X11RootWatch();
    X11RootWatch(const X11RootWatch &) = delete;
    X11RootWatch &operator=(const X11RootWatch &) = delete;

    [[nodiscard]] bool isConnected() const { return m_connection != nullptr; }
    // The server's time now, as a launcher stamps the click that starts a program.
    [[nodiscard]] std::uint32_t serverTime();
    // What came so far; forget() starts over.
    [[nodiscard]] const QList<Activation> &activations();
    [[nodiscard]] const QList<QByteArray> &startupMessages();
    void forget();

private:
    void collect();

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_clock = 0;
    std::uint32_t m_activeWindow = 0;
    std::uint32_t m_startupBegin = 0;
    std::uint32_t m_startupMore = 0;
    QList<Activation> m_activations;
    QList<QByteArray> m_startupMessages;
    // Startup messages still arriving, by the window that sends them.
    QHash<std::uint32_t, QByteArray> m_partial;
};

} // namespace pelko::uitest
