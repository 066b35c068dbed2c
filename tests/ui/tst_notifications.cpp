/*
 * Checks desktop notifications and launcher progress over a real D-Bus daemon private to the test.
 * The application side and a fake server hold separate connections to that bus, so each message
 * travels through the daemon and arrives only while the event loop runs, which is why the tests
 * wait with QTRY macros. Batches started on the fixture drive BatchNotifications, whose messages
 * the fake records for comparison, and clicks are played back as signals from the server's
 * connection. The bus and connections last for the whole run, while the service name, fixture and
 * notifiers are made anew for each test.
 */
#include "BatchNotifications.h"
#include "PrivateBus.h"
#include "ShellFixture.h"
#include "TestRegistry.h"
#include "platform/desktop/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStandardPaths>

using namespace pelko;
using namespace pelko::uitest;

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

// A notification server that records what it is asked to show, and a launcher that
// records the progress it is sent.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString application;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    // init() empties these three lists before each test, so counts and notification ids start over
    // every time.
    QList<Shown> shown;
    QList<QVariantMap> progress;
    QStringList launcherEntries;

public Q_SLOTS:
    // Exported on the bus as a slot, so the parameter types and their order form the D-Bus
    // signature callers must match. The two unnamed parameters are the id to replace and the
    // expiry timeout, which no test looks at.
    uint Notify(const QString &application, uint, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int)
    {
        shown.append({application, icon, summary, body, actions, hints});
        // The size is taken after the append, so the first notification of a test gets id 41 and
        // the second 42. The click tests rely on these numbers.
        return static_cast<uint>(shown.size()) + 40;
    }
    void launcherUpdate(const QString &entry, const QVariantMap &properties)
    {
        launcherEntries.append(entry);
        progress.append(properties);
    }
};

class NotificationTest : public QObject {
    Q_OBJECT

    test::PrivateBus m_bus;
    FakeNotificationServer m_server;
    // Optional because a QDBusConnection cannot be default constructed, and so that
    // cleanupTestCase() can drop the handles before disconnecting.
    std::optional<QDBusConnection> m_serverSide;
    std::optional<QDBusConnection> m_appSide;

    std::unique_ptr<ShellFixture> f;
    std::unique_ptr<FreedesktopNotifier> m_notifier;
    std::unique_ptr<UnityLauncherEntry> m_launcher;
    // Holds plain pointers to the notifier and launcher and works on the fixture's state, so it
    // must be destroyed before all three.
    std::unique_ptr<BatchNotifications> m_notifications;
    bool m_windowActive = false;
    int m_windowShown = 0;

