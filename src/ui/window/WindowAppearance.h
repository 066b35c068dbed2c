#pragma once

#include "model/ConversionOptions.h"
#include "platform/DesktopServices.h"

#include <QDBusVariant>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pelko {

// The values of org.freedesktop.appearance color-scheme.
enum class DesktopColorScheme { noPreference = 0, preferDark = 1, preferLight = 2 };

// Whether the windows draw dark, and whether animations should rest. The appearance
// mode comes from AppState; the desktop's preferences from the XDG desktop portal,
// read without blocking and followed live.
class WindowAppearance : public QObject, public AppearanceApplier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool translucentWindows READ translucentWindows NOTIFY translucentWindowsChanged)

public:
    static constexpr int portalTimeoutMs = 1500;

    explicit WindowAppearance(QObject *parent = nullptr);

    void apply(AppearanceMode mode) override;

    [[nodiscard]] bool isDark() const { return m_dark; }
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    // Whether the window system shows what lies behind a window's clear pixels; where it
    // cannot, they show black.
    [[nodiscard]] bool translucentWindows() const { return m_translucentWindows; }
    void setTranslucentWindows(bool translucent);

    // Starts reading the desktop's preferences and following their changes. Without a
    // portal, the palette's lightness decides for `system`.
    void watchDesktopPortal();
    void setDesktopColorScheme(std::optional<DesktopColorScheme> scheme);
    void setDesktopReducesMotion(bool reduce);

    [[nodiscard]] static bool resolvesToDark(AppearanceMode mode,
                                             std::optional<DesktopColorScheme> desktop,
                                             bool paletteIsDark);
    // The portal wraps values in one or more variants; unknown values give no scheme.
    [[nodiscard]] static std::optional<DesktopColorScheme> colorSchemeFrom(const QVariant &value);
    // Whether a portal setting asks to reduce motion; absent when the setting says
    // nothing about motion.
    [[nodiscard]] static std::optional<bool> reducesMotion(const QString &ns, const QString &key,
                                                           const QVariant &value);

Q_SIGNALS:
    void darkChanged();
    void reduceMotionChanged();
    void translucentWindowsChanged();

private Q_SLOTS:
    void onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);

private:
    void readSetting(const QString &ns, const QString &key);
    void takeSetting(const QString &ns, const QString &key, const QVariant &value);
    void update();

    AppearanceMode m_mode = AppearanceMode::system;
    std::optional<DesktopColorScheme> m_desktopScheme;
    // Read before the window's own colours may go into the application's palette.
    bool m_desktopPaletteIsDark = false;
    bool m_dark = false;
    bool m_reduceMotion = false;
    bool m_translucentWindows = true;
};

} // namespace pelko
