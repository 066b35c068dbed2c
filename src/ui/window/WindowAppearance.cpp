/*
 * Decides whether the window is dark and whether motion is reduced, and signals only real changes.
 * The dark flag has three inputs: the chosen mode, the scheme the desktop reports and the palette
 * found at the start. A new mode or scheme goes through update(), which works the flag out again.
 * Desktop values arrive over D-Bus, as replies to the first reads or as change signals, and both
 * paths meet in takeSetting().
 */
#include "WindowAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPalette>

namespace pelko {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString gnomeInterfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString enableAnimationsKey = QStringLiteral("enable-animations");
const QString reducedMotionKey = QStringLiteral("reduced-motion");

// Peels D-Bus variants until a plain value is left. A Read reply can hold a variant within a
// variant, while a change signal may already be plain; the loop then does not run.
QVariant unwrapped(QVariant value)
{
    while (value.canConvert<QDBusVariant>() &&
           value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

// Lightness runs from 0 to 255, so a window colour of #f0f0f0 (240) counts as light and #2d2d2d
// (45) as dark. It is sampled once; later palette changes do not alter it.
WindowAppearance::WindowAppearance(QObject *parent)
    : QObject(parent)
    , m_desktopPaletteIsDark(QGuiApplication::palette().color(QPalette::Window).lightness() < 128)
{
    update();
}

void WindowAppearance::setTranslucentWindows(bool translucent)
{
    if (m_translucentWindows == translucent)
        return;
    m_translucentWindows = translucent;
    Q_EMIT translucentWindowsChanged();
}

void WindowAppearance::apply(AppearanceMode mode)
{
    m_mode = mode;
    update();
}

bool WindowAppearance::resolvesToDark(AppearanceMode mode,
                                      std::optional<DesktopColorScheme> desktop, bool paletteIsDark)
{
    switch (mode) {
    case AppearanceMode::light:
        return false;
    case AppearanceMode::dark:
        return true;
    case AppearanceMode::system:
        break;
    }
    // A reported scheme settles the matter: anything but preferDark means light, even with a dark
    // palette. The palette counts only when no scheme is known.
    if (desktop)
        return *desktop == DesktopColorScheme::preferDark;
    return paletteIsDark;
}

std::optional<DesktopColorScheme> WindowAppearance::colorSchemeFrom(const QVariant &value)
{
    const QVariant plain = unwrapped(value);
    bool ok = false;
    const uint raw = plain.toUInt(&ok);
    // Only 0 to 2 may reach the cast below. A 3, or a value that is no number, gives no scheme,
    // and the palette decides in system mode.
    if (!ok || raw > 2)
        return std::nullopt;
    return static_cast<DesktopColorScheme>(raw);
}

std::optional<bool> WindowAppearance::reducesMotion(const QString &ns, const QString &key,
                                                    const QVariant &value)
{
    const QVariant plain = unwrapped(value);
    // The sense is inverted: animations enabled (true) means motion is not reduced (false).
    if (ns == gnomeInterfaceNamespace && key == enableAnimationsKey &&
        plain.metaType() == QMetaType::fromType<bool>())
        return !plain.toBool();
    if (ns == appearanceNamespace && key == reducedMotionKey) {
        bool ok = false;
        const uint raw = plain.toUInt(&ok);
        if (ok)
            return raw == 1;
    }
    return std::nullopt;
}

void WindowAppearance::watchDesktopPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // QtDBus offers only the named-slot form for remote signals, and it refuses the slot
    // until the argument's type is known to the meta-type system by name.
    qRegisterMetaType<QDBusVariant>();
    // The slot is matched by this text at run time, so renaming it or changing its parameters
    // compiles but ends the updates.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    // Read after subscribing, so a change made between the two steps is still announced.
    readSetting(appearanceNamespace, colorSchemeKey);
    readSetting(appearanceNamespace, reducedMotionKey);
    readSetting(gnomeInterfaceNamespace, enableAnimationsKey);
}

void WindowAppearance::readSetting(const QString &ns, const QString &key)
{
    // Read, not ReadOne: the portal of Debian 12 is version 1.
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    call << ns << key;
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, portalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, ns, key](QDBusPendingCallWatcher *finished) {
                // The watcher is still emitting its signal here, so it is deleted later from the
                // event loop and not at once.
                finished->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                // A timeout, a missing portal or a reply of another type counts as an error and
                // leaves the present values in place.
                if (!reply.isError())
                    takeSetting(ns, key, reply.value().variant());
            });
}

void WindowAppearance::onSettingChanged(const QString &ns, const QString &key,
                                        const QDBusVariant &value)
{
    takeSetting(ns, key, value.variant());
}

void WindowAppearance::takeSetting(const QString &ns, const QString &key, const QVariant &value)
{
    if (ns == appearanceNamespace && key == colorSchemeKey) {
        // An unreadable scheme is passed on and clears the old one, whereas an unreadable motion
        // value below changes nothing.
        setDesktopColorScheme(colorSchemeFrom(value));
        return;
    }
    if (const std::optional<bool> reduce = reducesMotion(ns, key, value))
        setDesktopReducesMotion(*reduce);
}

void WindowAppearance::setDesktopColorScheme(std::optional<DesktopColorScheme> scheme)
{
    // Stored even if the result stays the same: in light mode preferDark has no effect yet, but it
    // counts once apply() selects system.
    m_desktopScheme = scheme;
    update();
}

void WindowAppearance::setDesktopReducesMotion(bool reduce)
{
    if (m_reduceMotion == reduce)
        return;
    m_reduceMotion = reduce;
    Q_EMIT reduceMotionChanged();
}

void WindowAppearance::update()
{
    const bool dark = resolvesToDark(m_mode, m_desktopScheme, m_desktopPaletteIsDark);
    if (dark == m_dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
}

} // namespace pelko
