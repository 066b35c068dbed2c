#include "TestRegistry.h"
#include "UpdatePackages.h"
#include "updates/BundleSignature.h"
#include "updates/UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace pelko;
using test::ZipEntry;

namespace {

enum class Package {
    signedBundle,
    inSubFolder,
    noBundle,
    notAZip,
    diskImage,
    otherKind,
    changedFile,
    addedFile,
    removedFile,
    otherKey
};

QString signatureFailure()
{
    return QStringLiteral("Auto-update failed: The signature of the downloaded application "
                          "failed verification.");
}
QString notFound()
{
    return QStringLiteral("Pelko Converter.app was not found in the downloaded archive.");
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A signed bundle, tampered with as asked, packed as the package.
bool makePackage(Package kind, const QString &workFolder, const QString &package)
{
    const QString bundle = workFolder + QStringLiteral("/Pelko Converter.app");
    QString error;
    if (!test::makeBundle(bundle, "2.0.0") ||
        !BundleSignature::sign(bundle, test::testSeed(), &error))
        return false;
    const QDir dir(bundle);
    switch (kind) {
    case Package::changedFile: {
        QFile file(dir.filePath(QStringLiteral("share/pelko-converter/version")));
        if (!file.open(QIODevice::Append) || file.write("!") != 1)
            return false;
        break;
    }
    case Package::addedFile: {
        QFile file(dir.filePath(QStringLiteral("bin/extra")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        break;
    }
    case Package::removedFile:
        if (!QFile::remove(dir.filePath(QStringLiteral("share/version"))))
            return false;
        break;
    case Package::otherKey: {
        QByteArray seed(BundleSignature::seedSize, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(seed.data()),
                                              seed.size() / 4);
        if (!BundleSignature::sign(bundle, seed, &error))
            return false;
        break;
    }
    default:
        break;
    }
    if (kind == Package::notAZip) {
        QFile file(package);
        return file.open(QIODevice::WriteOnly) && file.write("PK but not really") > 0;
    }
    const QString prefix = kind == Package::noBundle      ? QStringLiteral("Pelko Converter/")
                           : kind == Package::inSubFolder ? QStringLiteral("release/v2/")
                                                          : QString();
    QList<ZipEntry> entries = test::entriesOf(workFolder, prefix);
    if (kind == Package::noBundle) {
        for (ZipEntry &entry : entries)
            entry.name.replace(QStringLiteral(".app"), QString());
    }
    return test::writeZip(package, entries);
}

// The script run as a person's session would run it, with a stand-in pkexec on the path.
struct ScriptRun {
    QTemporaryDir temporary;
    QString target;
    QString unpack;
    QString newBundle;
    QString package;
    QString script;
    QString started;
    QString pkexecRecord;

    ScriptRun()
    {
        QFile::setPermissions(temporary.path(), QFileDevice::Permissions(0x7777));
        const QDir base(temporary.path());
        // Every character a shell or a quoting mistake would trip over.
        target = base.filePath(QStringLiteral("it's \"$HOME\" `x`; $(true) \\\nnext line/"
                                              "Pelko Converter.app"));
        unpack = base.filePath(QStringLiteral("pelkoconverter_update_U"));
        newBundle = unpack + QStringLiteral("/Pelko Converter.app");
        package = base.filePath(QStringLiteral("pelkoconverter_update_U.zip"));
        script = base.filePath(QStringLiteral("pelko_handoff_U.sh"));
        started = base.filePath(QStringLiteral("started"));
        pkexecRecord = base.filePath(QStringLiteral("pkexec-arguments"));
    }

    [[nodiscard]] bool prepare()
    {
        QFile package(this->package);
        QFile script(this->script);
        QFile started(this->started);
        const QString pkexec = temporary.filePath(QStringLiteral("bin/pkexec"));
        QFile standIn(pkexec);
        return test::makeBundle(target, "1.0.0") && test::makeBundle(newBundle, "2.0.0") &&
               package.open(QIODevice::WriteOnly) && script.open(QIODevice::WriteOnly) &&
               script.write(UpdateInstaller::handoffScript()) > 0 &&
               started.open(QIODevice::WriteOnly) &&
               started.setPermissions(QFileDevice::Permissions(0x6666)) &&
               QDir().mkpath(temporary.filePath(QStringLiteral("bin"))) &&
               standIn.open(QIODevice::WriteOnly) &&
               standIn.write("#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$PKEXEC_RECORD\"\n") > 0 &&
               standIn.setPermissions(QFileDevice::Permissions(0x7755));
    }

    void start(QProcess &shell, qint64 pid, const QStringList &runAs = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), temporary.filePath(QStringLiteral("bin")) +
                                                       u':' +
                                                       environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("PELKO_TEST_STARTED"), started);
        environment.insert(QStringLiteral("PKEXEC_RECORD"), pkexecRecord);
        shell.setProcessEnvironment(environment);
        const QStringList arguments{script, QString::number(pid), newBundle, target, unpack,
                                    package};
        if (runAs.isEmpty()) {
            shell.start(QStringLiteral("/bin/bash"), arguments);
        } else {
            shell.start(runAs.first(),
                        runAs.mid(1) + QStringList{QStringLiteral("/bin/bash")} + arguments);
        }
    }
};

} // namespace

Q_DECLARE_METATYPE(Package)

class UpdateInstallerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void install_data()
    {
        QTest::addColumn<Package>("kind");
        QTest::addColumn<QString>("packageName");
        // Empty when it is handed over.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("bundle");
        const QString bundle = QStringLiteral("Pelko Converter.app");
        QTest::newRow("signed") << Package::signedBundle << "pelkoconverter_update_U.zip"
                                << "" << bundle;
        QTest::newRow("zip named inside the name")
            << Package::signedBundle << "pelkoconverter_update_U.zip.part"
            << "" << bundle;
        QTest::newRow("in a sub-folder") << Package::inSubFolder << "p.ZIP"
                                         << ""
                                         << "release/v2/" + bundle;
        QTest::newRow("no bundle inside") << Package::noBundle << "p.zip" << notFound() << "";
        QTest::newRow("not a zip inside") << Package::notAZip << "p.zip" << notFound() << "";
        QTest::newRow("a disk image") << Package::signedBundle << "p.dmg" << notFound() << "";
        QTest::newRow("another kind") << Package::signedBundle << "p.tar.gz" << notFound() << "";
        QTest::newRow("a file changed")
            << Package::changedFile << "p.zip" << signatureFailure() << "";
        QTest::newRow("a file added") << Package::addedFile << "p.zip" << signatureFailure() << "";
        QTest::newRow("a file removed")
            << Package::removedFile << "p.zip" << signatureFailure() << "";
        QTest::newRow("another key") << Package::otherKey << "p.zip" << signatureFailure() << "";
    }
    void install()
    {
        QFETCH(Package, kind);
        QFETCH(QString, packageName);
        QFETCH(QString, failure);
        QFETCH(QString, bundle);
        QTemporaryDir work;
        QTemporaryDir temporary;
        QTemporaryDir installed;
        const QString target = installed.filePath(QStringLiteral("Pelko Converter.app"));
        QVERIFY(test::makeBundle(target, "1.0.0"));
        const QStringList installedTree = test::treeOf(installed.path());
        const QString package = temporary.filePath(packageName);
        QVERIFY(makePackage(kind, work.path(), package));

        QList<QStringList> started;
        const UpdateInstaller::Outcome outcome = UpdateInstaller::installAndRelaunch({
            .package = package,
            .temporaryFolder = temporary.path(),
            .publicKey = BundleSignature::builtInPublicKey(),
            .target = target,
            .processId = 4242,
            .startDetached =
                [&](const QString &program, const QStringList &arguments) {
                    started.append(QStringList{program} + arguments);
                    return true;
                },
        });

        QCOMPARE(outcome.failure, failure);
        QCOMPARE(outcome.handedOver, failure.isEmpty());
        // The installed copy is the script's to replace, never the installer's.
        QCOMPARE(test::treeOf(installed.path()), installedTree);
        QCOMPARE(readAll(target + QStringLiteral("/share/pelko-converter/version")), "1.0.0\n");
        if (!failure.isEmpty()) {
            QCOMPARE(started, QList<QStringList>{});
            QCOMPARE(test::treeOf(temporary.path()), QStringList{});
            return;
        }
        QCOMPARE(started.size(), 1);
        const QStringList &call = started.first();
        QCOMPARE(call.size(), 7);
        QCOMPARE(call[0], QStringLiteral("/bin/bash"));
        const QRegularExpression scriptName(QStringLiteral("^pelko_handoff_([0-9A-F-]{36})\\.sh$"));
        const QRegularExpressionMatch match = scriptName.match(QFileInfo(call[1]).fileName());
        QVERIFY2(match.hasMatch(), qPrintable(call[1]));
        QCOMPARE(QFileInfo(call[1]).path(), temporary.path());
        QCOMPARE(readAll(call[1]), UpdateInstaller::handoffScript());
        QVERIFY(QFileInfo(call[1]).isExecutable());
        const QString unpack =
            temporary.filePath(QStringLiteral("pelkoconverter_update_") + match.captured(1));
        QCOMPARE(call.mid(2), (QStringList{QStringLiteral("4242"), unpack + u'/' + bundle, target,
                                           unpack, package}));
        QVERIFY(QFileInfo::exists(package));
    }

