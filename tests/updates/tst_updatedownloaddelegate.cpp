/*
 * Drives UpdateDownloadDelegate against a local HTTP server and checks the outcome together with
 * what is left in the temporary folder. A row of download_data carries a callback that prepares
 * the server; download() runs it, asks for the address and then compares the paths the server saw,
 * the outcome and the folder. The other slots cover what needs its own setup: a short stall time,
 * the progress signal, a tiny disk and a stop halfway. The stop test holds the running task
 * itself, while the others wait through downloaded().
 */
#include "LocalHttpServer.h"
#include "TestRegistry.h"
#include "UpdatePackages.h"
#include "toolchain/ChildProcess.h"
#include "updates/UpdateDownloadDelegate.h"
#include "updates/UpdateFailures.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace pelko;
using pelko::test::LocalHttpServer;

using Serve = std::function<void(LocalHttpServer &)>;
Q_DECLARE_METATYPE(Serve)

namespace {

// The space after \x06 ends the escape: a hex digit there, even the letter a, would be read as
// part of the number.
const QByteArray package = "PK\x05\x06 a package, as far as the download can tell";

// The site is the server's root and its "site/" folder; "localhost" is the same machine
// but not the site's host.
UpdateDownloadDelegate::Request requestFor(const LocalHttpServer &server, const QUrl &address,
                                           const QString &temporaryFolder, UpdateLimits limits = {})
{
    return {.address = address,
            .userAgent = "PelkoConverter/1.5.1",
            .sites = {server.address(QStringLiteral("site/")), server.address()},
            .temporaryFolder = temporaryFolder,
            .limits = limits};
}

// Run to its end.
UpdateDownloadDelegate::Outcome downloaded(UpdateDownloadDelegate &delegate,
                                           UpdateDownloadDelegate::Request request)
{
    // The token stays in here, so a download run this way can't be stopped by its test; a test
    // that stops one has to call download() itself. waitFor runs an event loop until the coroutine
    // ends.
    return QCoro::waitFor(delegate.download(std::move(request), std::make_shared<CancelToken>()));
}

// Bytes that no layer on the way can squeeze.
QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, '\0');
    // Filled in units of four bytes: a size that is no multiple of 4 would keep up to three zero
    // bytes at its end. 1024 * 1024 gives 262144 units and no rest.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          bytes.size() / 4);
    return bytes;
}

Serve serving(const QByteArray &path, LocalHttpServer::Response response)
{
    // Copies of the path and the response go into the callback, because it runs in download(),
    // after the arguments given in download_data are gone.
    return [path, response](LocalHttpServer &server) { server.setResponse(path, response); };
}

LocalHttpServer::Response answer(int status, QByteArray body = {}, QList<QByteArray> headers = {})
{
    return {.status = status, .body = std::move(body), .headers = std::move(headers)};
}

} // namespace

