/*
 * Picks the concrete desktop for a kind and builds what both kinds share on the virtual
 * windowsOf(), press() and screenshot().
 */
#include "PrivateDesktop.h"

#include "SwayDesktop.h"
#include "XvfbDesktop.h"

#include <QTest>

namespace pelko::uitest {

std::unique_ptr<PrivateDesktop> PrivateDesktop::start(Kind kind)
{
    if (kind == Kind::wayland)
        return std::make_unique<SwayDesktop>();
    return std::make_unique<XvfbDesktop>();
}

QString PrivateDesktop::name(Kind kind)
{
    return caseName(kind);
}

QString PrivateDesktop::needs(Kind kind)
{
    return kind == Kind::wayland
               ? QStringLiteral("Needs sway, wtype and grim (Debian packages sway, wtype, grim).")
               : QStringLiteral("Needs Xvfb (Debian package xvfb).");
}

std::optional<PrivateDesktop::Window> PrivateDesktop::windowOf(qint64 pid)
{
    const QList<Window> windows = windowsOf(pid);
    // Empty while the process has no window on screen, so a caller can poll it.
    return windows.isEmpty() ? std::nullopt : std::optional(windows.constFirst());
}

bool PrivateDesktop::pressAndSee(const Window &window, const QString &key, Modifier modifier)
{
    // Generous: the machine may be busy.
    constexpr int shownTimeout = 10'000;
    // Taken before the key, or a quick repaint would already be in it. Only the window's rectangle
    // is compared, so changes elsewhere do not count.
    const QImage before = screenshot().copy(window.geometry);
    press(window.id, key, modifier);
    return QTest::qWaitFor([&] { return screenshot().copy(window.geometry) != before; },
                           shownTimeout);
}

} // namespace pelko::uitest
