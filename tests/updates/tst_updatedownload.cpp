/*
 * Runs the update from the offered address to the hand-over to the installer, against a local HTTP
 * server and temporary folders. The fixture gives the manager callbacks that record the browser,
 * the installer start and the quit, so a test can count what would have happened to the real
 * program. A run downloads the package, unpacks and checks it, starts the installer and then
 * quits, which waits while conversions run. Tests break off at different points by failure,
 * dismissal or destruction of the manager, and then look for leftovers: files, connections,
 * started programs. Two smaller tests cover copies that do not install themselves.
 */
#include "HeldThreadPool.h"
#include "LocalHttpServer.h"
#include "TestRegistry.h"
#include "UpdatePackages.h"
#include "model/Labels.h"
#include "updates/BundleSignature.h"
#include "updates/UpdateFailures.h"
#include "updates/UpdateManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace pelko;
using pelko::test::LocalHttpServer;
using test::ZipEntry;

Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {

const QString installer = QStringLiteral(PELKO_INSTALLER);

// A manager that runs from "<folder>/Pelko Converter.app/bin" with the local server as its
// site, with its temporary files, the hand-over and the quit recorded instead of done.
struct Fixture {
    // The server and both folders are declared ahead of the manager because its construction below
    // already uses their addresses and paths; members are initialized in the order of their
    // declaration.
    LocalHttpServer server;
    QTemporaryDir temporary;
    QTemporaryDir installed;
    QList<QUrl> opened;
    QList<QStringList> started;
    int quits = 0;
    bool converting = false;
    // Gone when the program quits.
    std::unique_ptr<UpdateManager> owned;
    // Refers to the object held by owned, so it must not be used once a test has reset that
    // pointer to play the quit.
    UpdateManager &manager;
    QList<UpdateState> states;

    // Empty folder arguments stand for the fixture's own folders. The bundle path below
    // "installed" is only composed, not created, as the tests just compare it. The second site is
    // the server's root, which is why packages at paths such as /P.zip count as being on the site.
    explicit Fixture(const QString &executableFolder = {}, UpdateLimits limits = {},
                     const QString &temporaryFolder = {}, QByteArray key = test::testKey())
        : owned(std::make_unique<UpdateManager>(UpdateServices{
              .preferences = nullptr,
              .sites = {server.address(QStringLiteral("site/")), server.address()},
              .currentVersion = QStringLiteral("1.5.1"),
              .openInBrowser = [this](const QUrl &address) { opened.append(address); },
              .executableFolder = executableFolder.isEmpty() ? installed.filePath(QStringLiteral(
                                                                   "Pelko Converter.app/bin"))
                                                             : executableFolder,
              .temporaryFolder = temporaryFolder.isEmpty() ? temporary.path() : temporaryFolder,
              .publicKey = std::move(key),
              .processId = 4242,
              .startDetached =
                  [this](const QString &program, const QStringList &arguments) {
                      // The program is stored in front of its arguments, so index 0 of a recorded
                      // call is the installer. Returning true reports a successful start.
                      started.append(QStringList{program} + arguments);
                      return true;
                  },
              .quit = [this] { ++quits; },
              .conversionsRunning = [this] { return converting; },
              .limits = limits,
              .installer = installer,
              .restart = QStringLiteral("/restart"),
              .failureReport = QStringLiteral("/report"),
          }))
        , manager(*owned)
    {
        // Records every state in order, so that tests can also check states that were passed
        // through and which one came last.
        QObject::connect(&manager, &UpdateManager::stateChanged, &manager,
                         [this] { states.append(manager.state()); });
    }

    // Puts the manager where a finished check would leave it, with version 2.0.0 on offer, and
    // then clears the record so that it holds only what the update itself brings about.
    void offer(const QString &path)
    {
        manager.setState(UpdateState::available({QStringLiteral("2.0.0"), server.address(path)}));
        states.clear();
    }

    // A successful run has no final state of its own, as it stays at installing, so the recorded
    // quit marks its end. False means that neither a quit nor a failure came within 20 seconds.
    [[nodiscard]] bool waitUntilSettled()
    {
        return QTest::qWaitFor(
            [this] { return manager.state().kind == UpdateState::Case::failed || quits > 0; },
            20000);
    }
};

// Gives the bytes of a whole package, or an empty array when it could not be made. They are read
// before the temporary folder is removed on return. The edit callback can change the zip's
// entries, for instance to make them disagree with the signature.
QByteArray signedPackage(const QByteArray &version = "2.0.0",
                         const std::function<void(QList<ZipEntry> &)> &edit = {})
{
    QTemporaryDir work;
    const QString zip = work.filePath(QStringLiteral("p.zip"));
    return test::makePackage(zip, version, edit) ? test::readAll(zip) : QByteArray();
}

// A signed package whose bundle holds a large file, so that unpacking and checking it
// take a while.
QByteArray largeSignedPackage()
{
    QTemporaryDir work;
    const QString bundle = work.filePath(QStringLiteral("Pelko Converter.app"));
    const QString zip = work.filePath(QStringLiteral("p.zip"));
    // The order counts: the 96 MiB file is written before signing so that the manifest covers it,
    // and the entries are collected before writeZip creates the archive in the same folder, so the
    // archive does not hold itself.
    if (!test::makeBundle(bundle, "2.0.0") ||
        !test::writeFile(bundle + QStringLiteral("/share/pelko-converter/data"),
                         QByteArray(96 * 1024 * 1024, '\0')) ||
        !test::signBundle(bundle, QStringLiteral("2.0.0")) ||
        !test::writeZip(zip, test::entriesOf(work.path(), {})))
        return {};
    return test::readAll(zip);
}

// Signed, but by a manifest that names no version, as manifests once were.
void dropTheVersion(QList<ZipEntry> &entries)
{
    QByteArray manifest;
    for (ZipEntry &entry : entries) {
        if (entry.name.endsWith(QStringLiteral("/manifest"))) {
            entry.data.replace("version 2.0.0\n", "");
            manifest = entry.data;
        }
    }
    for (ZipEntry &entry : entries) {
        if (entry.name.endsWith(QStringLiteral("/manifest.sig")))
            entry.data = test::detachedSignature(manifest);
    }
}

QString downloadError(const QString &reason)
{
    return QStringLiteral("Download error: ") + reason;
}

} // namespace

class UpdateDownloadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An update ready while conversions run waits for them: the program quits (and the
    // installer replaces it) only once the batch has ended. The unpacking leaves Qt's
    // global pool to the window's painting.
    void installWaitsForRunningConversions()
    {
        Fixture fixture;
        const test::HeldThreadPool held;
        fixture.converting = true;
        fixture.server.setResponse("/downloads/p.zip",
                                   {.status = 200, .body = signedPackage(), .headers = {}});
        fixture.offer(QStringLiteral("downloads/p.zip"));
        fixture.manager.startAutoUpdate();
        // Failure and an early quit end the wait as well. The checks below then report the actual
        // problem at once instead of a timeout after 20 seconds.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return fixture.manager.waitingForConversions() ||
                       fixture.manager.state().kind == UpdateState::Case::failed ||
                       fixture.quits > 0;
            },
            20000));
        QCOMPARE(fixture.manager.failureMessage(), QString());
        QCOMPARE(fixture.quits, 0);
        // The installer has already been started at this point; only the quit is held back, and
        // the state says so through its argument.
        QCOMPARE(fixture.manager.state(), UpdateState::installing(true));
        QCOMPARE(fixture.started.size(), 1);

        fixture.converting = false;
        // The quit follows within this very call, without a return to the event loop, so the count
        // can be checked directly afterwards.
        fixture.manager.conversionsEnded();
        QCOMPARE(fixture.quits, 1);
        QCOMPARE(fixture.manager.state(), UpdateState::installing());
        // A later batch's end does not quit twice.
        fixture.manager.conversionsEnded();
        QCOMPARE(fixture.quits, 1);
    }

    // Served without an extension, the package is taken as a zip, checked and handed over
    // to the installer.
    void packageWithoutExtensionIsAZip()
    {
        Fixture fixture;
        const QByteArray package = signedPackage();
        QVERIFY(!package.isEmpty());
        fixture.server.setResponse("/downloads/latest",
                                   {.status = 200, .body = package, .headers = {}});
        fixture.offer(QStringLiteral("downloads/latest"));

        fixture.manager.startAutoUpdate();
        // Checked before the event loop runs again: the state changes inside startAutoUpdate, with
        // placeholders for the sizes until the server has answered.
        QCOMPARE(fixture.manager.state(),
                 UpdateState::downloading(0, QStringLiteral("..."), QStringLiteral("0 B")));
        QVERIFY(fixture.manager.isDownloading());
        QVERIFY(fixture.waitUntilSettled());

        QCOMPARE(fixture.manager.failureMessage(), QString());
        QCOMPARE(fixture.quits, 1);
        QCOMPARE(fixture.manager.state(), UpdateState::installing());
        QVERIFY(!fixture.manager.isDownloading());
        const QString size = Labels::byteCount(package.size());
        // The download has to report its full size before the state moves on, so the progress
        // shown reaches its end.
        QVERIFY(fixture.states.contains(UpdateState::downloading(1, size, size)));
        QCOMPARE(fixture.states.last(), UpdateState::installing());

        // Also guards the access to the first call below, since a failed comparison leaves the
        // test function.
        QCOMPARE(fixture.started.size(), 1);
        const QStringList &call = fixture.started.first();
        QCOMPARE(call.mid(0, 4), (QStringList{installer, "hand-over", "--pid", "4242"}));
        const QString packagePath = call[5];
        // The name is made up for each download: 36 characters of upper-case hex digits and
        // dashes, as in a UUID. It ends in .zip although the address had no extension.
        QVERIFY2(QRegularExpression(QStringLiteral("^pelkoconverter_update_[0-9A-F-]{36}\\.zip$"))
                     .match(QFileInfo(packagePath).fileName())
                     .hasMatch(),
                 qPrintable(packagePath));
        QCOMPARE(QFileInfo(packagePath).path(), fixture.temporary.path());
        // The target is the bundle that contains the running program's bin folder, and the call
        // passes both the new version and the running one.
        QCOMPARE(call.mid(6, 6),
                 (QStringList{"--target", fixture.installed.filePath("Pelko Converter.app"),
                              "--version", "2.0.0", "--running", "1.5.1"}));
        // The folder used for unpacking is gone, but the package stays, because the installer that
        // was just started still needs it.
        QCOMPARE(test::treeOf(fixture.temporary.path()),
                 QStringList{QFileInfo(packagePath).fileName()});
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<QString>("message");

        QTest::newRow("404") << 404 << QByteArray() << QList<QByteArray>{}
                             << downloadError("Server returned HTTP 404.");
        QTest::newRow("500") << 500 << QByteArray() << QList<QByteArray>{}
                             << downloadError("Server returned HTTP 500.");
        // The content is replaced in the finished list of entries while the manifest keeps the old
        // digest, so the download succeeds and the signature check is what fails.
        QTest::newRow("tampered") << 200
                                  << signedPackage("2.0.0",
                                                   [](QList<ZipEntry> &entries) {
                                                       for (ZipEntry &entry : entries) {
                                                           if (entry.name.endsWith(QStringLiteral(
                                                                   "pelko-converter/version")))
                                                               entry.data = "6.6.6\n";
                                                       }
                                                   })
                                  << QList<QByteArray>{}
                                  << UpdateFailures::autoUpdateFailed(
                                         UpdateFailures::signatureFailed());
        // The package is intact and correctly signed, but for 0.0.9, while offer() announces
        // 2.0.0. The signed version has to equal the offered one.
        QTest::newRow("an old release offered as a newer one")
            << 200 << signedPackage("0.0.9") << QList<QByteArray>{}
            << UpdateFailures::autoUpdateFailed(UpdateFailures::otherVersion("0.0.9", "2.0.0"));
        QTest::newRow("a manifest without a version")
            << 200 << signedPackage("2.0.0", dropTheVersion) << QList<QByteArray>{}
            << UpdateFailures::autoUpdateFailed(UpdateFailures::unsignedVersion());
        // The bundle itself would pass every check. A single entry with an absolute path is enough
        // to refuse the whole archive.
        QTest::newRow("an entry outside, beside a good bundle")
            << 200
            << signedPackage("2.0.0",
                             [](QList<ZipEntry> &entries) {
                                 entries.prepend({QStringLiteral("/tmp/escaped"),
                                                  ZipEntry::Kind::file, "x", false, 0});
                             })
            << QList<QByteArray>{}
            << UpdateFailures::autoUpdateFailed(
                   "The downloaded archive holds an entry outside its folder: /tmp/escaped.");
        // "localhost" is the same machine but not the site's host.
        QTest::newRow("redirected to another host")
            << 302 << QByteArray() << QList<QByteArray>{"Location: http://localhost:%PORT%/P2.zip"}
            << downloadError("The download was redirected to an address that is not allowed: "
                             "http://localhost:%PORT%/P2.zip");
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(QString, message);
        Fixture fixture;
        const QByteArray port = QByteArray::number(fixture.server.address().port());
        // The server picks its port when the test runs, after the rows were made, so the
        // placeholder is replaced in the headers and in the expected message alike.
        for (QByteArray &header : headers)
            header.replace("%PORT%", port);
        message.replace(QStringLiteral("%PORT%"), QString::fromLatin1(port));
        fixture.server.setResponse("/P-2.0.0.zip",
                                   {.status = status, .body = body, .headers = headers});
        // A good package waits at the redirect's target. If the redirect were followed, the update
        // would succeed and the checks below would fail.
        fixture.server.setResponse("/P2.zip",
                                   {.status = 200, .body = signedPackage(), .headers = {}});
        fixture.offer(QStringLiteral("P-2.0.0.zip"));

        fixture.manager.startAutoUpdate();
        QVERIFY(fixture.waitUntilSettled());
        QCOMPARE(fixture.manager.failureMessage(), message);
        QCOMPARE(fixture.quits, 0);
        // Whatever the reason, a failed update starts no installer, does not quit, asks for no
        // second address and leaves neither package nor unpack folder behind.
        QCOMPARE(fixture.started, QList<QStringList>{});
        QCOMPARE(fixture.server.requestedPaths(), QList<QByteArray>{"/P-2.0.0.zip"});
        QCOMPARE(test::treeOf(fixture.temporary.path()), QStringList{});
    }

    // A page names any address; only the site's are downloaded. None of these is asked
    // for, and a local file is not read.
    void addressesOffTheSite_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("a local file") << "file://%PACKAGE%";
        QTest::newRow("a data address")
            << "data:application/zip;base64,UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==";
        QTest::newRow("another host") << "http://other.invalid/PelkoConverter-2.0.0.zip";
        // Scheme, host and port must all be those of the site: this row differs only in the port
        // and the next one in the scheme. The last row matches in all three and is refused for its
        // user name alone.
        QTest::newRow("another port") << "http://127.0.0.1:9/PelkoConverter-2.0.0.zip";
        QTest::newRow("https where the site is http") << "https://127.0.0.1:%PORT%/P.zip";
        QTest::newRow("a user name") << "http://user@127.0.0.1:%PORT%/P.zip";
    }
    void addressesOffTheSite()
    {
        QFETCH(QString, address);
        Fixture fixture;
        QTemporaryDir elsewhere;
        const QString local = elsewhere.filePath(QStringLiteral("PelkoConverter-2.0.0.zip"));
        QVERIFY(test::writeFile(local, signedPackage()));
        address.replace(QStringLiteral("%PACKAGE%"), local);
        address.replace(QStringLiteral("%PORT%"), QString::number(fixture.server.address().port()));
        const QUrl url(address);

        fixture.manager.startAutoUpdate({QStringLiteral("2.0.0"), url});
        // No waiting is needed, because the address is judged inside startAutoUpdate, before any
        // request is made.
        QCOMPARE(fixture.manager.state(),
                 UpdateState::failed(
                     downloadError(QStringLiteral("The address %1 is not on the update site.")
                                       .arg(url.toDisplayString()))));
        // Gives a request that was sent in spite of the refusal time to reach the server.
        QTest::qWait(100);
        QCOMPARE(fixture.quits, 0);
        QVERIFY(fixture.server.requests().isEmpty());
        QCOMPARE(test::treeOf(fixture.temporary.path()), QStringList{});
    }

    void unreachableServerShowsTheNetworkError()
    {
        QTcpServer closed;
        // Listening for a moment makes the system pick a free port. Once it is closed again
        // nothing answers there, so the connection is refused at once.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        Fixture fixture;
        // The fixture's own manager has the local server as its site, which would make the closed
        // port an address off the site. This second manager has that port as its site and borrows
        // only the folders.
        UpdateManager manager(UpdateServices{
            .preferences = nullptr,
            .sites = {QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), {}},
            .currentVersion = QStringLiteral("1.5.1"),
            .openInBrowser = {},
            .executableFolder = fixture.installed.path(),
            .temporaryFolder = fixture.temporary.path(),
            .publicKey = test::testKey(),
        });
        manager.startAutoUpdate(
            {QStringLiteral("2.0.0"), QUrl(QStringLiteral("http://127.0.0.1:%1/P.zip").arg(port))});
        QTRY_VERIFY_WITH_TIMEOUT(manager.state().kind == UpdateState::Case::failed, 20000);
        QCOMPARE(manager.state(), UpdateState::failed(downloadError("Connection refused")));
    }

    // Dismissing cancels without a word, and nothing of the download comes after it: no
    // progress, no file, no connection.
    void dismissDuringDownloadEndsIdle()
    {
        Fixture fixture;
        fixture.server.setUnfinishedResponse("/P.zip", QByteArray(5000, 'x'), 2'000'000);
        fixture.offer(QStringLiteral("P.zip"));
        fixture.manager.startAutoUpdate();
        // 5000 of the announced 2,000,000 bytes have arrived, which is 0.0025 of the whole. The
        // rest never comes, so the download is still open when it is dismissed.
        QTRY_COMPARE(
            fixture.manager.state(),
            UpdateState::downloading(0.0025, QStringLiteral("2 MB"), QStringLiteral("5 KB")));
        fixture.manager.dismiss();

        // State and folder are checked before the event loop runs again, so dismiss() itself has
        // to do the cleaning up. The wait further down would bring out signals that arrive late.
        QCOMPARE(fixture.manager.state(), UpdateState::idle());
        QVERIFY(!fixture.manager.isDownloading());
        QCOMPARE(test::treeOf(fixture.temporary.path()), QStringList{});
        QTRY_COMPARE(fixture.server.openConnections(), 0);
        QTest::qWait(200);
        QCOMPARE(fixture.manager.state(), UpdateState::idle());
        QCOMPARE(fixture.states.last(), UpdateState::idle());
    }

    // Quitting during the download ends it as the manager goes: what arrived is let go at
    // once, the connection closes, and nothing follows.
    void quitDuringDownloadEndsIt()
    {
        Fixture fixture;
        fixture.server.setEndlessResponse("/P.zip");
        fixture.offer(QStringLiteral("P.zip"));
        fixture.manager.startAutoUpdate();
        // Waits until data has really arrived, so that there is an open file for the quit to let
        // go of.
        QTRY_VERIFY(fixture.manager.state().receivedBytes != u"0 B");
        QCOMPARE(test::openFilesIn(fixture.temporary.path()), 1);

        // Destroying the manager plays the program's quit. From here on the fixture's manager
        // reference is invalid and only the recorded values and folders are looked at.
        fixture.owned.reset();
        QCOMPARE(test::openFilesIn(fixture.temporary.path()), 0);
        QCOMPARE(test::treeOf(fixture.temporary.path()), QStringList{});
        QTRY_COMPARE(fixture.server.openConnections(), 0);
        QTest::qWait(100);
        QCOMPARE(test::treeOf(fixture.temporary.path()), QStringList{});
        QCOMPARE(fixture.started, QList<QStringList>{});
        QCOMPARE(fixture.quits, 0);
    }

    // Quitting while the package is unpacked and checked ends that work at once instead of
    // waiting for it: nothing is handed over, and neither the unpack folder nor the
    // package stays behind.
    void quitDuringInstallEndsIt()
    {
        Fixture fixture;
        const QByteArray package = largeSignedPackage();
        QVERIFY(!package.isEmpty());
        fixture.server.setResponse("/P.zip", {.status = 200, .body = package, .headers = {}});
        fixture.offer(QStringLiteral("P.zip"));
        fixture.manager.startAutoUpdate();
        const QDir temporary(fixture.temporary.path());
        // Package and unpack folder share the same name prefix, so the filter for folders is what
        // tells that unpacking has begun. The large package keeps that work going long enough for
        // the quit to fall into it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !temporary.entryList({QStringLiteral("pelkoconverter_update_*")}, QDir::Dirs)
                            .isEmpty() ||
                       fixture.quits > 0 || !fixture.manager.failureMessage().isEmpty();
            },
            20000));
        QCOMPARE(fixture.manager.state(), UpdateState::installing());

        fixture.owned.reset();
        // The folder is empty as soon as the destructor returns, so the manager must have ended
        // its background work and removed its files by then. The checks after the pause look for a
        // hand-over that comes late.
        QCOMPARE(test::treeOf(fixture.temporary.path()), QStringList{});
        QCOMPARE(fixture.started, QList<QStringList>{});
        QTest::qWait(100);
        QCOMPARE(fixture.started, QList<QStringList>{});
        QCOMPARE(fixture.quits, 0);
        QCOMPARE(test::treeOf(fixture.temporary.path()), QStringList{});
    }

    void cancelDownloadLeavesTheState()
    {
        Fixture fixture;
        fixture.server.setUnfinishedResponse("/P.zip", QByteArray(10, 'x'), 1000);
        fixture.offer(QStringLiteral("P.zip"));
        fixture.manager.startAutoUpdate();
        // Progress above zero, here 10 of 1000 bytes, shows that the download is truly running
        // before it is cancelled.
        QTRY_VERIFY(fixture.manager.state().progress > 0);
        const UpdateState downloading = fixture.manager.state();
        fixture.manager.cancelDownload();
        QVERIFY(!fixture.manager.isDownloading());
        QTest::qWait(200);
        // In contrast to dismiss(), which goes back to idle, cancelling ends the transfer and
        // leaves the last progress in place; setting another state is left to the caller.
        QCOMPARE(fixture.manager.state(), downloading);
    }

    // The package manager updates its own copies, and a copy without a key (or with the
    // public test key) cannot check an update: their update goes to the browser.
    void copiesThatInstallNothingOpenTheBrowser_data()
    {
        QTest::addColumn<QString>("executableFolder");
        QTest::addColumn<QByteArray>("key");
        // This copy has a usable key, so its folder alone decides. The next row is the reverse: an
        // ordinary bundle folder without a key.
        QTest::newRow("the package manager's") << "/usr/bin" << test::testKey();
        QTest::newRow("built without a key") << "" << QByteArray();
    }
    void copiesThatInstallNothingOpenTheBrowser()
    {
        QFETCH(QString, executableFolder);
        QFETCH(QByteArray, key);
        // The row without a key can show the browser path only in a build that has no key of its
        // own, so it is skipped elsewhere.
        if (key.isEmpty() && !BundleSignature::builtInPublicKey().isEmpty())
            QSKIP("this build has a release key");
        Fixture fixture(executableFolder, {}, {}, key);
        fixture.offer(QStringLiteral("P-2.0.0.zip"));
        fixture.manager.startAutoUpdate();
        // The address opened is the package's own, the state goes straight back to idle, and the
        // manager requests nothing from the server itself.
        QCOMPARE(fixture.opened,
                 QList<QUrl>{fixture.server.address(QStringLiteral("P-2.0.0.zip"))});
        QCOMPARE(fixture.manager.state(), UpdateState::idle());
        QVERIFY(!fixture.manager.isDownloading());
        QVERIFY(fixture.server.requests().isEmpty());
        QVERIFY(!fixture.manager.installsUpdates());
    }

    void installTarget_data()
    {
        QTest::addColumn<QString>("executableFolder");
        QTest::addColumn<QString>("target");
        // A program in the bin folder of an .app bundle is replaced where it is, so the target is
        // the folder above bin. A program outside such a bundle has nothing to replace and gets
        // the path under /opt.
        QTest::newRow("in a bundle") << "/home/u/Pelko Converter.app/bin"
                                     << "/home/u/Pelko Converter.app";
        QTest::newRow("a build folder") << "/home/u/build/src/app"
                                        << "/opt/Pelko Converter.app";
    }
    void installTarget()
    {
        QFETCH(QString, executableFolder);
        QFETCH(QString, target);
        Fixture fixture(executableFolder);
        QCOMPARE(fixture.manager.installTarget(), target);
        QVERIFY(!fixture.manager.isInstalledByPackageManager());
    }
};

PELKO_REGISTER_TEST(UpdateDownloadTest)
#include "tst_updatedownload.moc"
