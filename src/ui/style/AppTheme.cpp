/*
 * Holds the colours and fonts of the interface. A colour is looked up by its role and the scheme
 * in one static table, which the colour properties read with the current scheme, so a single
 * change signal refreshes them together. The gradient stops defined here stand outside the table
 * and ignore the scheme.
 */
#include "AppTheme.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <array>

namespace pelko {

namespace {

struct ColorPair {
    QColor light;
    QColor dark;
};

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

QColor rgb255(int r, int g, int b)
{
    return QColor(r, g, b);
}

// Declaration order of ThemeColor. The green, orange and red are the well-known system
// colours of the desktop the design comes from, in their light and dark variants.
const std::array<ColorPair, 20> &palette()
{
    // Alpha below 1 lets the surface underneath show through: cardBorder, at index 7, is black at
    // 8% in light and white at 10% in dark.
    static const std::array<ColorPair, 20> colors = {{
        {rgb(0.98, 0.14, 0.35), rgb(1.0, 0.36, 0.51)},
        {rgb(0.49, 0.23, 0.93), rgb(0.65, 0.55, 0.98)},
        {rgb(1, 1, 1), rgb(0.12, 0.03, 0.06)},
        {rgb(0.955, 0.960, 0.972), rgb(0.082, 0.085, 0.102)},
        {rgb(0.980, 0.982, 0.988), rgb(0.102, 0.106, 0.128)},
        {rgb(1.0, 1.0, 1.0), rgb(0.133, 0.138, 0.165)},
        {rgb(0.935, 0.942, 0.958), rgb(0.175, 0.182, 0.218)},
        {rgb(0, 0, 0, 0.08), rgb(1, 1, 1, 0.10)},
        {rgb(0, 0, 0, 0.05), rgb(0, 0, 0, 0.28)},
        {rgb255(52, 199, 89), rgb255(48, 209, 88)},
        {rgb255(255, 149, 0), rgb255(255, 159, 10)},
        {rgb255(255, 59, 48), rgb255(255, 69, 58)},
        {rgb(0, 0, 0, 0.85), rgb(1, 1, 1, 0.85)},
        {rgb(0, 0, 0, 0.50), rgb(1, 1, 1, 0.55)},
        {rgb(0, 0, 0, 0.26), rgb(1, 1, 1, 0.25)},
        {rgb(0, 0, 0, 0.10), rgb(1, 1, 1, 0.10)},
        {rgb(1, 1, 1), rgb(0.118, 0.118, 0.118)},
        {rgb(0.55, 0.56, 0.60), rgb(0.46, 0.47, 0.52)},
        {rgb(0.80, 0.05, 0.27), rgb(1.0, 0.55, 0.66)},
        {rgb(1, 1, 1), rgb(0.06, 0.06, 0.075)},
    }};
    return colors;
}

} // namespace

AppTheme::AppTheme(QObject *parent)
    : QObject(parent)
{
}

QColor AppTheme::color(ThemeColor color, bool dark)
{
    // The enumerator's value is the row number, unchecked: accent is 0, focusRingHalo 19. A new
    // role needs its row at the same position and a larger array size; a row left out at the end
    // would give invalid colours.
    const ColorPair &pair = palette()[static_cast<std::size_t>(color)];
    return dark ? pair.dark : pair.light;
}

void AppTheme::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    // Stored before the signal, since bindings read the colours again while it is being sent.
    m_dark = dark;
    Q_EMIT darkChanged();
}

void AppTheme::setReduceMotion(bool reduce)
{
    if (m_reduceMotion == reduce)
        return;
    m_reduceMotion = reduce;
    Q_EMIT reduceMotionChanged();
}

QColor AppTheme::brandGradientEnd()
{
    return rgb(0.85, 0.18, 0.62);
}

QColor AppTheme::updateSuccessStart()
{
    return rgb(0.2, 0.85, 0.5);
}

QColor AppTheme::updateSuccessEnd()
{
    return rgb(0.1, 0.65, 0.35);
}

QColor AppTheme::updateFailureStart()
{
    return rgb(1.0, 0.45, 0.2);
}

QColor AppTheme::updateFailureEnd()
{
    return rgb(0.85, 0.2, 0.1);
}

QString AppTheme::fontFamily()
{
    // Settled at the first call and kept for the process, so fonts added later do not change it;
    // that call needs the application object to exist.
    static const QString family = QFontDatabase::families().contains(QStringLiteral("Inter"))
                                      ? QStringLiteral("Inter")
                                      : QGuiApplication::font().family();
    return family;
}

QString AppTheme::monospaceFontFamily()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

void AppTheme::installFonts()
{
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    // fontFamily() must be asked before setFont(), as its fallback is the application font still
    // in force.
    QFont font(fontFamily());
    font.setPixelSize(13);
    QGuiApplication::setFont(font);
}

} // namespace pelko
