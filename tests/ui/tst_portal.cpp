#include "PrivateBus.h"
#include "UiTest.h"
#include "WindowAppearance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>

using namespace pelko;
using namespace pelko::test;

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

class PortalAppearanceTest : public QObject {
    Q_OBJECT

    PrivateBus m_bus;
    FakeSettingsPortal m_portal;
    std::optional<QDBusConnection> m_portalSide;

    // Sends the change signal without touching the portal's table, so a Read made afterwards still
    // answers with the value set by init().
    void announce(uint scheme)
    {
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface,
                                                         QStringLiteral("SettingChanged"));
        signal << appearance << colorScheme << QVariant::fromValue(QDBusVariant(scheme));
        QVERIFY(m_portalSide->send(signal));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!m_bus.start())
            QSKIP("no D-Bus daemon to test against");
        m_bus.becomeSessionBus();
        m_portalSide = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("portal"));
        QVERIFY(
            m_portalSide->registerObject(portalPath, &m_portal, QDBusConnection::ExportAllSlots));
        QVERIFY(m_portalSide->registerService(portalService));
        // The session bus is chosen once per process; run alone, this class owns it.
        if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(portalService))
            QSKIP("this process already talks to another session bus");
    }

    void cleanupTestCase()
    {
        // The handle is let go first, then the connection is closed by the name it was opened
        // under.
        m_portalSide.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

    void init()
    {
        // Unsigned, as in announce(), so the value read and the value signalled have the same
        // D-Bus type.
        m_portal.values = {{appearance + u'/' + colorScheme, 1u}};
        m_portal.reads = 0;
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

PELKO_REGISTER_UI_TEST(PortalAppearanceTest)
#include "tst_portal.moc"
