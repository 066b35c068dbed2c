#pragma once

#include "DisplayServer.h"
#include "TestRegistry.h"
#include "model/EnumCatalog.h"

#include <QList>
#include <QMetaType>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace pelko::uitest {

class SwayDesktop;
class XvfbDesktop;

// A desktop of the test's own, of either kind a Linux session starts: an X11 server
// (Xvfb) or a Wayland compositor (sway, headless). The test does there what the user does
// to a program's windows (types, looks), and what other programs of that kind of desktop
// may do to them.
class PrivateDesktop : public DisplayServer {
public:
    enum class Kind { x11, wayland };
    enum class Modifier { none, control, alt };
    // An X11 window, or the Wayland compositor's container of a window.
    using WindowId = std::uint64_t;
    struct Window {
        WindowId id = 0;
        // On the screen, without the compositor's frame.
        QRect geometry;
        // Has the keyboard focus.
        bool focused = false;
    };

    // Starts the server; isRunning() tells whether it came up.
    [[nodiscard]] static std::unique_ptr<PrivateDesktop> start(Kind kind);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // "x11" or "wayland", for names of pictures and rows.
    [[nodiscard]] static QString name(Kind kind);
    // What a test that skips for want of this desktop says.
    [[nodiscard]] static QString needs(Kind kind);

    // The process's top-level windows on screen, the first shown first.
    [[nodiscard]] virtual QList<Window> windowsOf(qint64 pid) = 0;
    [[nodiscard]] std::optional<Window> windowOf(qint64 pid);
    // Gives the window the keyboard focus and types the key, named as X11 names key
    // symbols ("Return", "Down", "h"), with the modifier held.
    virtual void press(WindowId window, const QString &key, Modifier modifier = Modifier::none) = 0;
    // Types the key as press() does and waits until the window's picture changes, as it
    // does once the program has taken a key that shows: the next key then comes after it.
    [[nodiscard]] bool pressAndSee(const Window &window, const QString &key,
                                   Modifier modifier = Modifier::none);
    // The server goes away at once.
    virtual void kill() = 0;

    // What only X11 lets another client do; null on Wayland.
    [[nodiscard]] virtual XvfbDesktop *x11() { return nullptr; }
    // What other programs of a Wayland desktop do (a launcher's token, a dialog importing a
    // window) and the compositor's own commands; null on X11.
    [[nodiscard]] virtual SwayDesktop *wayland() { return nullptr; }

protected:
    explicit PrivateDesktop(Kind kind)
        : m_kind(kind)
    {
    }

private:
    Kind m_kind;
};

} // namespace pelko::uitest

namespace pelko {
// The one list of the kinds: CTest's names of the classes run on each are read from it too
// (tests/ui/CMakeLists.txt).
template <> struct EnumCases<uitest::PrivateDesktop::Kind> {
    static constexpr RawValueKind rawKind = RawValueKind::text;
    static constexpr std::array names = {"x11", "wayland"};
};
} // namespace pelko

namespace pelko::uitest {

// Registers the class, whose constructor takes a desktop's kind, once for each kind:
// "<Class>.x11", "<Class>.wayland".
template <typename Class> bool registerOnEachDesktop(const char *className)
{
    for (const PrivateDesktop::Kind kind : allCases<PrivateDesktop::Kind>()) {
        test::registerTest(std::string(className) + '.' + PrivateDesktop::name(kind).toStdString(),
                           [kind] { return std::make_unique<Class>(kind); });
    }
    return true;
}

} // namespace pelko::uitest

Q_DECLARE_METATYPE(pelko::uitest::PrivateDesktop::Kind)

// Stands at the start of a line, as PELKO_REGISTER_TEST does.
#define PELKO_REGISTER_DESKTOP_TEST(Class)                                                         \
    [[maybe_unused]] static const bool pelkoDesktopRegistered##Class =                             \
        pelko::uitest::registerOnEachDesktop<Class>(#Class);
