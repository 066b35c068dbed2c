/*
 * Runs an UpdateManager against a local HTTP server and compares the states, signals and requests
 * that result. Fixture ties the manager to the server, a preference store held in memory and a
 * list that receives browser addresses, and copies the manager's state each time stateChanged
 * fires. A test sets up responses, preferences or files first, then calls the manager and turns
 * the event loop until the check ends, since the outcome arrives later than the call. The final
 * comparisons cover both what the manager shows and which paths it asked for, in order.
 */
#include "HeldThreadPool.h"
#include "LocalHttpServer.h"
#include "MemoryPreferenceStore.h"
#include "TestRegistry.h"
#include "updates/UpdateManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <sys/utsname.h>

using namespace pelko;
using pelko::test::LocalHttpServer;

using Routes = QList<std::pair<QByteArray, LocalHttpServer::Response>>;
// The alias is needed as well as the declaration: the comma inside std::pair would split the
// argument of this macro and of QFETCH. Declaring both types lets them serve as columns of a QTest
// table.
Q_DECLARE_METATYPE(Routes)
Q_DECLARE_METATYPE(UpdateState::Case)

namespace {

// The check asks for these in the order primary README, mirror README, primary folder, mirror
// folder. The folder paths end in a slash so that a link in a listing resolves inside the folder
// and does not replace its last part.
constexpr auto primaryReadme = "/primary/downloads/README.md";
constexpr auto mirrorReadme = "/mirror/downloads/README.md";
constexpr auto primaryFolder = "/primary/downloads/";
constexpr auto mirrorFolder = "/mirror/downloads/";

// Leaves the headers empty; a test that needs one builds the Response itself. With the body left
// out, as in answer(500), the reply is a bare status.
LocalHttpServer::Response answer(int status, QByteArray body = {})
{
    return {.status = status, .body = std::move(body), .headers = {}};
}

// One manager pointed at a local server, with the main thread's view of it recorded.
struct Fixture {
    // The order of these members matters. The manager receives a pointer to preferences, a lambda
    // that writes to opened, and addresses taken from the server, so these three are built before
    // it and destroyed after it.
    LocalHttpServer server;
    test::MemoryPreferenceStore preferences;
    QList<QUrl> opened;
    UpdateManager manager;
    QList<UpdateState> states;
    QSignalSpy shown{&manager, &UpdateManager::showPanelRequested};
    QSignalSpy closed{&manager, &UpdateManager::closePanelRequested};

    // One site is given without a trailing slash and the other with one, yet the tests expect
    // /primary/downloads/ and /mirror/downloads/ alike, so both spellings are exercised. The
    // lambdas capture this, so a Fixture has to stay where it was built.
    explicit Fixture(QString currentVersion = QStringLiteral("1.5.1"), UpdateLimits limits = {},
                     QString temporaryFolder = {}, QString failureReport = {})
        : manager(UpdateServices{
              .preferences = &preferences,
              .sites = {server.address(QStringLiteral("primary")),
                        server.address(QStringLiteral("mirror/"))},
              .currentVersion = std::move(currentVersion),
              .openInBrowser = [this](const QUrl &address) { opened.append(address); },
              .executableFolder = {},
              .temporaryFolder = std::move(temporaryFolder),
              .publicKey = {},
              .processId = 0,
              .startDetached = {},
              .quit = {},
              .limits = limits,
              .installer = {},
              .restart = {},
              .failureReport = std::move(failureReport),
          })
    {
        // The signal and the receiver live in the same thread, so the lambda runs inside the
        // emission and stores the state as it was at that change, not a later one.
        QObject::connect(&manager, &UpdateManager::stateChanged, &manager,
                         [this] { states.append(manager.state()); });
    }

    // Turns the event loop until the check ends, and gives false after 20 seconds. It returns true
    // at once when no check is running, so a test that must prove a check began looks at
    // isChecking first.
    [[nodiscard]] bool waitForCheck()
    {
        return QTest::qWaitFor([this] { return !manager.isChecking(); }, 20000);
    }
};

} // namespace

class UpdateManagerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row runs check() with a new Fixture whose running version is 1.5.1. A path missing from
    // routes has no document, so the check goes on to the next one. The asked column is compared
    // as an exact list, which also pins down where the check stops.
    void check_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("skipped");
        QTest::addColumn<Routes>("routes");
        QTest::addColumn<UpdateState::Case>("outcome");
        // For `available`: the version and the path of its address on the server.
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("addressPath");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<QByteArray>>("asked");

        using Case = UpdateState::Case;
        const QByteArray newer = "# Pelko Converter\n- PelkoConverter-1.6.0.zip\n";
        const QList<QByteArray> all{primaryReadme, mirrorReadme, primaryFolder, mirrorFolder};

        // A readable page without any version still counts as an answer: the result is upToDate
        // and neither folder is asked.
        QTest::newRow("404, then a page without versions: stops at the second")
            << true << "" << Routes{{mirrorReadme, answer(200, "# Release notes\n")}}
            << Case::upToDate << ""
            << ""
            << "" << QList<QByteArray>{primaryReadme, mirrorReadme};
        // Error statuses lead to this general message, unlike a refused connection, which shows
        // the network's own text in nothingListeningShowsTheLastNetworkError.
        QTest::newRow("all four answer 500") << true << ""
                                             << Routes{{primaryReadme, answer(500)},
                                                       {mirrorReadme, answer(500)},
                                                       {primaryFolder, answer(500)},
                                                       {mirrorFolder, answer(500)}}
                                             << Case::failed << ""
                                             << ""
                                             << "Could not connect to update server." << all;
        QTest::newRow("the README names a newer version")
            << true << "" << Routes{{primaryReadme, answer(200, newer)}} << Case::available
            << "1.6.0"
            << "/primary/downloads/PelkoConverter-1.6.0.zip"
            << "" << QList<QByteArray>{primaryReadme};
        // An equal version is not newer: 1.5.1 against 1.5.1 gives upToDate, and the mirror is not
        // asked for a second opinion.
        QTest::newRow("nothing newer in the first document")
            << true << "" << Routes{{primaryReadme, answer(200, "PelkoConverter-1.5.1.zip")}}
            << Case::upToDate << ""
            << ""
            << "" << QList<QByteArray>{primaryReadme};
        QTest::newRow("a listing's links resolve inside its folder")
            << true << ""
            << Routes{{primaryFolder, answer(200, R"(<a href="PelkoConverter-1.6.0.dmg">)")}}
            << Case::available << "1.6.0"
            << "/primary/downloads/PelkoConverter-1.6.0.dmg"
            << "" << QList<QByteArray>{primaryReadme, mirrorReadme, primaryFolder};
        // The bytes ff and fe cannot occur in UTF-8. Had the page been decoded loosely, 9.0 would
        // have won; getting 1.6.0 from the mirror shows that the whole document was dropped.
        QTest::newRow("an undecodable document is passed over")
            << true << ""
            << Routes{{primaryReadme, answer(200, "\xff\xfe PelkoConverter-9.0.zip")},
                      {mirrorReadme, answer(200, newer)}}
            << Case::available << "1.6.0"
            << "/mirror/downloads/PelkoConverter-1.6.0.zip"
            << "" << QList<QByteArray>{primaryReadme, mirrorReadme};
        QTest::newRow("a manual check offers the skipped version")
            << true << "1.6.0" << Routes{{primaryReadme, answer(200, newer)}} << Case::available
            << "1.6.0"
            << "/primary/downloads/PelkoConverter-1.6.0.zip"
            << "" << QList<QByteArray>{primaryReadme};
        // The request is still made, but the result stays idle, so the user sees nothing.
        QTest::newRow("automatic, skipped version: nothing")
            << false << "1.6.0" << Routes{{primaryReadme, answer(200, newer)}} << Case::idle << ""
            << ""
            << "" << QList<QByteArray>{primaryReadme};
        // Skipping covers the stored version alone: with 1.5.9 stored, 1.6.0 is still offered.
        QTest::newRow("automatic, another version skipped")
            << false << "1.5.9" << Routes{{primaryReadme, answer(200, newer)}} << Case::available
            << "1.6.0"
            << "/primary/downloads/PelkoConverter-1.6.0.zip"
            << "" << QList<QByteArray>{primaryReadme};
        QTest::newRow("automatic, nothing newer: nothing")
            << false << "" << Routes{{primaryReadme, answer(200, "# Notes")}} << Case::idle << ""
            << ""
            << "" << QList<QByteArray>{primaryReadme};
        // The failure that a manual check would report stays silent here, after the same four
        // requests.
        QTest::newRow("automatic, no document: nothing")
            << false << "" << Routes{} << Case::idle << ""
            << ""
            << "" << all;
    }
    void check()
    {
        QFETCH(bool, manual);
        QFETCH(QString, skipped);
        QFETCH(Routes, routes);
        QFETCH(UpdateState::Case, outcome);
        QFETCH(QString, version);
        QFETCH(QString, addressPath);
        QFETCH(QString, message);
        QFETCH(QList<QByteArray>, asked);

        Fixture fixture;
        QVERIFY(fixture.server.isListening());
        for (const auto &[path, response] : routes)
            fixture.server.setResponse(path, response);
        // The preference has to be stored before the check starts. An empty column leaves the key
        // absent, which is different from storing an empty string.
        if (!skipped.isEmpty())
            fixture.preferences.setValue(QString::fromLatin1(UpdateManager::ignoredVersionKey),
                                         skipped);

        fixture.manager.checkForUpdates(manual);
        // The manager counts as checking as soon as the call returns, in silent checks too.
        // Without this line, waitForCheck could succeed although nothing had started.
        QVERIFY(fixture.manager.isChecking());
        QVERIFY(fixture.waitForCheck());

        UpdateState expected;
        expected.kind = outcome;
        expected.message = message;
        // The leading slash is cut off because the server's address function is given paths
        // without one: /primary/downloads/PelkoConverter-1.6.0.zip becomes
        // primary/downloads/PelkoConverter-1.6.0.zip.
        if (outcome == UpdateState::Case::available)
            expected.update = {version, fixture.server.address(addressPath.mid(1))};
        QCOMPARE(fixture.manager.state(), expected);
        QCOMPARE(fixture.server.requestedPaths(), asked);

        // Builds the expected changes. A manual check that finds nothing newer gives checking and
        // upToDate, two changes; an automatic one that finds an update gives one; an automatic one
        // that ends idle gives none, so stateChanged must not fire at all.
        QList<UpdateState> changes;
        if (manual)
            changes.append(UpdateState::checking());
        if (outcome != UpdateState::Case::idle)
            changes.append(expected);
        QCOMPARE(fixture.states, changes);
        // A manual check shows the panel at its start and again with the outcome.
        QCOMPARE(fixture.shown.count(), int(changes.size()));
        QCOMPARE(fixture.closed.count(), 0);
    }

    // A hostile page as long as a page may be: the window keeps turning while it is read
    // and parsed, and the parsing leaves Qt's global pool to the window's painting.
    void hostilePageKeepsTheWindowResponsive()
    {
        Fixture fixture;
        // Stays alive until the test ends, so the whole check runs under it, and is destroyed
        // before the fixture.
        const test::HeldThreadPool held;
        // A run the plain patterns try from every one of its places.
        QByteArray page = "PelkoConverter" + QByteArray(200'000, '2') + ".x\n";
        // Fills the page to just under the limit. The filler line has 36 bytes, so the loop stops
        // at no more than pageBytes - 65, and the 27 bytes added below bring the page to pageBytes
        // - 38 at most.
        while (page.size() < UpdateLimits().pageBytes - 100)
            page += "Release notes, nothing to see here.\n";
        // The real version stands at the very end, so it is found only if the long run of digits
        // neither stops the parsing nor hides what follows.
        page += "- PelkoConverter-1.6.0.zip\n";
        fixture.server.setResponse(primaryReadme, answer(200, page));

        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longestGap = 0;
        QTimer beat;
        // Each tick measures the time since the previous one. The timer is due every 5 ms, so if
        // the main thread were blocked for 1200 ms, the next tick would record a gap of about
        // 1200.
        QObject::connect(&beat, &QTimer::timeout, &beat, [&] {
            longestGap = std::max(longestGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        clock.start();
        beat.start(5);
        fixture.manager.checkForUpdates(false);
        QVERIFY(QTest::qWaitFor([&] { return !fixture.manager.isChecking(); }, 30000));
        beat.stop();
        QCOMPARE(fixture.manager.state().update.version, QStringLiteral("1.6.0"));
        // The limit is one second without a tick; on failure the longest gap in milliseconds is
        // printed.
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
    }

    // At start: an installer waiting for this start hears it, what killed updates left in
    // the temporary folder goes (a kept package stays), and the silent check begins.
    void startSaysItIsUpAndCleansUp()
    {
        QTemporaryDir temporary;
        const QDir folder(temporary.path());
        // The folder has contents several levels deep, so removing it takes a recursive delete.
        QVERIFY(folder.mkpath(QStringLiteral("pelkoconverter_update_A/Pelko Converter.app/bin")));
        QFile part(folder.filePath(QStringLiteral("pelkoconverter_download_x1Y2z3")));
        QFile kept(folder.filePath(QStringLiteral("pelkoconverter_update_B.zip")));
        QFile other(folder.filePath(QStringLiteral("other.txt")));
        QVERIFY(part.open(QIODevice::WriteOnly) && kept.open(QIODevice::WriteOnly) &&
                other.open(QIODevice::WriteOnly));
        // The link made below carries the name prefix of an update folder but leads outside the
        // temporary folder. The cleanup must not follow it: the checks below expect the link to
        // remain and the folder called inside to survive.
        QTemporaryDir elsewhere;
        QVERIFY(QDir(elsewhere.path()).mkpath(QStringLiteral("inside")));
        QVERIFY(QFile::link(elsewhere.path(),
                            folder.filePath(QStringLiteral("pelkoconverter_update_L"))));
        // The write end is handed over through the environment variable, which must be set before
        // applicationStarted. From then on the manager closes that end, so the test closes just
        // the read end.
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        qputenv("PELKO_UPDATE_READY_FD", QByteArray::number(ready[1]));

        // The report path names a file that does not exist, so the start has no failure to show
        // and goes on to the check.
        Fixture fixture(QStringLiteral("1.5.1"), {}, temporary.path(),
                        temporary.filePath(QStringLiteral("no-report")));
        fixture.server.setResponse(primaryReadme, answer(200, "# Notes"));
        fixture.manager.applicationStarted();

        // The variable is removed once used, so a process started later does not inherit a
        // descriptor number that has lost its meaning.
        QVERIFY(!qEnvironmentVariableIsSet("PELKO_UPDATE_READY_FD"));
        char said[2] = {};
        // Two bytes are asked for and one arrives, so the signal is exactly one byte. The second
        // read gives 0 because the write end is closed; if it were still open, that read would
        // block.
        QCOMPARE(::read(ready[0], said, 2), 1);
        // Its end is closed: nothing more comes.
        QCOMPARE(::read(ready[0], said, 2), 0);
        ::close(ready[0]);
        // The list is sorted by name, QDir's default. The unfinished download and the update
        // folder are gone, while the unrelated file, the kept package and the link remain.
        QCOMPARE(
            folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            (QStringList{"other.txt", "pelkoconverter_update_B.zip", "pelkoconverter_update_L"}));
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{"inside"});
        QVERIFY(fixture.manager.isChecking());
        QVERIFY(fixture.waitForCheck());
        QCOMPARE(fixture.server.requestedPaths(), QList<QByteArray>{primaryReadme});
    }

    // The installer left the reason of a failed update: the start shows it instead of
    // checking, once.
    void startShowsWhyTheLastUpdateFailed()
    {
        QTemporaryDir temporary;
        const QString report = temporary.filePath(QStringLiteral("state/update-failure.txt"));
        QVERIFY(QDir().mkpath(temporary.filePath(QStringLiteral("state"))));
        QFile file(report);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Auto-update failed: There is not enough free disk space for the update.");
        // Closing flushes the text to disk before the manager reads it.
        file.close();
        Fixture fixture(QStringLiteral("1.5.1"), {}, temporary.path(), report);

        fixture.manager.applicationStarted();
        QCOMPARE(fixture.manager.state(),
                 UpdateState::failed(QStringLiteral(
                     "Auto-update failed: There is not enough free disk space for the update.")));
        // The panel opens although the user asked for nothing, and the report is deleted, so the
        // next start finds none and does not repeat the message.
        QCOMPARE(fixture.shown.count(), 1);
        QVERIFY(!fixture.manager.isChecking());
        QVERIFY(!QFile::exists(report));
        // Gives a check that was merely queued the time to reach the server, so the empty request
        // list means that none was started.
        QTest::qWait(100);
        QVERIFY(fixture.server.requests().isEmpty());
    }

    void nothingListeningShowsTheLastNetworkError()
    {
        // Listening lets the system pick a free port; closing it again leaves an address where
        // connections are refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString dead = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
        closed.close();
        UpdateServices services;
        services.sites = {QUrl(dead), QUrl(dead)};
        UpdateManager manager(services);

        manager.checkForUpdates(true);
        QVERIFY(QTest::qWaitFor([&] { return !manager.isChecking(); }, 20000));
        QCOMPARE(manager.state(), UpdateState::failed(QStringLiteral("Connection refused")));
    }

    void secondCallWhileCheckingHasNoEffect()
    {
        Fixture fixture;
        fixture.server.setResponse(primaryReadme, answer(200, "# Notes"));
        fixture.manager.checkForUpdates(true);

        // Repeated calls are tried at two moments, directly after the first and once the request
        // has reached the server. Neither adds a state, a request or another opening of the panel,
        // and the silent call does not turn the manual check into a silent one.
        fixture.manager.checkForUpdates(true);
        fixture.manager.checkForUpdates(false);
        QVERIFY(QTest::qWaitFor([&] { return !fixture.server.requests().isEmpty(); }));
        fixture.manager.checkForUpdates(true);
        QCOMPARE(fixture.states, QList<UpdateState>{UpdateState::checking()});
        QCOMPARE(fixture.shown.count(), 1);

        QVERIFY(fixture.waitForCheck());
        QCOMPARE(fixture.server.requestedPaths(), QList<QByteArray>{primaryReadme});
        QCOMPARE(fixture.states,
                 (QList<UpdateState>{UpdateState::checking(), UpdateState::upToDate()}));
        QCOMPARE(fixture.shown.count(), 2);
    }

    void fastManualCheckShowsCheckingForHalfASecond()
    {
        Fixture fixture;
        fixture.server.setResponse(primaryReadme, answer(200, "# Notes"));
        QElapsedTimer clock;
        // Stays -1 if no outcome is ever signalled, so the comparison at the end fails in that
        // case as well.
        qint64 outcomeAfter = -1;
        QObject::connect(&fixture.manager, &UpdateManager::stateChanged, &fixture.manager, [&] {
            if (fixture.manager.state().kind != UpdateState::Case::checking)
                outcomeAfter = clock.elapsed();
        });

        // The clock starts before the call, so the measured time spans the whole period in which
        // checking is shown.
        clock.start();
        fixture.manager.checkForUpdates(true);
        QVERIFY(QTest::qWaitFor([&] { return !fixture.server.requests().isEmpty(); }));
        // The response was set before the check began, so the wait comes from the manager and not
        // from a slow server.
        QCOMPARE(fixture.manager.state(), UpdateState::checking());
        QVERIFY(fixture.waitForCheck());
        QCOMPARE(fixture.manager.state(), UpdateState::upToDate());
        QVERIFY2(outcomeAfter >= 500, qPrintable(QString::number(outcomeAfter)));
    }

    void requestsCarryTheUserAgentAndNoCookies()
    {
        // An unknown running version is reported as 1.5.1.
        Fixture fixture{QString()};
        // The 404 sends the check on to the mirror, which gives a second request that could return
        // the cookie. Its path is /, so the cookie would apply to the mirror's path too, and its
        // absence there means that cookies are not kept.
        fixture.server.setResponse(
            primaryReadme, {.status = 404, .body = {}, .headers = {"Set-Cookie: s=1; Path=/"}});
        fixture.server.setResponse(mirrorReadme, answer(200, "# Notes"));
        fixture.manager.checkForUpdates(false);
        QVERIFY(fixture.waitForCheck());

        // The machine name is read at run time because the agent string depends on it; on x86_64
        // it contains X11; Linux x86_64.
        utsname names{};
        QCOMPARE(uname(&names), 0);
        const QByteArray agent = "Mozilla/5.0 (X11; Linux " + QByteArray(names.machine) +
                                 ") AppleWebKit/605.1.15 (KHTML, like Gecko) PelkoConverter/1.5.1";
        const QList<LocalHttpServer::Request> &requests = fixture.server.requests();
        QCOMPARE(requests.size(), 2);
        for (const LocalHttpServer::Request &request : requests)
            QCOMPARE(request.headers.value("user-agent"), agent);
        QVERIFY(!requests[1].headers.contains("cookie"));
    }

    // Sets the state directly, with no check or server response. The version is stored under the
    // same key that makes an automatic check pass over it.
    void skipVersionStoresItAndReturnsToIdle()
    {
        Fixture fixture;
        fixture.manager.setState(UpdateState::available({QStringLiteral("1.6.0"), {}}));
        fixture.manager.skipVersion(QStringLiteral("1.6.0"));
        QCOMPARE(
            fixture.preferences.values.value(QString::fromLatin1(UpdateManager::ignoredVersionKey)),
            QVariant(QStringLiteral("1.6.0")));
        QCOMPARE(fixture.manager.state(), UpdateState::idle());
        QCOMPARE(fixture.closed.count(), 1);
    }

    void dismissReturnsToIdle()
    {
        Fixture fixture;
        fixture.manager.setState(UpdateState::failed(QStringLiteral("x")));
        fixture.manager.dismiss();
        QCOMPARE(fixture.manager.state(), UpdateState::idle());
        QCOMPARE(fixture.closed.count(), 1);
        // Unlike skipping, dismissing stores nothing, so a later automatic check may offer the
        // same version again.
        QVERIFY(fixture.preferences.values.isEmpty());
    }

    // Only an address on the site goes to the browser; any other opens the site's
    // downloads folder instead.
    void openDownload_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        // The server's port is not known while the table is filled, so the row carries a
        // placeholder that openDownload replaces. An address under the mirror counts as being on
        // the site.
        QTest::newRow("on the site") << "%SITE%mirror/P-1.6.0.zip" << true;
        QTest::newRow("another host") << "https://pelko.example/downloads/P.zip" << false;
        QTest::newRow("local file") << "file:///usr/bin/env" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1/P.zip" << false;
    }
    void openDownload()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        Fixture fixture;
        const QUrl url(
            address.replace(QStringLiteral("%SITE%"), fixture.server.address().toString()));
        fixture.manager.setState(UpdateState::available({QStringLiteral("1.6.0"), url}));
        fixture.manager.openDownload();
        // For a refused address the fallback is the downloads folder of the first site. In both
        // cases the manager returns to idle and closes the panel once.
        QCOMPARE(fixture.opened,
                 QList<QUrl>{
                     opened ? url : fixture.server.address(QStringLiteral("primary/downloads/"))});
        QCOMPARE(fixture.manager.state(), UpdateState::idle());
        QCOMPARE(fixture.closed.count(), 1);
    }

    // Without an update on offer the call leaves everything as it was: no address is opened, the
    // state stays upToDate and the panel is not closed.
    void openDownloadWithoutAnUpdateDoesNothing()
    {
        Fixture fixture;
        fixture.manager.setState(UpdateState::upToDate());
        fixture.manager.openDownload();
        QVERIFY(fixture.opened.isEmpty());
        QCOMPARE(fixture.manager.state(), UpdateState::upToDate());
        QCOMPARE(fixture.closed.count(), 0);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file
// and not in a header.
PELKO_REGISTER_TEST(UpdateManagerTest)
#include "tst_updatemanager.moc"