// QTest runs a slot ending in _data first and then the slot of the same name once for each row.
class UpdateDownloadDelegateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each download ends in the package under its own name or in one reason, and nothing
    // of a failed one stays behind.
    void download_data()
    {
        QTest::addColumn<Serve>("serve");
        // Either a path below the server's root or a full address. The port is known only once the
        // server runs, so a full address holds %PORT% in its place, and so does an error that
        // quotes it.
        QTest::addColumn<QString>("address");
        QTest::addColumn<qint64>("limit");
        // Empty for a package, which then has this extension.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("extension");
        // The paths the server should have been asked for, in order; an empty list means that no
        // request may go out.
        QTest::addColumn<QList<QByteArray>>("asked");

        const qint64 limit = UpdateLimits().downloadBytes;
        QTest::newRow("a package")
            << serving("/P-2.0.0.zip", answer(200, package)) << "P-2.0.0.zip" << limit << ""
            << "zip" << QList<QByteArray>{"/P-2.0.0.zip"};
        QTest::newRow("an address without extension is a zip")
            << serving("/site/latest", answer(200, package)) << "site/latest" << limit << ""
            << "zip" << QList<QByteArray>{"/site/latest"};
        QTest::newRow("another extension is kept")
            << serving("/P-2.0.0.dmg", answer(200, package)) << "P-2.0.0.dmg" << limit << ""
            << "dmg" << QList<QByteArray>{"/P-2.0.0.dmg"};
        // Named after the address first asked for.
        QTest::newRow("a redirect inside the site is followed")
            << Serve([](LocalHttpServer &server) {
                   server.setResponse("/P-2.0.0.zip",
                                      answer(302, {}, {"Location: /mirror/package.bin"}));
                   server.setResponse("/mirror/package.bin", answer(200, package));
               })
            << "P-2.0.0.zip" << limit << ""
            << "zip" << QList<QByteArray>{"/P-2.0.0.zip", "/mirror/package.bin"};
        QTest::newRow("404") << serving("/P.zip", answer(404, "Not here")) << "P.zip" << limit
                             << "Server returned HTTP 404."
                             << "" << QList<QByteArray>{"/P.zip"};
        QTest::newRow("500") << serving("/P.zip", answer(500)) << "P.zip" << limit
                             << "Server returned HTTP 500."
                             << "" << QList<QByteArray>{"/P.zip"};
        QTest::newRow("redirected to another host")
            << Serve([](LocalHttpServer &server) {
                   // The second path would answer with a good package, so following the redirect
                   // would show up as a success. The asked column ends at /P.zip: the refusal has
                   // to come before the second request.
                   server.setResponse(
                       "/P.zip", answer(302, {},
                                        {"Location: http://localhost:" +
                                         QByteArray::number(server.address().port()) + "/P2.zip"}));
                   server.setResponse("/P2.zip", answer(200, package));
               })
            << "P.zip" << limit
            << "The download was redirected to an address that is not allowed: "
               "http://localhost:%PORT%/P2.zip"
            << "" << QList<QByteArray>{"/P.zip"};
        // The server would hand out the package under this path, so it is the check of the address
        // that has to fail the download, before a request is made.
        QTest::newRow("an address off the site is not asked for")
            << serving("/P.zip", answer(200, package)) << "http://localhost:%PORT%/P.zip" << limit
            << "The address http://localhost:%PORT%/P.zip is not on the update site."
            << "" << QList<QByteArray>{};
        // The response has no end of its own, so the limit has to set one. The message counts in
        // decimal units: 1'000'000 bytes are 1 MB.
        QTest::newRow("endless") << Serve([](LocalHttpServer &server) {
            server.setEndlessResponse("/P.zip");
        }) << "P.zip" << qint64(1'000'000)
                                 << "The update package is larger than 1 MB."
                                 << "" << QList<QByteArray>{"/P.zip"};
        // Just 10 bytes arrive, far below the limit of 1'000'000, so the refusal has to come from
        // the announced size. 3'000'000'000 is also more than a signed 32-bit integer holds.
        QTest::newRow("announced larger than the limit") << Serve([](LocalHttpServer &server) {
            server.setUnfinishedResponse("/P.zip", QByteArray(10, 'x'), 3'000'000'000);
        }) << "P.zip" << qint64(1'000'000) << "The update package is larger than 1 MB."
                                                         << "" << QList<QByteArray>{"/P.zip"};
        QTest::newRow("closed before its end") << Serve([](LocalHttpServer &server) {
            server.setTruncatedResponse("/P.zip", QByteArray(1000, 'x'), 5000);
        }) << "P.zip" << limit << "Connection closed"
                                               << "" << QList<QByteArray>{"/P.zip"};
    }
    void download()
    {
        QFETCH(Serve, serve);
        QFETCH(QString, address);
        QFETCH(qint64, limit);
        QFETCH(QString, error);
        QFETCH(QString, extension);
        QFETCH(QList<QByteArray>, asked);
        LocalHttpServer server;
        QTemporaryDir temporary;
        serve(server);
        const QString port = QString::number(server.address().port());
        address.replace(QStringLiteral("%PORT%"), port);
        error.replace(QStringLiteral("%PORT%"), port);
        UpdateLimits limits;
        limits.downloadBytes = limit;
        UpdateDownloadDelegate delegate;

        // A colon tells a full address from a path below the root. A new row with a colon in its
        // relative path would therefore be taken for a full address.
        const UpdateDownloadDelegate::Outcome outcome = downloaded(
            delegate,
            requestFor(server, address.contains(u':') ? QUrl(address) : server.address(address),
                       temporary.path(), limits));

        QCOMPARE(server.requestedPaths(), asked);
        if (!error.isEmpty()) {
            QCOMPARE(outcome.location, std::nullopt);
            QCOMPARE(outcome.error, std::optional(error));
            QCOMPARE(test::treeOf(temporary.path()), QStringList{});
            return;
        }
        QCOMPARE(outcome.error, std::nullopt);
        QVERIFY(outcome.location);
        // 36 characters are the length of a UUID without braces: 32 hex digits and 4 dashes.
        QVERIFY2(QRegularExpression(QStringLiteral("^pelkoconverter_update_[0-9A-F-]{36}\\.") +
                                    extension + u'$')
                     .match(QFileInfo(*outcome.location).fileName())
                     .hasMatch(),
                 qPrintable(*outcome.location));
        QCOMPARE(QFileInfo(*outcome.location).path(), temporary.path());
        QCOMPARE(test::readAll(*outcome.location), package);
        QCOMPARE(test::treeOf(temporary.path()),
                 QStringList{QFileInfo(*outcome.location).fileName()});
    }

    void stallIsATimeOut()
    {
        LocalHttpServer server;
        QTemporaryDir temporary;
        // 10 of 1000 bytes arrive and then nothing more, so the stall timeout has to end the
        // download; 300 ms keep the wait short.
        server.setUnfinishedResponse("/P.zip", QByteArray(10, 'x'), 1000);
        UpdateLimits limits;
        limits.downloadStallTimeout = std::chrono::milliseconds(300);
        UpdateDownloadDelegate delegate;
        const UpdateDownloadDelegate::Outcome outcome =
            downloaded(delegate, requestFor(server, server.address(QStringLiteral("P.zip")),
                                            temporary.path(), limits));
        QCOMPARE(outcome.error, std::optional(QStringLiteral("The request timed out.")));
        QCOMPARE(test::treeOf(temporary.path()), QStringList{});
    }

    // Told as the bytes arrive, up to the whole package.
    void progressIsToldAsItArrives()
    {
        LocalHttpServer server;
        QTemporaryDir temporary;
        const QByteArray body = noise(1024 * 1024);
        server.setResponse("/P.zip", answer(200, body));
        UpdateDownloadDelegate delegate;
        QSignalSpy progressed(&delegate, &UpdateDownloadDelegate::progressed);
        const UpdateDownloadDelegate::Outcome outcome =
            downloaded(delegate, requestFor(server, server.address(QStringLiteral("P.zip")),
                                            temporary.path()));
        QVERIFY(outcome.location);
        QVERIFY(!progressed.isEmpty());
        qint64 before = 0;
        // A report holds the fraction, the total and the bytes written so far: 262144 of 1048576
        // bytes would give 0.25. The count has to grow with each report, so a repeated one fails,
        // and so does a first one with 0 bytes.
        for (const QList<QVariant> &report : std::as_const(progressed)) {
            const qint64 written = report[2].toLongLong();
            QVERIFY(written > before);
            QCOMPARE(report[1].toLongLong(), body.size());
            QCOMPARE(report[0].toDouble(), double(written) / double(body.size()));
            before = written;
        }
        QCOMPARE(before, body.size());
    }

    // A full disk says so, not that the request timed out.
    void fullDiskIsSaidSo()
    {
        test::TinyDisk disk(64 * 1024);
        if (disk.path().isEmpty())
            QSKIP("no mount namespace for a small file system here (unshare -Urm)");
        LocalHttpServer server;
        // 300 KiB against a disk of 64 KiB: the write has to fail partway through the body.
        server.setResponse("/P.zip", answer(200, noise(300 * 1024)));
        UpdateDownloadDelegate delegate;
        const UpdateDownloadDelegate::Outcome outcome = downloaded(
            delegate, requestFor(server, server.address(QStringLiteral("P.zip")), disk.path()));
        QCOMPARE(outcome.error, std::optional(UpdateFailures::diskFull()));
        QCOMPARE(test::treeOf(disk.path()), QStringList{});
    }

    // A stop ends the download at once: what arrived is let go before the stop returns, the
    // connection closes, and the outcome holds neither a package nor an error.
    void stopRemovesWhatArrived()
    {
        LocalHttpServer server;
        QTemporaryDir temporary;
        server.setEndlessResponse("/P.zip");
        UpdateDownloadDelegate delegate;
        QSignalSpy progressed(&delegate, &UpdateDownloadDelegate::progressed);
        const auto stop = std::make_shared<CancelToken>();
        QCoro::Task<UpdateDownloadDelegate::Outcome> downloading = delegate.download(
            requestFor(server, server.address(QStringLiteral("P.zip")), temporary.path()), stop);
        // The stop should come when there is something to remove, so the test waits for a first
        // report; by then one file is open in the folder.
        QTRY_VERIFY(!progressed.isEmpty());
        QCOMPARE(test::openFilesIn(temporary.path()), 1);

        stop->stop();
        // No event loop runs between stop() and this check, so the file has to be closed inside
        // stop() itself. A clean-up put off to a later event would fail here.
        QCOMPARE(test::openFilesIn(temporary.path()), 0);
        const UpdateDownloadDelegate::Outcome outcome = QCoro::waitFor(downloading);
        QCOMPARE(outcome, UpdateDownloadDelegate::Outcome());
        QTRY_COMPARE(server.openConnections(), 0);
        QCOMPARE(test::treeOf(temporary.path()), QStringList{});
    }
};

// Q_OBJECT sits in a source file here, so moc's output is included below, after the class it
// completes.
PELKO_REGISTER_TEST(UpdateDownloadDelegateTest)
#include "tst_updatedownloaddelegate.moc"
