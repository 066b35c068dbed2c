/*
 * Checks the search for a newer version on two update sites, and the choice of what the user is
 * shown of its outcome. A local HTTP server plays both sites under different path prefixes and
 * records which paths were requested. The README of each site is asked first, then the folder
 * listing of each, and the search ends at the first document that could be read. Each search runs
 * as a coroutine with a thread pool and a cancel token, and its whole outcome is compared along
 * with the order of requests. The choice of the shown state is tested apart, without any network.
 */
#include "LocalHttpServer.h"
#include "TestRegistry.h"
#include "toolchain/ChildProcess.h"
#include "updates/UpdateCheck.h"

#include <QTest>
#include <QThreadPool>

#include <functional>

using namespace pelko;
using pelko::test::LocalHttpServer;

using Serve = std::function<void(LocalHttpServer &)>;
// These types serve as data columns, which QTest stores as QVariant values; without the
// declarations addColumn and QFETCH would not compile for them.
Q_DECLARE_METATYPE(Serve)
Q_DECLARE_METATYPE(UpdateLimits)
Q_DECLARE_METATYPE(UpdateCheck::Outcome)
Q_DECLARE_METATYPE(std::optional<UpdateState>)

namespace {

constexpr auto primaryReadme = "/primary/downloads/README.md";
constexpr auto mirrorReadme = "/mirror/downloads/README.md";
constexpr auto primaryFolder = "/primary/downloads/";
constexpr auto mirrorFolder = "/mirror/downloads/";
// The order is part of the expectation: both READMEs come before both folders, and the primary
// site before the mirror in each pair.
const QList<QByteArray> allFour{primaryReadme, mirrorReadme, primaryFolder, mirrorFolder};

LocalHttpServer::Response answer(int status, QByteArray body = {})
{
    return {.status = status, .body = std::move(body), .headers = {}};
}

// The table is captured by value, because the row's data function has long returned when ask()
// applies it to its server. Paths left out of the table keep the server's default answer.
Serve routes(QList<std::pair<const char *, LocalHttpServer::Response>> table)
{
    return [table](LocalHttpServer &server) {
        for (const auto &[path, response] : table)
            server.setResponse(path, response);
    };
}

UpdateCheck::Request requestTo(const LocalHttpServer &server, UpdateLimits limits = {})
{
    // One site address is given without a closing slash and one with it, yet the expected request
    // paths have the same form: /primary/downloads/ and /mirror/downloads/.
    return {.sites = {server.address(QStringLiteral("primary")),
                      server.address(QStringLiteral("mirror/"))},
            .limits = limits,
            .currentVersion = QStringLiteral("1.5.1"),
            .userAgent = "PelkoConverter/1.5.1"};
}

// Small enough that a stalled or oversized answer ends within a test run. The 4000 bytes are what
// the expected message calls 4 KB.
UpdateLimits shortLimits()
{
    UpdateLimits limits;
    limits.pageBytes = 4000;
    limits.requestTimeout = std::chrono::milliseconds(300);
    limits.resourceTimeout = std::chrono::milliseconds(1000);
    return limits;
}

UpdateCheck::Outcome found(const QString &version, const QUrl &address, QString lastError = {})
{
    return {.found = UpdateInfo{version, address},
            .documentRead = true,
            .lastError = std::move(lastError)};
}

} // namespace

class UpdateCheckTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The candidates in their order, until one document is read; an address that fails,
    // after a good status too, is passed over.
    void ask_data()
    {
        QTest::addColumn<Serve>("serve");
        QTest::addColumn<UpdateLimits>("limits");
        // An address path of "" stands for no version found.
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("addressPath");
        QTest::addColumn<bool>("documentRead");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QList<QByteArray>>("asked");

        const QByteArray newer = "# Pelko Converter\n- PelkoConverter-1.6.0.zip\n";
        // Names a version higher than the mirror's 1.6.0. If a broken answer were used after all,
        // the outcome would show 9.0.0 and the row would fail.
        const QByteArray partial = "# Pelko Converter\n- PelkoConverter-9.0.0.zip\n";
        // Combines a faulty primary answer with a good mirror README, so these rows show both that
        // the search goes on and which error text it keeps from the address passed over.
        const auto thenMirror = [](Serve first) -> Serve {
            return [first](LocalHttpServer &server) {
                first(server);
                server.setResponse(mirrorReadme, answer(200, "- PelkoConverter-1.6.0.zip\n"));
            };
        };
        const QString onMirror = QStringLiteral("/mirror/downloads/PelkoConverter-1.6.0.zip");

        QTest::newRow("the README names a newer version")
            << routes({{primaryReadme, answer(200, newer)}}) << UpdateLimits() << "1.6.0"
            << "/primary/downloads/PelkoConverter-1.6.0.zip" << true << ""
            << QList<QByteArray>{primaryReadme};
        // The primary README has no route here. The mirror's page names no version but counts as
        // read, so the folders are not asked and the result is "nothing newer" instead of a
        // failure.
        QTest::newRow("404, then a page without versions: stops at the second")
            << routes({{mirrorReadme, answer(200, "# Release notes\n")}}) << UpdateLimits() << ""
            << "" << true << "" << QList<QByteArray>{primaryReadme, mirrorReadme};
        // An HTTP error status is no reason worth keeping: lastError stays empty although none of
        // the four addresses could be read.
        QTest::newRow("all four answer 500: nothing read, no reason")
            << routes({{primaryReadme, answer(500)},
                       {mirrorReadme, answer(500)},
                       {primaryFolder, answer(500)},
                       {mirrorFolder, answer(500)}})
            << UpdateLimits() << ""
            << "" << false << "" << allFour;
        // The bytes ff and fe never occur in valid UTF-8, so the whole document is dropped, even
        // though a readable file name follows them. No reason is kept for this either.
        QTest::newRow("an undecodable document is passed over")
            << routes({{primaryReadme, answer(200, "\xff\xfe PelkoConverter-9.0.zip")},
                       {mirrorReadme, answer(200, newer)}})
            << UpdateLimits() << "1.6.0" << onMirror << true << ""
            << QList<QByteArray>{primaryReadme, mirrorReadme};
        // The answer announces 3000 bytes and then stops short. That is below the page limit of
        // 4000, so the timeout is what ends the request.
        QTest::newRow("stalls after its headers") << thenMirror([partial](LocalHttpServer &server) {
            server.setUnfinishedResponse(primaryReadme, partial, 3000);
        }) << shortLimits() << "1.6.0" << onMirror << true
                                                  << "The request timed out."
                                                  << QList<QByteArray>{primaryReadme, mirrorReadme};
        QTest::newRow("closes before its end") << thenMirror([partial](LocalHttpServer &server) {
            server.setTruncatedResponse(primaryReadme, partial, 3000);
        }) << shortLimits() << "1.6.0" << onMirror
                                               << true << "Connection closed"
                                               << QList<QByteArray>{primaryReadme, mirrorReadme};
        // The 5000 spaces alone exceed the limit of 4000 bytes. The version at the start of the
        // page must not be used, although it arrives before the limit is reached.
        QTest::newRow("longer than a page") << thenMirror([partial](LocalHttpServer &server) {
            server.setResponse(primaryReadme, answer(200, partial + QByteArray(5000, ' ')));
        }) << shortLimits() << "1.6.0" << onMirror
                                            << true << "The update page is larger than 4 KB."
                                            << QList<QByteArray>{primaryReadme, mirrorReadme};
        // The redirect leads back to the same server under another host name, and a page with
        // version 9.0.0 waits there. Following it would show in the version found and in the
        // recorded paths. The port is known only to the running server, so the expected text holds
        // %PORT% until ask() fills it in.
        QTest::newRow("redirected to another host")
            << thenMirror([partial](LocalHttpServer &server) {
                   server.setResponse(primaryReadme,
                                      {.status = 302,
                                       .body = {},
                                       .headers = {"Location: http://localhost:" +
                                                   QByteArray::number(server.address().port()) +
                                                   "/elsewhere/README.md"}});
                   server.setResponse("/elsewhere/README.md", answer(200, partial));
               })
            << shortLimits() << "1.6.0" << onMirror << true
            << "The update page was redirected to an address that is not allowed: "
               "http://localhost:%PORT%/elsewhere/README.md"
            << QList<QByteArray>{primaryReadme, mirrorReadme};
        // A timeout moves the search on to the next address instead of ending it, so all four are
        // asked and the reason is still there at the end.
        QTest::newRow("every address stalls") << Serve([](LocalHttpServer &server) {
            for (const char *path : {primaryReadme, mirrorReadme, primaryFolder, mirrorFolder})
                server.setUnfinishedResponse(path, "# Pelko Converter\n", 3000);
        }) << shortLimits() << ""
                                              << "" << false << "The request timed out." << allFour;
    }
    void ask()
    {
        QFETCH(Serve, serve);
        QFETCH(UpdateLimits, limits);
        QFETCH(QString, version);
        QFETCH(QString, addressPath);
        QFETCH(bool, documentRead);
        QFETCH(QString, lastError);
        QFETCH(QList<QByteArray>, asked);
        LocalHttpServer server;
        QVERIFY(server.isListening());
        serve(server);
        lastError.replace(QStringLiteral("%PORT%"), QString::number(server.address().port()));
        QThreadPool pool;

        const UpdateCheck::Outcome outcome = QCoro::waitFor(
            UpdateCheck::ask(requestTo(server, limits), &pool, std::make_shared<CancelToken>()));

        UpdateCheck::Outcome expected{
            .found = std::nullopt, .documentRead = documentRead, .lastError = lastError};
        // An empty version means that no result is expected. The path loses its leading slash
        // because the server's address() is given paths without one, as in requestTo.
        if (!version.isEmpty())
            expected.found = UpdateInfo{version, server.address(addressPath.mid(1))};
        QCOMPARE(outcome, expected);
        // The list of paths shows what the outcome cannot: that no address was asked twice, out of
        // order, or after a document had been read.
        QCOMPARE(server.requestedPaths(), asked);
    }

    // A stop ends the check at once with nothing read: the request under way is aborted and
    // no further address is asked.
    void stopEndsTheCheck_data()
    {
        QTest::addColumn<bool>("beforeItStarts");
        QTest::newRow("before the first request") << true;
        QTest::newRow("while a request waits for its page") << false;
    }
    void stopEndsTheCheck()
    {
        QFETCH(bool, beforeItStarts);
        LocalHttpServer server;
        server.setUnfinishedResponse(primaryReadme, "# Pelko Converter\n", 3000);
        // A search that went on after the stop would find version 1.6.0 here, so going on cannot
        // pass unnoticed.
        server.setResponse(mirrorReadme, answer(200, "- PelkoConverter-1.6.0.zip\n"));
        UpdateLimits limits;
        // Far longer than the waits below, so a timeout cannot be what ends the check.
        limits.requestTimeout = std::chrono::minutes(10);
        limits.resourceTimeout = std::chrono::minutes(10);
        QThreadPool pool;
        const auto stop = std::make_shared<CancelToken>();
        if (beforeItStarts)
            stop->stop();

        QCoro::Task<UpdateCheck::Outcome> asking =
            UpdateCheck::ask(requestTo(server, limits), &pool, stop);
        if (!beforeItStarts) {
            // Stopping only after the server has seen the request makes sure that there is one
            // under way to abort.
            QTRY_VERIFY(!server.requests().isEmpty());
            stop->stop();
        }
        QTRY_VERIFY(asking.isReady());
        // A stopped check equals a default outcome: nothing found, nothing read and no error text.
        // The task is already finished here, so waitFor only fetches its result.
        QCOMPARE(QCoro::waitFor(asking), UpdateCheck::Outcome());
        QCOMPARE(server.requestedPaths(),
                 beforeItStarts ? QList<QByteArray>{} : QList<QByteArray>{primaryReadme});
        // The aborted request must also close its connection, which the server notices a little
        // later, hence the retry.
        QTRY_COMPARE(server.openConnections(), 0);
    }

    // The rows follow two rules. A check the user asked for always gets an answer, even for a
    // version skipped earlier; an automatic one speaks up only for a newer version that was not
    // skipped, and otherwise yields no state at all.
    void shownState_data()
    {
        QTest::addColumn<UpdateCheck::Outcome>("outcome");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("skipped");
        QTest::addColumn<std::optional<UpdateState>>("shown");

        const QUrl address(QStringLiteral("https://pelko.app/downloads/PelkoConverter-1.6.0.zip"));
        const UpdateCheck::Outcome newer = found(QStringLiteral("1.6.0"), address);
        const UpdateState available = UpdateState::available({QStringLiteral("1.6.0"), address});
        const UpdateCheck::Outcome nothingNewer{
            .found = std::nullopt, .documentRead = true, .lastError = {}};
        const UpdateCheck::Outcome refused{
            .found = std::nullopt, .documentRead = false, .lastError = "Connection refused"};
        const UpdateCheck::Outcome unread{
            .found = std::nullopt, .documentRead = false, .lastError = {}};
        const std::optional<UpdateState> nothing;

        // The value is wrapped because row data must have the exact type of its column, which is
        // the optional and not the state itself.
        QTest::newRow("manual, newer") << newer << true << "" << std::optional(available);
        QTest::newRow("manual, the skipped version")
            << newer << true << "1.6.0" << std::optional(available);
        // A skip applies to exactly one version: having skipped 1.5.9 does not hide 1.6.0, as the
        // next row shows.
        QTest::newRow("automatic, newer") << newer << false << "" << std::optional(available);
        QTest::newRow("automatic, another version skipped")
            << newer << false << "1.5.9" << std::optional(available);
        QTest::newRow("automatic, the skipped version") << newer << false << "1.6.0" << nothing;
        // The reason of an address passed over does not count once a document was read.
        QTest::newRow("newer after a failed address")
            << found(QStringLiteral("1.6.0"), address, QStringLiteral("The request timed out."))
            << true << "" << std::optional(available);
        QTest::newRow("manual, nothing newer")
            << nothingNewer << true << "" << std::optional(UpdateState::upToDate());
        QTest::newRow("automatic, nothing newer") << nothingNewer << false << "" << nothing;
        QTest::newRow("manual, nothing read, a reason")
            << refused << true << ""
            << std::optional(UpdateState::failed(QStringLiteral("Connection refused")));
        // Without a recorded reason, as after four answers with status 500, the user still gets a
        // general message instead of an empty one.
        QTest::newRow("manual, nothing read, no reason")
            << unread << true << ""
            << std::optional(
                   UpdateState::failed(QStringLiteral("Could not connect to update server.")));
        QTest::newRow("automatic, nothing read") << refused << false << "" << nothing;
    }
    void shownState()
    {
        QFETCH(UpdateCheck::Outcome, outcome);
        QFETCH(bool, manual);
        QFETCH(QString, skipped);
        QFETCH(std::optional<UpdateState>, shown);
        QCOMPARE(UpdateCheck::shownState(outcome, manual, skipped), shown);
    }
};

PELKO_REGISTER_TEST(UpdateCheckTest)
#include "tst_updatecheck.moc"