    void emitActionInvoked(uint id, const QString &action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(notificationsPath, notificationsService,
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        QVERIFY(m_serverSide->send(signal));
    }

    // Converts one good and one failing file to the end.
    void runBatch()
    {
        f->state().launchBatch(f->path(QStringLiteral("out")), *f->state().ffmpeg().installation());
        QTRY_VERIFY(f->state().batch().engine().isFinished());
    }

private Q_SLOTS:
    // A skip here skips every test in the class, including the text table that needs no bus.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon is not installed");
        QVERIFY(m_bus.start());
        m_serverSide = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("server"));
        m_appSide = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("application"));
        QVERIFY(m_serverSide->isConnected() && m_appSide->isConnected());
        // The interface name comes from the Q_CLASSINFO of the server class, so calls addressed to
        // that interface at this path reach Notify().
        QVERIFY(m_serverSide->registerObject(notificationsPath, &m_server,
                                             QDBusConnection::ExportAllSlots));
        // The empty service and path match any sender and object, so launcher updates are caught
        // wherever they are emitted from.
        QVERIFY(m_serverSide->connect(
            QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
            QStringLiteral("Update"), &m_server, SLOT(launcherUpdate(QString, QVariantMap))));
    }

    void cleanupTestCase()
    {
        // The bus connection closes only once no handle refers to it, so the handles go before the
        // names are disconnected.
        m_serverSide.reset();
        m_appSide.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("application"));
    }

    void init()
    {
        // Claimed for each test because cleanup() gives the name up again.
        QVERIFY(m_serverSide->registerService(notificationsService));
        m_server.shown.clear();
        m_server.progress.clear();
        m_server.launcherEntries.clear();
        m_windowActive = false;
        m_windowShown = 0;
        f = std::make_unique<ShellFixture>();
        f->add({f->writeMedia("good.mp4"), f->writeMedia("bad.mp4")});
        m_notifier = std::make_unique<FreedesktopNotifier>(
            QStringLiteral("Pelko Converter"), QStringLiteral("app.pelko.Converter"), *m_appSide);
        m_launcher =
            std::make_unique<UnityLauncherEntry>(QStringLiteral("app.pelko.Converter"), *m_appSide);
        // The lambdas read and change the members when called, so a test can switch m_windowActive
        // between two batches.
        m_notifications = std::make_unique<BatchNotifications>(
            f->state(), BatchNotifications::Services{
                            .notifier = m_notifier.get(),
                            .launcher = m_launcher.get(),
                            .windowIsActive = [this] { return m_windowActive; },
                            .showWindow = [this] { ++m_windowShown; },
                        });
    }
    void cleanup()
    {
        // Tears down in the reverse order of init(), users before what they point to.
        m_notifications.reset();
        m_launcher.reset();
        m_notifier.reset();
        f.reset();
        m_serverSide->unregisterService(notificationsService);
    }

    void texts_data()
    {
        QTest::addColumn<qsizetype>("completed");
        QTest::addColumn<qsizetype>("total");
        QTest::addColumn<qint64>("inputBytes");
        QTest::addColumn<qint64>("outputBytes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        // Sizes are in decimal units, and the saving is relative to the input: (50 - 20) / 50 is
        // 60%.
        QTest::newRow("all converted, smaller")
            << qsizetype(3) << qsizetype(3) << qint64(50'000'000) << qint64(20'000'000)
            << "3 of 3 files converted"
            << "Output: 20 MB · Saved 60%";
        // 1500 bytes round up to 2 KB, while the percentage is worked out from the exact sizes.
        // The singular "file" follows the total, as "1 of 3 files" below shows.
        QTest::newRow("one file, larger") << qsizetype(1) << qsizetype(1) << qint64(1000)
                                          << qint64(1500) << "1 of 1 file converted"
                                          << "Output: 2 KB · +50% size";
        QTest::newRow("some failed") << qsizetype(1) << qsizetype(3) << qint64(2000) << qint64(2000)
                                     << "1 of 3 files converted"
                                     << "Output: 2 KB · Same size · 2 failed";
        // With nothing converted, the body leaves out the output and size parts and gives only the
        // failures.
        QTest::newRow("all failed")
            << qsizetype(0) << qsizetype(2) << qint64(0) << qint64(0) << "0 of 2 files converted"
            << "2 failed";
    }
    void texts()
    {
        QFETCH(qsizetype, completed);
        QFETCH(qsizetype, total);
        QFETCH(qint64, inputBytes);
        QFETCH(qint64, outputBytes);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QCOMPARE(BatchNotifications::title(completed, total), title);
        // The body takes the number of failures rather than the total: 3 files with 1 completed
        // gives 2 failed.
        QCOMPARE(BatchNotifications::body(completed, total - completed, inputBytes, outputBytes),
                 body);
    }

    // One notification for the batch; its click brings the window back, once.
    void oneNotificationPerBatchWhileInactive()
    {
        runBatch();
        QTRY_COMPARE(m_server.shown.size(), 1);
        const FakeNotificationServer::Shown &shown = m_server.shown.constFirst();
        QCOMPARE(shown.application, "Pelko Converter");
        QCOMPARE(shown.icon, "app.pelko.Converter");
        QCOMPARE(shown.summary, "1 of 2 files converted");
        QCOMPARE(shown.body, "Output: 9 bytes · Saved 99% · 1 failed");
        QVERIFY(shown.actions.contains("default"));
        QCOMPARE(shown.hints.value("desktop-entry").toString(), "app.pelko.Converter");

        // The right id with another action, then the right action with an unknown id: neither may
        // show the window. Only the third signal matches both.
        emitActionInvoked(41, QStringLiteral("other"));
        emitActionInvoked(99, QStringLiteral("default"));
        emitActionInvoked(41, QStringLiteral("default"));
        QTRY_COMPARE(m_windowShown, 1);
        emitActionInvoked(41, QStringLiteral("default"));
        // A second batch's notification arrives after anything the clicks above caused.
        runBatch();
        QTRY_COMPARE(m_server.shown.size(), 2);
        // Still 1, so neither the mismatched signals nor the repeated click on 41 was counted.
        QCOMPARE(m_windowShown, 1);
    }

    void noneWhileTheWindowIsActive()
    {
        m_windowActive = true;
        runBatch();
        m_windowActive = false;
        runBatch();
        // The second batch proves that notifications work at all; had the first one notified too,
        // there would be two.
        QTRY_COMPARE(m_server.shown.size(), 1);
        QCOMPARE(m_server.shown.constFirst().summary, "1 of 2 files converted");
    }

    // The launcher shows the bar while the batch runs and hides it at the end.
    void launcherProgress()
    {
        // Held before the launch so that the batch is still running while the bar is examined.
        f->hold(true);
        f->state().launchBatch(f->path(QStringLiteral("out")), *f->state().ffmpeg().installation());
        // The emptiness check comes first because constLast() must not be called on an empty list.
        QTRY_VERIFY(!m_server.progress.isEmpty() &&
                    m_server.progress.constLast().value("progress").toDouble() > 0);
        QVERIFY(m_server.progress.constLast().value("progress-visible").toBool());
        // The launcher is sent progress rounded to hundredths, so 0.437 would arrive as 0.44.
        QTRY_COMPARE(m_server.progress.constLast().value("progress").toDouble(),
                     std::round(f->state().batch().engine().overallProgress() * 100) / 100);
        f->hold(false);
        QTRY_VERIFY(f->state().batch().engine().isFinished());
        QTRY_VERIFY(!m_server.progress.constLast().value("progress-visible").toBool());
        // Hundredths from 0.00 to 1.00 make 101 values, and the bound leaves room for one more
        // update, so sending one for every small change would break it.
        QVERIFY(m_server.progress.size() <= 102);
        for (const QString &entry : std::as_const(m_server.launcherEntries))
            QCOMPARE(entry, "application://app.pelko.Converter.desktop");
    }

    // With nobody serving notifications, a finished batch passes without a word.
    void silentWithoutAServer()
    {
        QVERIFY(m_serverSide->unregisterService(notificationsService));
        // The pattern matches any warning with text, so from here to the end of this test a single
        // one fails it.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        runBatch();
        // Its callback counts in m_windowShown, so the final check would notice if a later click
        // reached this unheard notification.
        m_notifier->notify(QStringLiteral("unheard"), QString(), [this] { ++m_windowShown; });

        // A server that starts later gets the next notification, and only that one.
        QVERIFY(m_serverSide->registerService(notificationsService));
        bool heardClicked = false;
        // The callback writes to a local variable by reference; the wait below lets it run before
        // the function returns.
        m_notifier->notify(QStringLiteral("heard"), QString(), [&] { heardClicked = true; });
        QTRY_COMPARE(m_server.shown.size(), 1);
        QCOMPARE(m_server.shown.constFirst().summary, "heard");
        // 41 again, since the notifications sent while nobody served the name were never recorded
        // and took no id.
        emitActionInvoked(41, QStringLiteral("default"));
        QTRY_VERIFY(heardClicked);
        QCOMPARE(m_windowShown, 0);
    }
};

PELKO_REGISTER_TEST(NotificationTest)
#include "tst_notifications.moc"