    void bashThatCannotStartEndsInFailure()
    {
        QTemporaryDir work;
        QTemporaryDir temporary;
        const QString package = temporary.filePath(QStringLiteral("p.zip"));
        QVERIFY(makePackage(Package::signedBundle, work.path(), package));
        const UpdateInstaller::Outcome outcome = UpdateInstaller::installAndRelaunch({
            .package = package,
            .temporaryFolder = temporary.path(),
            .publicKey = BundleSignature::builtInPublicKey(),
            .target = work.filePath(QStringLiteral("T.app")),
            .processId = 4242,
            .startDetached = [](const QString &, const QStringList &) { return false; },
        });
        QVERIFY(!outcome.handedOver);
        QCOMPARE(outcome.failure, QStringLiteral("Auto-update failed: Cannot start /bin/bash."));
        QCOMPARE(test::treeOf(temporary.path()), QStringList{});
    }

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

    // The whole hand-over: it waits for the old process, replaces a target whose path
    // would break any quoting mistake, cleans up and starts the new version.
    void scriptReplacesTheTargetOnceTheOldProcessHasQuit()
    {
        ScriptRun run;
        QVERIFY(run.prepare());
        QProcess old;
        old.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(old.waitForStarted());
        QProcess shell;
        run.start(shell, old.processId());
        QVERIFY(shell.waitForStarted());

        QTest::qWait(600);
        QCOMPARE(shell.state(), QProcess::Running);
        QCOMPARE(readAll(run.target + QStringLiteral("/share/pelko-converter/version")), "1.0.0\n");
        const QStringList newTree = test::treeOf(run.newBundle);

        old.kill();
        QVERIFY(old.waitForFinished());
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(shell.exitCode(), 0);
        QCOMPARE(shell.readAllStandardError(), QByteArray());

        QCOMPARE(test::treeOf(run.target), newTree);
        QCOMPARE(readAll(run.target + QStringLiteral("/share/pelko-converter/version")), "2.0.0\n");
        QVERIFY(QFileInfo(run.target + QStringLiteral("/bin/pelko-converter")).isExecutable());
        QVERIFY(!QFileInfo::exists(run.unpack));
        QVERIFY(!QFileInfo::exists(run.package));
        QVERIFY(!QFileInfo::exists(run.script));
        QVERIFY(!QFileInfo::exists(run.pkexecRecord));
        QTRY_COMPARE(readAll(run.started), QByteArray("2.0.0\n"));
    }

