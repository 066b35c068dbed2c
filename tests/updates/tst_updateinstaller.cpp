/*
 * Checks the step from a downloaded package to an installed update. The tests of the application's
 * side call UpdateInstaller::installAndRelaunch with a startDetached that starts nothing, so they
 * can look at the outcome, the recorded command and the folders without an installer running.
 * Packages come from test::makePackage, and an Edit changes their entries where a test needs other
 * ones. swapAfterTheCheck goes the whole way instead: UpdateManager downloads, checks and starts
 * the installer program, files are swapped while it waits for a sleep process to end, and the copy
 * that runs afterwards writes down its version.
 */
#include "LocalHttpServer.h"
#include "TestRegistry.h"
#include "UpdatePackages.h"
#include "toolchain/ChildProcess.h"
#include "updates/BundleSignature.h"
#include "updates/UpdateFailures.h"
#include "updates/UpdateInstaller.h"
#include "updates/UpdateManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <functional>

using namespace pelko;
using test::ZipEntry;

using Edit = std::function<void(QList<ZipEntry> &)>;
Q_DECLARE_METATYPE(Edit)

namespace {

// Wraps a reason in the sentence the application itself uses, so expectations follow its wording.
// notFound() is compared without this wrapper.
QString failed(const QString &reason)
{
    return UpdateFailures::autoUpdateFailed(reason);
}

Edit moveInto(const QString &prefix, bool dropApp = false)
{
    // With the prefix P/ and dropApp, an entry Pelko Converter.app/bin/pelko-converter becomes
    // P/Pelko Converter/bin/pelko-converter, so no folder in the package is a bundle any more. The
    // prefix goes on first, so .app would be taken out of it as well.
    return [=](QList<ZipEntry> &entries) {
        for (ZipEntry &entry : entries) {
            entry.name.prepend(prefix);
            if (dropApp)
                entry.name.replace(QStringLiteral(".app"), QString());
        }
    };
}

// Puts a whole new bundle in place of the entries, signed with a random seed, so its signature is
// in order but belongs to a key other than test::testKey(). If the bundle can't be made or signed,
// the entries stay as they were; the package then passes the check and the row fails, so a broken
// setup is noticed.
Edit signedWithAnotherKey()
{
    return [](QList<ZipEntry> &entries) {
        QTemporaryDir work;
        const QString bundle = work.filePath(QStringLiteral("Pelko Converter.app"));
        QByteArray seed(32, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(seed.data()), 8);
        QString error;
        if (!test::makeBundle(bundle, "2.0.0") ||
            !BundleSignature::sign(bundle, seed, QStringLiteral("2.0.0"), &error))
            return;
        entries = test::entriesOf(work.path(), {});
    };
}

// The fixed values here come back word for word in the command that install() expects, so a change
// has to be made in both places. No installer runs in the tests that use this plan, so 4242 needs
// no process behind it.
UpdateInstaller::Plan planFor(const QString &package, const QString &temporaryFolder,
                              const QString &target, const QString &installer,
                              std::function<bool(const QString &, const QStringList &)> start)
{
    UpdateInstaller::Plan plan{.handOver = {},
                               .passKey = true,
                               .temporaryFolder = temporaryFolder,
                               .limits = {},
                               .startDetached = std::move(start)};
    plan.handOver.processId = 4242;
    plan.handOver.package = package;
    plan.handOver.target = target;
    plan.handOver.offeredVersion = QStringLiteral("2.0.0");
    plan.handOver.runningVersion = QStringLiteral("1.5.1");
    plan.handOver.report = QStringLiteral("/state/update-failure.txt");
    plan.handOver.restart = target + QStringLiteral("/bin/pelko-converter");
    plan.handOver.installer = installer;
    plan.handOver.publicKey = test::testKey();
    return plan;
}

// The step run to its end on a pool of its own.
UpdateInstaller::Outcome runToItsEnd(UpdateInstaller::Plan plan)
{
    QThreadPool pool;
    return QCoro::waitFor(UpdateInstaller::installAndRelaunch(std::move(plan), &pool,
                                                              std::make_shared<CancelToken>()));
}

} // namespace

class UpdateInstallerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The application's own check before it hands over: a bad package is reported at once
    // and removed with everything unpacked from it.
    void install_data()
    {
        QTest::addColumn<QByteArray>("signedVersion");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("packageName");
        // Empty when it is handed over.
        QTest::addColumn<QString>("failure");

        const QString notFound = UpdateFailures::notFound();
        QTest::newRow("signed") << QByteArray("2.0.0") << Edit() << "pelkoconverter_update_U.zip"
                                << "";
        // The name ends in .part, so the check can't merely look at the end of the name; p.ZIP in
        // the next row shows that case doesn't matter either.
        QTest::newRow("zip named inside the name")
            << QByteArray("2.0.0") << Edit() << "pelkoconverter_update_U.zip.part"
            << "";
        QTest::newRow("in a sub-folder")
            << QByteArray("2.0.0") << moveInto("release/v2/") << "p.ZIP"
            << "";
        QTest::newRow("no bundle inside")
            << QByteArray("2.0.0") << moveInto("P/", true) << "p.zip" << notFound;
        // This package and the next are made like the first row's and differ in name alone, so it
        // is the name that has to rule them out.
        QTest::newRow("a disk image") << QByteArray("2.0.0") << Edit() << "p.dmg" << notFound;
        QTest::newRow("another kind") << QByteArray("2.0.0") << Edit() << "p.tar.gz" << notFound;
        QTest::newRow("another key") << QByteArray("2.0.0") << signedWithAnotherKey() << "p.zip"
                                     << failed(UpdateFailures::signatureFailed());
        // The signature is good here, as 0.0.9 is signed with the right key. The version inside
        // also has to match the offer of 2.0.0, or a signed old release could pass as an update.
        QTest::newRow("an old release offered as a newer one")
            << QByteArray("0.0.9") << Edit() << "p.zip"
            << failed(UpdateFailures::otherVersion("0.0.9", "2.0.0"));
        QTest::newRow("an entry outside, beside a good bundle")
            << QByteArray("2.0.0") << Edit([](QList<ZipEntry> &entries) {
                   // The name climbs two folders above the one it is unpacked in. The bundle
                   // beside it is intact, so one such entry has to be enough to refuse the
                   // package.
                   entries.append(
                       {QStringLiteral("../../escaped"), ZipEntry::Kind::file, "x", false, 0});
               })
            << "p.zip"
            << failed("The downloaded archive holds an entry outside its folder: ../../escaped.");
    }
    void install()
    {
        QFETCH(QByteArray, signedVersion);
        QFETCH(Edit, edit);
        QFETCH(QString, packageName);
        QFETCH(QString, failure);
        QTemporaryDir temporary;
        QTemporaryDir installed;
        const QString target = installed.filePath(QStringLiteral("Pelko Converter.app"));
        QVERIFY(test::makeBundle(target, "1.5.1"));
        const QStringList installedTree = test::treeOf(installed.path());
        const QString package = temporary.filePath(packageName);
        QVERIFY(test::makePackage(package, signedVersion, edit));

        QList<QStringList> started;
        const UpdateInstaller::Outcome outcome =
            runToItsEnd(planFor(package, temporary.path(), target, QStringLiteral(PELKO_INSTALLER),
                                [&](const QString &program, const QStringList &arguments) {
                                    started.append(QStringList{program} + arguments);
                                    return true;
                                }));

        QCOMPARE(outcome.failure, failure);
        // In these rows either a failure or a hand-over has to happen, and not both; a stopped
        // step has neither, as stopEndsTheStep shows.
        QCOMPARE(outcome.handedOver, failure.isEmpty());
        // The installed copy is the installer's to replace, never the application's.
        QCOMPARE(test::treeOf(installed.path()), installedTree);
        if (!failure.isEmpty()) {
            QCOMPARE(started, QList<QStringList>{});
            QCOMPARE(test::treeOf(temporary.path()), QStringList{});
            return;
        }
        // Only the package is left: the installer unpacks it again where only it can write.
        QCOMPARE(test::treeOf(temporary.path()), QStringList{packageName});
        // The whole command is compared, order included, since these words are what the installer
        // has to parse. The key is raw bytes and travels as hex.
        QCOMPARE(started, (QList<QStringList>{
                              {QStringLiteral(PELKO_INSTALLER), "hand-over", "--pid", "4242",
                               "--package", package, "--target", target, "--version", "2.0.0",
                               "--running", "1.5.1", "--report", "/state/update-failure.txt",
                               "--restart", target + QStringLiteral("/bin/pelko-converter"),
                               "--public-key", QString::fromLatin1(test::testKey().toHex())}}));
    }

    void missingInstallerEndsInFailure()
    {
        QTemporaryDir temporary;
        const QString package = temporary.filePath(QStringLiteral("p.zip"));
        QVERIFY(test::makePackage(package, "2.0.0"));
        // Nothing creates this path in the fresh folder. The package is good and the start would
        // report success, so the missing program is what has to end the step.
        const QString missing = temporary.filePath(QStringLiteral("libexec/pelko-update-install"));
        const UpdateInstaller::Outcome outcome = runToItsEnd(
            planFor(package, temporary.path(), temporary.filePath(QStringLiteral("T.app")), missing,
                    [](const QString &, const QStringList &) { return true; }));
        QVERIFY(!outcome.handedOver);
        QCOMPARE(
            outcome.failure,
            failed(QStringLiteral("The installer %1 is missing.")
                       .arg(temporary.filePath(QStringLiteral("libexec/pelko-update-install")))));
        QCOMPARE(test::treeOf(temporary.path()), QStringList{});
    }

    // A quit stops the step at once, wherever it is: nothing is handed over, and the package
    // goes with the stop, before the work on the pool has even heard it.
    void stopEndsTheStep_data()
    {
        QTest::addColumn<bool>("beforeItStarts");
        QTest::newRow("before it starts") << true;
        QTest::newRow("while its work waits for the pool") << false;
    }
    void stopEndsTheStep()
    {
        QFETCH(bool, beforeItStarts);
        QTemporaryDir temporary;
        const QString package = temporary.filePath(QStringLiteral("p.zip"));
        QVERIFY(test::makePackage(package, "2.0.0"));
        QList<QStringList> started;
        const UpdateInstaller::Plan plan =
            planFor(package, temporary.path(), temporary.filePath(QStringLiteral("T.app")),
                    QStringLiteral(PELKO_INSTALLER),
                    [&](const QString &program, const QStringList &arguments) {
                        started.append(QStringList{program} + arguments);
                        return true;
                    });
        // The pool's one thread busy until the stop.
        QSemaphore held;
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        pool.start([&held] { held.acquire(); });
        const auto stop = std::make_shared<CancelToken>();
        if (beforeItStarts)
            stop->stop();

        QCoro::Task<UpdateInstaller::Outcome> installing =
            UpdateInstaller::installAndRelaunch(plan, &pool, stop);
        // For the row that stopped before the start this is a second stop(), which has to change
        // nothing.
        stop->stop();
        // Read while the pool's thread is still blocked, so the removal can't be the work of the
        // pool. The result is kept for later: a QVERIFY that fails here would return before
        // release(), and the pool's destructor would then wait forever for its thread.
        const bool goneWithTheStop = !QFile::exists(package);
        held.release();
        const UpdateInstaller::Outcome outcome = QCoro::waitFor(installing);
        // Work still on the pool could touch the folder, so the tree is compared only after it is
        // done.
        pool.waitForDone();

        QVERIFY(goneWithTheStop);
        QVERIFY(!outcome.handedOver);
        QCOMPARE(outcome.failure, QString());
        QCOMPARE(started, QList<QStringList>{});
        QCOMPARE(test::treeOf(temporary.path()), QStringList{});
    }

    // A folder ending in .app comes back unchanged, whatever the bundle is called; the one without
    // it gives the place under /opt. The test creates none of these folders.
    void target_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("target");
        QTest::newRow("a bundle") << "/home/u/Apps/Pelko Converter.app"
                                  << "/home/u/Apps/Pelko Converter.app";
        QTest::newRow("a renamed bundle") << "/home/u/Pelko 2.app"
                                          << "/home/u/Pelko 2.app";
        QTest::newRow("elsewhere") << "/home/u/build/src"
                                   << "/opt/Pelko Converter.app";
    }
    void target()
    {
        QFETCH(QString, folder);
        QFETCH(QString, target);
        QCOMPARE(UpdateInstaller::targetFor(folder), target);
    }

    // The bundle the application verified is no longer what gets installed: another
    // process of the same user edits what it can reach in the temporary folder (today's
    // unpack folder, and the package) after the check and before the install. An edited
    // file is refused; a set-user-id bit is never installed.
    void swapAfterTheCheck_data()
    {
        // The same change in two forms, for the two places the other process can reach: a shell
        // command for an unpacked bundle, with its folder in $bundle, and an Edit for the package.
        QTest::addColumn<QByteArray>("editUnpacked");
        QTest::addColumn<Edit>("editPackage");
        QTest::addColumn<QByteArray>("installed");
        // The start of the failure report, up to the words " The downloaded", where the last check
        // cuts it; empty when no report is expected.
        QTest::addColumn<QString>("report");

        QTest::newRow("an Exec line injected")
            << QByteArray("printf 'Exec=/bin/sh -c injected\\n' >> "
                          "\"$bundle/share/app.pelko.Converter.desktop\"")
            << Edit([](QList<ZipEntry> &entries) {
                   for (ZipEntry &entry : entries) {
                       if (entry.name.endsWith(QStringLiteral(".desktop")))
                           entry.data += "Exec=/bin/sh -c injected\n";
                   }
               })
            << QByteArray("1.5.1\n") << failed(UpdateFailures::signatureFailed());
        // A changed mode is not refused: 2.0.0 is installed without a report, and privilegedFiles
        // has to come back empty. 04755 is octal, the set-user-id bit on top of 0755.
        QTest::newRow("the program made set-user-id")
            << QByteArray("chmod 4755 \"$bundle/bin/pelko-converter\"")
            << Edit([](QList<ZipEntry> &entries) {
                   for (ZipEntry &entry : entries) {
                       if (entry.name.endsWith(QStringLiteral("bin/pelko-converter")))
                           entry.mode = 04755;
                   }
               })
            << QByteArray("2.0.0\n") << "";
    }
    void swapAfterTheCheck()
    {
        QFETCH(QByteArray, editUnpacked);
        QFETCH(Edit, editPackage);
        QFETCH(QByteArray, installed);
        QFETCH(QString, report);

        test::LocalHttpServer server;
        QTemporaryDir temporary;
        QTemporaryDir home;
        const QString target = home.filePath(QStringLiteral("Apps/Pelko Converter.app"));
        const QString started = home.filePath(QStringLiteral("started"));
        const QString reportFile = home.filePath(QStringLiteral("state/update-failure.txt"));
        QVERIFY(test::makeBundle(target, "1.5.1"));
        const QString served = home.filePath(QStringLiteral("served.zip"));
        const QString hostile = home.filePath(QStringLiteral("hostile.zip"));
        QVERIFY(test::makePackage(served, "2.0.0"));
        QVERIFY(test::makePackage(hostile, "2.0.0", editPackage));
        server.setResponse("/downloads/PelkoConverter-2.0.0.zip",
                           {.status = 200, .body = test::readAll(served), .headers = {}});
        // Child processes inherit the environment when they start, so this has to be set before
        // the update begins; the started copy writes its version into that file.
        qputenv("PELKO_TEST_STARTED", QFile::encodeName(started));

        // Plays the running application: its process id goes to the manager, and the installer
        // waits for it to end. As long as it lives, the test has time to change files.
        QProcess old;
        old.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(old.waitForStarted());
        int quits = 0;
        UpdateManager manager(UpdateServices{
            .preferences = nullptr,
            .sites = {server.address(), server.address()},
            .currentVersion = QStringLiteral("1.5.1"),
            .openInBrowser = {},
            .executableFolder = target + QStringLiteral("/bin"),
            .temporaryFolder = temporary.path(),
            .publicKey = test::testKey(),
            .processId = old.processId(),
            // As the copy's user: root's install step would take no test key.
            .startDetached =
                [](const QString &program, const QStringList &arguments) {
                    const QStringList command = test::asUser(QStringList{program} + arguments);
                    return QProcess::startDetached(command.first(), command.mid(1));
                },
            .quit = [&] { ++quits; },
            .limits = {},
            .installer = QStringLiteral(PELKO_INSTALLER),
            .restart = target + QStringLiteral("/bin/pelko-converter"),
            .failureReport = reportFile,
        });
        manager.startAutoUpdate(
            {QStringLiteral("2.0.0"),
             server.address(QStringLiteral("downloads/PelkoConverter-2.0.0.zip"))});
        QTRY_VERIFY_WITH_TIMEOUT(quits == 1 || manager.state().kind == UpdateState::Case::failed,
                                 20000);
        QCOMPARE(manager.failureMessage(), QString());

        // Verified and handed over; the installer waits for the application to end.
        QProcess intruder;
        // Paths go in as environment variables, so the script needs no quoting for what they
        // contain. The system's environment stays underneath, because the shell finds cp and chmod
        // through PATH.
        intruder.setProcessEnvironment([&] {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TMP"), temporary.path());
            environment.insert(QStringLiteral("HOSTILE"), hostile);
            return environment;
        }());
        // A pattern without a match stays in the loop as plain text, which [ -d ] skips in the
        // first one. The closing true makes the exit code 0 whether or not there was an unpacked
        // bundle, so the check of the code only shows that the shell ran to its end.
        intruder.start(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"),
                        QStringLiteral("for bundle in \"$TMP\"/pelkoconverter_update_*/*.app; do "
                                       "[ -d \"$bundle\" ] && %1; done; "
                                       "for package in \"$TMP\"/pelkoconverter_update_*.zip; do "
                                       "cp \"$HOSTILE\" \"$package\"; done; true")
                            .arg(QString::fromUtf8(editUnpacked))});
        QVERIFY(intruder.waitForFinished());
        QCOMPARE(intruder.exitCode(), 0);
        // Has to come after the script has finished, or the installer could read the package
        // before it is changed. waitForFinished also reaps the process; until then a killed child
        // keeps its process id.
        old.kill();
        QVERIFY(old.waitForFinished());

        QTRY_VERIFY_WITH_TIMEOUT(!test::readAll(started).isEmpty(), 40000);
        qunsetenv("PELKO_TEST_STARTED");
        // The copy that ran and the copy on disk have to agree: an update that is refused must
        // leave 1.5.1 in both places.
        QCOMPARE(test::readAll(started), installed);
        QCOMPARE(test::readAll(target + QStringLiteral("/share/pelko-converter/version")),
                 installed);
        QVERIFY(!test::readAll(target + QStringLiteral("/share/app.pelko.Converter.desktop"))
                     .contains("injected"));
        QCOMPARE(test::privilegedFiles(target), QStringList{});
        // The old copy goes once the new version has said it is up.
        QTRY_COMPARE(QDir(QFileInfo(target).path())
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{"Pelko Converter.app"});
        QTRY_COMPARE(QString::fromUtf8(test::readAll(reportFile))
                         .section(QStringLiteral(" The "
                                                 "downloaded"),
                                  0, 0),
                     report);
    }
};

PELKO_REGISTER_TEST(UpdateInstallerTest)
#include "tst_updateinstaller.moc"
