/*
 * Checks how the appearance mode, the desktop's settings and the palette decide between light and
 * dark, and which colours follow from that. The table-driven tests feed static functions of
 * WindowAppearance and AppTheme, so they need neither a session bus nor a window. Two further
 * tests drive live objects and count their change signals. An empty optional stands throughout for
 * a desktop that gave no usable answer, which is different from one that answered with no
 * preference or with false.
 */
#include "AppTheme.h"
#include "TestRegistry.h"
#include "WindowAppearance.h"

#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

using namespace pelko;

// Lets the optionals be used as test data columns, which Qt Test stores by meta-type. The alias
// spelled out in full here must match the type named in addColumn and QFETCH.
Q_DECLARE_METATYPE(std::optional<DesktopColorScheme>)
Q_DECLARE_METATYPE(std::optional<bool>)

class ThemeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resolvesScheme_data()
    {
        QTest::addColumn<AppearanceMode>("mode");
        QTest::addColumn<std::optional<DesktopColorScheme>>("desktop");
        QTest::addColumn<bool>("paletteDark");
        QTest::addColumn<bool>("dark");
        using S = std::optional<DesktopColorScheme>;
        // Empty: the desktop reported nothing, so in system mode the palette decides. The
        // noPreference value below is an answer, and the palette is then ignored.
        const S none;
        const S prefersDark = DesktopColorScheme::preferDark;
        const S prefersLight = DesktopColorScheme::preferLight;
        const S noPreference = DesktopColorScheme::noPreference;
        // In the forced rows both the desktop and the palette, where they have a say, point the
        // other way, so the expected result can come only from the mode.
        QTest::newRow("light forces light on a dark desktop")
            << AppearanceMode::light << prefersDark << true << false;
        QTest::newRow("dark forces dark on a light desktop")
            << AppearanceMode::dark << prefersLight << false << true;
        QTest::newRow("dark without a portal") << AppearanceMode::dark << none << false << true;
        QTest::newRow("system follows a dark desktop")
            << AppearanceMode::system << prefersDark << false << true;
        QTest::newRow("system follows a light desktop over a dark palette")
            << AppearanceMode::system << prefersLight << true << false;
        // The dark palette is what gives this row its meaning: treating no preference like a
        // missing answer would return dark here.
        QTest::newRow("system, desktop without preference, is light")
            << AppearanceMode::system << noPreference << true << false;
        QTest::newRow("system without a portal takes a dark palette")
            << AppearanceMode::system << none << true << true;
        QTest::newRow("system without a portal takes a light palette")
            << AppearanceMode::system << none << false << false;
    }
    void resolvesScheme()
    {
        QFETCH(AppearanceMode, mode);
        QFETCH(std::optional<DesktopColorScheme>, desktop);
        QFETCH(bool, paletteDark);
        QFETCH(bool, dark);
        QCOMPARE(WindowAppearance::resolvesToDark(mode, desktop, paletteDark), dark);
    }

    void portalColorScheme_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<std::optional<DesktopColorScheme>>("scheme");
        // Builds a variant inside a variant, as the portal's Read method returns it. Taking off a
        // single layer would leave a QDBusVariant rather than the number, so both layers have to
        // be unwrapped.
        const auto twice = [](const QVariant &value) {
            return QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(value))));
        };
        QTest::newRow("plain prefer dark")
            << QVariant(1u) << std::optional(DesktopColorScheme::preferDark);
        QTest::newRow("wrapped twice, as Read answers")
            << twice(QVariant(1u)) << std::optional(DesktopColorScheme::preferDark);
        QTest::newRow("prefer light")
            << twice(QVariant(2u)) << std::optional(DesktopColorScheme::preferLight);
        QTest::newRow("no preference")
            << QVariant(0u) << std::optional(DesktopColorScheme::noPreference);
        // A number outside the known values and a value of the wrong type both give an empty
        // optional, not noPreference: system mode then falls back to the palette instead of
        // settling on light.
        QTest::newRow("unknown number") << QVariant(7u) << std::optional<DesktopColorScheme>();
        QTest::newRow("text") << QVariant(QStringLiteral("dark"))
                              << std::optional<DesktopColorScheme>();
    }
    void portalColorScheme()
    {
        QFETCH(QVariant, value);
        QFETCH(std::optional<DesktopColorScheme>, scheme);
        QCOMPARE(WindowAppearance::colorSchemeFrom(value), scheme);
    }

    void portalMotion_data()
    {
        QTest::addColumn<QString>("ns");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<std::optional<bool>>("reduce");
        const QString gnome = QStringLiteral("org.gnome.desktop.interface");
        const QString appearance = QStringLiteral("org.freedesktop.appearance");
        // The two settings have opposite senses: enable-animations false means reduce motion,
        // while reduced-motion 1 means the same. One row wraps its value and the next does not, so
        // both forms have to be read.
        QTest::newRow("animations off")
            << gnome << "enable-animations" << QVariant::fromValue(QDBusVariant(false))
            << std::optional(true);
        QTest::newRow("animations on")
            << gnome << "enable-animations" << QVariant(true) << std::optional(false);
        QTest::newRow("reduced motion asked")
            << appearance << "reduced-motion" << QVariant(1u) << std::optional(true);
        QTest::newRow("no reduced motion")
            << appearance << "reduced-motion" << QVariant(0u) << std::optional(false);
        QTest::newRow("another setting")
            << gnome << "cursor-size" << QVariant(24) << std::optional<bool>();
        // Same namespace and same value as the reduced-motion row above, differing only in the
        // key. Without a check of the key, a dark colour scheme would be taken for a wish for less
        // motion.
        QTest::newRow("the colour scheme")
            << appearance << "color-scheme" << QVariant(1u) << std::optional<bool>();
    }
    void portalMotion()
    {
        QFETCH(QString, ns);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(std::optional<bool>, reduce);
        QCOMPARE(WindowAppearance::reducesMotion(ns, key, value), reduce);
    }

    // The appearance applied by the state and the desktop's scheme meet in one flag.
    void appearanceFollowsModeAndDesktop()
    {
        // The flag goes light, dark, light, dark over the four checks, which makes three changes
        // whatever it was at the start. The first setDesktopColorScheme may add one more,
        // depending on the initial mode, hence the lower bound on the count at the end.
        WindowAppearance appearance;
        QSignalSpy changed(&appearance, &WindowAppearance::darkChanged);
        appearance.setDesktopColorScheme(DesktopColorScheme::preferDark);
        appearance.apply(AppearanceMode::light);
        QVERIFY(!appearance.isDark());
        appearance.apply(AppearanceMode::system);
        QVERIFY(appearance.isDark());
        appearance.setDesktopColorScheme(DesktopColorScheme::preferLight);
        QVERIFY(!appearance.isDark());
        appearance.apply(AppearanceMode::dark);
        QVERIFY(appearance.isDark());
        QVERIFY(changed.count() >= 3);
    }

    void palette_data()
    {
        QTest::addColumn<ThemeColor>("color");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("expected");
        // Takes doubles so that rows can be written with plain literals, and narrows them to float
        // for fromRgbF. Alpha is opaque unless a row gives it, as the borders and the shadow do.
        const auto f = [](double r, double g, double b, double a = 1.0) {
            return QColor::fromRgbF(float(r), float(g), float(b), float(a));
        };
        QTest::newRow("accent light") << ThemeColor::accent << false << f(0.98, 0.14, 0.35);
        QTest::newRow("accent dark") << ThemeColor::accent << true << f(1.0, 0.36, 0.51);
        QTest::newRow("violet dark") << ThemeColor::accentViolet << true << f(0.65, 0.55, 0.98);
        QTest::newRow("ink light") << ThemeColor::accentInk << false << f(1, 1, 1);
        QTest::newRow("ink dark") << ThemeColor::accentInk << true << f(0.12, 0.03, 0.06);
        QTest::newRow("canvas light")
            << ThemeColor::canvasBackground << false << f(0.955, 0.960, 0.972);
        QTest::newRow("canvas dark")
            << ThemeColor::canvasBackground << true << f(0.082, 0.085, 0.102);
        QTest::newRow("sidebar dark")
            << ThemeColor::sidebarBackground << true << f(0.102, 0.106, 0.128);
        QTest::newRow("card dark") << ThemeColor::cardBackground << true << f(0.133, 0.138, 0.165);
        QTest::newRow("elevated light")
            << ThemeColor::elevatedSurface << false << f(0.935, 0.942, 0.958);
        QTest::newRow("border light") << ThemeColor::cardBorder << false << f(0, 0, 0, 0.08);
        QTest::newRow("border dark") << ThemeColor::cardBorder << true << f(1, 1, 1, 0.10);
        QTest::newRow("shadow dark") << ThemeColor::subtleShadow << true << f(0, 0, 0, 0.28);
        // Given as 0–255 integers because the comparison is exact to QColor's stored channels: 52
        // is 52/255, about 0.2039, so a rounded fraction such as 0.20 would not compare equal.
        QTest::newRow("green light") << ThemeColor::success << false << QColor(52, 199, 89);
        QTest::newRow("green dark") << ThemeColor::success << true << QColor(48, 209, 88);
        QTest::newRow("orange light") << ThemeColor::warning << false << QColor(255, 149, 0);
        QTest::newRow("orange dark") << ThemeColor::warning << true << QColor(255, 159, 10);
        QTest::newRow("red light") << ThemeColor::danger << false << QColor(255, 59, 48);
        QTest::newRow("red dark") << ThemeColor::danger << true << QColor(255, 69, 58);
    }
    void palette()
    {
        QFETCH(ThemeColor, color);
        QFETCH(bool, dark);
        QFETCH(QColor, expected);
        QCOMPARE(AppTheme::color(color, dark), expected);
    }

    void themeObjectRecolours()
    {
        AppTheme theme;
        QSignalSpy changed(&theme, &AppTheme::darkChanged);
        // A new theme is light until told otherwise, so the setDark(true) that follows is a real
        // change and must signal once.
        QCOMPARE(theme.canvasBackground(), AppTheme::color(ThemeColor::canvasBackground, false));
        theme.setDark(true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(theme.canvasBackground(), AppTheme::color(ThemeColor::canvasBackground, true));
        QCOMPARE(theme.accentInk(), AppTheme::color(ThemeColor::accentInk, true));
        // Setting the same value again must stay silent: the count remains 1, so bindings on the
        // colours are not re-evaluated for nothing.
        theme.setDark(true);
        QCOMPARE(changed.count(), 1);
    }
};

PELKO_REGISTER_TEST(ThemeTest)
#include "tst_theme.moc"