    // A target the user may not write goes through pkexec, the paths as arguments of
    // their own after the same command text the direct branch runs above. As root the
    // script runs as nobody, for whom the folder is not writable.
    void scriptAsksPkexecWhenTheTargetIsNotWritable()
    {
        ScriptRun run;
        QVERIFY(run.prepare());
        QStringList runAs;
        const QString parent = QFileInfo(run.target).path();
        if (::geteuid() == 0) {
            runAs = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                                QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
            // What the application leaves for the script is its user's.
            QCOMPARE(QProcess::execute(QStringLiteral("chown"),
                                       {QStringLiteral("-R"), QStringLiteral("65534:65534"),
                                        run.unpack, run.package, run.script}),
                     0);
        } else {
            QVERIFY(QFile::setPermissions(parent, QFileDevice::Permissions(0x5555)));
        }
        QProcess ended;
        ended.start(QStringLiteral("true"));
        QVERIFY(ended.waitForStarted());
        const qint64 endedId = ended.processId();
        QVERIFY(ended.waitForFinished());

        QProcess shell;
        run.start(shell, endedId, runAs);
        QVERIFY(shell.waitForFinished(10000));
        QFile::setPermissions(parent, QFileDevice::Permissions(0x7755));
        QCOMPARE(shell.exitCode(), 0);

        QList<QByteArray> arguments = readAll(run.pkexecRecord).split('\0');
        QCOMPARE(arguments.takeLast(), QByteArray());
        QCOMPARE(arguments.size(), 6);
        QCOMPARE(arguments[0], "/bin/sh");
        QCOMPARE(arguments[1], "-c");
        QVERIFY(!arguments[2].contains("Pelko Converter.app"));
        QCOMPARE(arguments.mid(3), (QList<QByteArray>{"pelko-update", QFile::encodeName(run.target),
                                                      QFile::encodeName(run.newBundle)}));
        // The stand-in replaced nothing; the copy there is started and the rest cleaned up.
        QCOMPARE(readAll(run.target + QStringLiteral("/share/pelko-converter/version")), "1.0.0\n");
        QVERIFY(!QFileInfo::exists(run.unpack));
        QVERIFY(!QFileInfo::exists(run.package));
        QVERIFY(!QFileInfo::exists(run.script));
        QTRY_COMPARE(readAll(run.started), QByteArray("1.0.0\n"));
    }
};

PELKO_REGISTER_TEST(UpdateInstallerTest)
#include "tst_updateinstaller.moc"
