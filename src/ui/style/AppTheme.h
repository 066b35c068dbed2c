#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace pelko {

// The shared palette in declaration order, then the label colours the views take from
// the desktop on other platforms.
enum class ThemeColor {
    accent,
    accentViolet,
    accentInk,
    canvasBackground,
    sidebarBackground,
    cardBackground,
    elevatedSurface,
    cardBorder,
    subtleShadow,
    success,
    warning,
    danger,
    primaryLabel,
    secondaryLabel,
    tertiaryLabel,
    separator,
    controlBackground,
    switchTrackOff,
    focusRing,
    focusRingHalo,
};

// The colours of every view, resolved by the scheme of the windows. The main window
// binds `dark`; every colour property changes with it, so a change of scheme
// recolours all views at once.
class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ isDark WRITE setDark NOTIFY darkChanged)
    // The desktop's wish for fewer animations; bound by the window like `dark`.
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY darkChanged)
    Q_PROPERTY(QColor accentViolet READ accentViolet NOTIFY darkChanged)
    Q_PROPERTY(QColor accentInk READ accentInk NOTIFY darkChanged)
    Q_PROPERTY(QColor canvasBackground READ canvasBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor sidebarBackground READ sidebarBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor cardBackground READ cardBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor elevatedSurface READ elevatedSurface NOTIFY darkChanged)
    Q_PROPERTY(QColor cardBorder READ cardBorder NOTIFY darkChanged)
    Q_PROPERTY(QColor subtleShadow READ subtleShadow NOTIFY darkChanged)
    Q_PROPERTY(QColor success READ success NOTIFY darkChanged)
    Q_PROPERTY(QColor warning READ warning NOTIFY darkChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY darkChanged)
    Q_PROPERTY(QColor primaryLabel READ primaryLabel NOTIFY darkChanged)
    Q_PROPERTY(QColor secondaryLabel READ secondaryLabel NOTIFY darkChanged)
    Q_PROPERTY(QColor tertiaryLabel READ tertiaryLabel NOTIFY darkChanged)
    Q_PROPERTY(QColor separator READ separator NOTIFY darkChanged)
    Q_PROPERTY(QColor controlBackground READ controlBackground NOTIFY darkChanged)
    // A switch's track when off: at least 3:1 against the cards it sits on, as a
    // control's outline must be to be seen.
    Q_PROPERTY(QColor switchTrackOff READ switchTrackOff NOTIFY darkChanged)
    // The keyboard's ring, at least 3:1 against every surface, and the band that parts it
    // from the control inside, at least 3:1 against the ring and the accent fill of a
    // chosen control.
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY darkChanged)
    Q_PROPERTY(QColor focusRingHalo READ focusRingHalo NOTIFY darkChanged)
    // The end stop of the brand gradient that starts at `accent`.
    Q_PROPERTY(QColor brandGradientEnd READ brandGradientEnd CONSTANT)
    // The update panel's icon tiles and buttons: the brand, the up-to-date green and the
    // failure red, the same in both schemes.
    Q_PROPERTY(QColor updateBrandStart READ updateBrandStart CONSTANT)
    Q_PROPERTY(QColor updateBrandEnd READ updateBrandEnd CONSTANT)
    Q_PROPERTY(QColor updateSuccessStart READ updateSuccessStart CONSTANT)
    Q_PROPERTY(QColor updateSuccessEnd READ updateSuccessEnd CONSTANT)
    Q_PROPERTY(QColor updateFailureStart READ updateFailureStart CONSTANT)
    Q_PROPERTY(QColor updateFailureEnd READ updateFailureEnd CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString monospaceFontFamily READ monospaceFontFamily CONSTANT)

public:
    explicit AppTheme(QObject *parent = nullptr);

    [[nodiscard]] static QColor color(ThemeColor color, bool dark);
    // Loads the embedded icon font and picks the interface font; once per process,
    // before the first view is made.
    static void installFonts();

    [[nodiscard]] bool isDark() const { return m_dark; }
    void setDark(bool dark);
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduce);

    [[nodiscard]] QColor accent() const { return color(ThemeColor::accent, m_dark); }
    [[nodiscard]] QColor accentViolet() const { return color(ThemeColor::accentViolet, m_dark); }
    [[nodiscard]] QColor accentInk() const { return color(ThemeColor::accentInk, m_dark); }
    [[nodiscard]] QColor canvasBackground() const
    {
        return color(ThemeColor::canvasBackground, m_dark);
    }
    [[nodiscard]] QColor sidebarBackground() const
    {
        return color(ThemeColor::sidebarBackground, m_dark);
    }
    [[nodiscard]] QColor cardBackground() const
    {
        return color(ThemeColor::cardBackground, m_dark);
    }
    [[nodiscard]] QColor elevatedSurface() const
    {
        return color(ThemeColor::elevatedSurface, m_dark);
    }
    [[nodiscard]] QColor cardBorder() const { return color(ThemeColor::cardBorder, m_dark); }
    [[nodiscard]] QColor subtleShadow() const { return color(ThemeColor::subtleShadow, m_dark); }
    [[nodiscard]] QColor success() const { return color(ThemeColor::success, m_dark); }
    [[nodiscard]] QColor warning() const { return color(ThemeColor::warning, m_dark); }
    [[nodiscard]] QColor danger() const { return color(ThemeColor::danger, m_dark); }
    [[nodiscard]] QColor primaryLabel() const { return color(ThemeColor::primaryLabel, m_dark); }
    [[nodiscard]] QColor secondaryLabel() const
    {
        return color(ThemeColor::secondaryLabel, m_dark);
    }
    [[nodiscard]] QColor tertiaryLabel() const { return color(ThemeColor::tertiaryLabel, m_dark); }
    [[nodiscard]] QColor separator() const { return color(ThemeColor::separator, m_dark); }
    [[nodiscard]] QColor controlBackground() const
    {
        return color(ThemeColor::controlBackground, m_dark);
    }
    [[nodiscard]] QColor switchTrackOff() const
    {
        return color(ThemeColor::switchTrackOff, m_dark);
    }
    [[nodiscard]] QColor focusRing() const { return color(ThemeColor::focusRing, m_dark); }
    [[nodiscard]] QColor focusRingHalo() const { return color(ThemeColor::focusRingHalo, m_dark); }
    [[nodiscard]] static QColor brandGradientEnd();
    [[nodiscard]] static QColor updateBrandStart() { return color(ThemeColor::accent, false); }
    [[nodiscard]] static QColor updateBrandEnd() { return color(ThemeColor::accentViolet, false); }
    [[nodiscard]] static QColor updateSuccessStart();
    [[nodiscard]] static QColor updateSuccessEnd();
    [[nodiscard]] static QColor updateFailureStart();
    [[nodiscard]] static QColor updateFailureEnd();
    [[nodiscard]] static QString fontFamily();
    [[nodiscard]] static QString monospaceFontFamily();

Q_SIGNALS:
    void darkChanged();
    void reduceMotionChanged();

private:
    bool m_dark = false;
    bool m_reduceMotion = false;
};

} // namespace pelko
