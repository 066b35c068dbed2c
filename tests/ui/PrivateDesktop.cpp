#include "PrivateDesktop.h"

#include "SwayDesktop.h"
#include "XvfbDesktop.h"

namespace pelko::uitest {

std::unique_ptr<PrivateDesktop> PrivateDesktop::start(Kind kind)
{
    if (kind == Kind::wayland)
        return std::make_unique<SwayDesktop>();
    return std::make_unique<XvfbDesktop>();
}

QString PrivateDesktop::name(Kind kind)
{
    return kind == Kind::wayland ? QStringLiteral("wayland") : QStringLiteral("x11");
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
    return windows.isEmpty() ? std::nullopt : std::optional(windows.constFirst());
}

} // namespace pelko::uitest
