#include "LocalHttpServer.h"
#include "TestRegistry.h"
#include "UpdatePackages.h"
#include "state/AppState.h"
#include "updates/BundleSignature.h"
#include "updates/UpdateDownloadDelegate.h"
#include "updates/UpdateManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace pelko;
using pelko::test::LocalHttpServer;

namespace {

// A manager that runs from "<folder>/Pelko Converter.app/bin", with its temporary files,
// the hand-over and the quit recorded instead of done.
struct Fixture {
    LocalHttpServer server;
    QTemporaryDir temporary;
    QTemporaryDir installed;
    QList<QUrl> opened;
    QList<QStringList> started;
    int quits = 0;
    UpdateManager manager;
    QList<UpdateState> states;

    explicit Fixture(const QString &executableFolder = {})
        : manager(UpdateServices{
              .preferences = nullptr,
              .sites = {},
              .currentVersion = QStringLiteral("1.5.1"),
              .openInBrowser = [this](const QUrl &address) { opened.append(address); },
              .executableFolder = executableFolder.isEmpty() ? installed.filePath(QStringLiteral(
                                                                   "Pelko Converter.app/bin"))
                                                             : executableFolder,
              .temporaryFolder = temporary.path(),
              .publicKey = BundleSignature::builtInPublicKey(),
              .processId = 4242,
              .startDetached =
                  [this](const QString &program, const QStringList &arguments) {
                      started.append(QStringList{program} + arguments);
                      return true;
                  },
              .quit = [this] { ++quits; },
          })
    {
        QObject::connect(&manager, &UpdateManager::stateChanged, &manager,
                         [this] { states.append(manager.state()); });
    }

    void offer(const QString &path)
    {
        manager.setState(UpdateState::available({QStringLiteral("2.0.0"), server.address(path)}));
        states.clear();
    }

    [[nodiscard]] bool waitUntilSettled()
    {
        return QTest::qWaitFor(
            [this] { return manager.state().kind == UpdateState::Case::failed || quits > 0; },
            20000);
    }
};

QByteArray signedPackage(QByteArray *wrongByte = nullptr)
{
    QTemporaryDir work;
    const QString bundle = work.filePath(QStringLiteral("Pelko Converter.app"));
    QString error;
    if (!test::makeBundle(bundle, "2.0.0") ||
        !BundleSignature::sign(bundle, test::testSeed(), &error))
        return {};
    if (wrongByte) {
        QFile file(bundle + QStringLiteral("/share/pelko-converter/version"));
        if (!file.open(QIODevice::WriteOnly) || file.write(*wrongByte) < 0)
            return {};
    }
    const QString zip = work.filePath(QStringLiteral("p.zip"));
    QFile package(zip);
    return test::writeZip(zip, test::entriesOf(work.path(), {})) &&
                   package.open(QIODevice::ReadOnly)
               ? package.readAll()
               : QByteArray();
}

} // namespace

class UpdateDownloadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Served without an extension, the package is taken as a zip, unpacked and handed over.
    void packageWithoutExtensionIsAZip()
    {
        Fixture fixture;
        const QByteArray package = signedPackage();
        QVERIFY(!package.isEmpty());
        fixture.server.setResponse("/downloads/latest",
                                   {.status = 200, .body = package, .headers = {}});
        fixture.offer(QStringLiteral("downloads/latest"));

        fixture.manager.startAutoUpdate();
        QCOMPARE(fixture.manager.state(),
                 UpdateState::downloading(0, QStringLiteral("..."), QStringLiteral("0 B")));
        QVERIFY(fixture.manager.isDownloading());
        QVERIFY(fixture.waitUntilSettled());

        QCOMPARE(fixture.quits, 1);
        QCOMPARE(fixture.manager.state(), UpdateState::installing());
        QVERIFY(!fixture.manager.isDownloading());
        const QString size = QueueStore::byteCountLabel(package.size());
        QVERIFY(fixture.states.contains(UpdateState::downloading(1, size, size)));
        QCOMPARE(fixture.states.last(), UpdateState::installing());

        QCOMPARE(fixture.started.size(), 1);
        const QStringList &call = fixture.started.first();
        const QString packagePath = call.last();
        QVERIFY2(QRegularExpression(QStringLiteral("^pelkoconverter_update_[0-9A-F-]{36}\\.zip$"))
                     .match(QFileInfo(packagePath).fileName())
                     .hasMatch(),
                 qPrintable(packagePath));
        QCOMPARE(QFileInfo(packagePath).path(), fixture.temporary.path());
        QCOMPARE(call[3], call[5] + QStringLiteral("/Pelko Converter.app"));
        QCOMPARE(call[4], fixture.installed.filePath(QStringLiteral("Pelko Converter.app")));
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("tampered");
        QTest::addColumn<QString>("message");
        QTest::newRow("404") << 404 << false << "Download error: Server returned HTTP 404.";
        QTest::newRow("500") << 500 << false << "Download error: Server returned HTTP 500.";
        QTest::newRow("tampered")
            << 200 << true
            << "Auto-update failed: The signature of the downloaded application failed "
               "verification.";
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(bool, tampered);
        QFETCH(QString, message);
        Fixture fixture;
        QByteArray wrong = "6.6.6\n";
        fixture.server.setResponse(
            "/P-2.0.0.zip",
            {.status = status, .body = signedPackage(tampered ? &wrong : nullptr), .headers = {}});
        fixture.offer(QStringLiteral("P-2.0.0.zip"));

        fixture.manager.startAutoUpdate();
        QVERIFY(fixture.waitUntilSettled());
        QCOMPARE(fixture.manager.failureMessage(), message);
        QCOMPARE(fixture.quits, 0);
        QCOMPARE(fixture.started, QList<QStringList>{});
        QCOMPARE(test::treeOf(fixture.temporary.path()), QStringList{});
    }

    void unreachableServerShowsTheNetworkError()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl dead(QStringLiteral("http://127.0.0.1:%1/P.zip").arg(closed.serverPort()));
        closed.close();
        Fixture fixture;
        fixture.manager.startAutoUpdate({QStringLiteral("2.0.0"), dead});
        QVERIFY(fixture.waitUntilSettled());
        QCOMPARE(fixture.manager.state(),
                 UpdateState::failed(QStringLiteral("Download error: Connection refused")));
    }

    // Dismissing cancels without a word; progress already on its way stays unseen.
    void dismissDuringDownloadEndsIdle()
    {
        Fixture fixture;
        fixture.server.setUnfinishedResponse("/P.zip", QByteArray(5000, 'x'), 2'000'000);
        fixture.offer(QStringLiteral("P.zip"));
        fixture.manager.startAutoUpdate();
        QTRY_COMPARE(
            fixture.manager.state(),
            UpdateState::downloading(0.0025, QStringLiteral("2 MB"), QStringLiteral("5 KB")));
        auto *delegate = fixture.manager.findChild<UpdateDownloadDelegate *>();
        QVERIFY(delegate);
        // A report the download made just before the dismiss reaches the manager after it.
        delegate->didWriteData(6000, 2'000'000);
        fixture.manager.dismiss();

        QCOMPARE(fixture.manager.state(), UpdateState::idle());
        QVERIFY(!fixture.manager.isDownloading());
        QTest::qWait(200);
        QCOMPARE(fixture.manager.state(), UpdateState::idle());
        QCOMPARE(fixture.states.last(), UpdateState::idle());
        QVERIFY(!fixture.manager.findChild<UpdateDownloadDelegate *>());
        QCOMPARE(test::treeOf(fixture.temporary.path()), QStringList{});
    }

    void cancelDownloadLeavesTheState()
    {
        Fixture fixture;
        fixture.server.setUnfinishedResponse("/P.zip", QByteArray(10, 'x'), 1000);
        fixture.offer(QStringLiteral("P.zip"));
        fixture.manager.startAutoUpdate();
        QTRY_VERIFY(fixture.manager.state().progress > 0);
        const UpdateState downloading = fixture.manager.state();
        fixture.manager.cancelDownload();
        QVERIFY(!fixture.manager.isDownloading());
        QTest::qWait(200);
        QCOMPARE(fixture.manager.state(), downloading);
    }

    // The package manager updates its own copies: the package goes to the browser.
    void packageManagedCopyOpensTheBrowser()
    {
        Fixture fixture(QStringLiteral("/usr/bin"));
        fixture.offer(QStringLiteral("P-2.0.0.zip"));
        fixture.manager.startAutoUpdate();
        QCOMPARE(fixture.opened,
                 QList<QUrl>{fixture.server.address(QStringLiteral("P-2.0.0.zip"))});
        QCOMPARE(fixture.manager.state(), UpdateState::idle());
        QVERIFY(!fixture.manager.isDownloading());
        QVERIFY(fixture.server.requests().isEmpty());
    }

    void installTarget_data()
    {
        QTest::addColumn<QString>("executableFolder");
        QTest::addColumn<QString>("target");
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
