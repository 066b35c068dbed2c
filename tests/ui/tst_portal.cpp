#include "AppTheme.h"
#include "PrivateBus.h"
#include "RealProgram.h"
#include "TestRegistry.h"
#include "WestonSession.h"
#include "WindowAppearance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>

using namespace pelko;
using namespace pelko::test;
using namespace pelko::uitest;

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

} // namespace

// The settings portal as Debian 12 ships it: version 1, with Read only, whose answer
// wraps the value in a second variant.
class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    QHash<QString, QVariant> values;
    int reads = 0;

public Q_SLOTS:
    // Values are filed under "namespace/key". For an unknown key the error reply replaces the
    // return value, so the empty variant never reaches the caller.
    QDBusVariant Read(const QString &ns, const QString &key)
    {
        ++reads;
        const auto found = values.constFind(ns + u'/' + key);
        if (found == values.cend()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
    }
};

// The settings portal on a private bus, and what it says when a setting changes.
struct SettingsPortalOnBus {
    PrivateBus bus;
    FakeSettingsPortal portal;
    std::optional<QDBusConnection> portalSide;

    // False without a bus daemon.
    [[nodiscard]] bool start()
    {
        if (!bus.start())
            return false;
        portalSide = QDBusConnection::connectToBus(bus.address(), QStringLiteral("portal"));
        return portalSide->registerObject(portalPath, &portal, QDBusConnection::ExportAllSlots) &&
               portalSide->registerService(portalService);
    }

    [[nodiscard]] bool announce(uint scheme) const
    {
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface,
                                                         QStringLiteral("SettingChanged"));
        signal << appearance << colorScheme << QVariant::fromValue(QDBusVariant(scheme));
        return portalSide->send(signal);
    }
};

class PortalAppearanceTest : public QObject {
    Q_OBJECT

    SettingsPortalOnBus m_desktop;

    void announce(uint scheme) { QVERIFY(m_desktop.announce(scheme)); }

private Q_SLOTS:
    void initTestCase()
    {
        if (!m_desktop.start())
            QSKIP("no D-Bus daemon to test against");
        m_desktop.bus.becomeSessionBus();
        // The session bus is chosen once per process; run alone, this class owns it.
        if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(portalService))
            QSKIP("this process already talks to another session bus");
    }

    void cleanupTestCase()
    {
        m_desktop.portalSide.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

    void init()
    {
        m_desktop.portal.values = {{appearance + u'/' + colorScheme, 1u}};
        m_desktop.portal.reads = 0;
    }

    void systemFollowsThePortalLive()
    {
        WindowAppearance window;
        window.apply(AppearanceMode::system);
        window.watchDesktopPortal();
        QTRY_VERIFY(window.isDark());
        announce(2);
        QTRY_VERIFY(!window.isDark());
        announce(1);
        QTRY_VERIFY(window.isDark());
    }

    void forcedLightIgnoresADarkDesktop()
    {
        WindowAppearance window;
        window.apply(AppearanceMode::system);
        window.watchDesktopPortal();
        QTRY_VERIFY(window.isDark());
        window.apply(AppearanceMode::light);
        QVERIFY(!window.isDark());
        // Nothing is expected to change, so there is no condition to poll for; the fixed wait
        // gives the signal time to arrive.
        announce(1);
        QTest::qWait(100);
        QVERIFY(!window.isDark());
    }
};

PELKO_REGISTER_TEST(PortalAppearanceTest)

namespace {

// The colour at the top of the title bar, left of its title: the first window's bounds are
// what is not the compositor's background.
std::optional<QColor> titleBarColour(const QImage &shot)
{
    QRect bounds;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixel(x, y) != WestonSession::background)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    if (bounds.width() < 400 || bounds.height() < 300)
        return std::nullopt;
    return shot.pixelColor(bounds.left() + bounds.width() / 4, bounds.top() + 6);
}

bool near(const std::optional<QColor> &actual, const QColor &expected)
{
    return actual && std::abs(actual->red() - expected.red()) <= 8 &&
           std::abs(actual->green() - expected.green()) <= 8 &&
           std::abs(actual->blue() - expected.blue()) <= 8;
}

} // namespace

// Where the compositor draws no title bar and offers no server-side decorations (GNOME), Qt
// draws its own above the real program's window: in the window's own colours, which follow
// the desktop's scheme live.
class TitleBarTest : public QObject {
    Q_OBJECT

    SettingsPortalOnBus m_desktop;

private Q_SLOTS:
    void initTestCase()
    {
        if (!m_desktop.start())
            QSKIP("no D-Bus daemon to test against");
    }

    void followsTheWindowsLook()
    {
        WestonSession weston;
        if (!weston.isRunning())
            QSKIP("Needs weston (Debian package weston).");
        m_desktop.portal.values = {{appearance + u'/' + colorScheme, 1u}};
        // Ended before weston: Qt's Wayland plugin ends it at once without its compositor.
        RealProgram program;
        QProcessEnvironment bus;
        bus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_desktop.bus.address());
        QVERIFY(program.start(weston, {}, bus));

        const QColor dark = AppTheme::color(ThemeColor::canvasBackground, true);
        QImage shot;
        QVERIFY2(
            QTest::qWaitFor([&] { return near(titleBarColour(shot = weston.screenshot()), dark); },
                            30'000),
            qPrintable(titleBarColour(shot).value_or(QColor()).name()));
        shot.save(QStringLiteral(PELKO_SCREENSHOT_DIR "/titlebar-dark.png"));

        QVERIFY(m_desktop.announce(2));
        const QColor light = AppTheme::color(ThemeColor::canvasBackground, false);
        QVERIFY2(
            QTest::qWaitFor([&] { return near(titleBarColour(shot = weston.screenshot()), light); },
                            30'000),
            qPrintable(titleBarColour(shot).value_or(QColor()).name()));
        shot.save(QStringLiteral(PELKO_SCREENSHOT_DIR "/titlebar-light.png"));
        QCOMPARE(program.process().state(), QProcess::Running);
    }
};

PELKO_REGISTER_TEST(TitleBarTest)
#include "tst_portal.moc"
