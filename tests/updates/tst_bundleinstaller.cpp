/*
 * Exercises the update installer against real folders, packages and processes, from staging a
 * package, through swapping it in, to the hand-over that restarts the application. Installation
 * builds the installed copy and its paths, which the other helpers and the tests share; a test
 * calls install() first, then puts a package at `package`. Some tests call BundleInstaller
 * directly and compare folder trees before and after, others run the installer program and judge
 * it by exit code, channel lines, report and list of started versions. Qt Test runs a slot once
 * for each row of the _data slot of the same name.
 */
#include "TestRegistry.h"
#include "UpdatePackages.h"
#include "updates/BundleInstaller.h"
#include "updates/InstallerHandOver.h"
#include "updates/UpdateFailures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <future>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelko;
using namespace std::chrono_literals;
using test::Start;
using test::ZipEntry;

using Edit = std::function<void(QList<ZipEntry> &)>;
// Test rows travel through QVariant, so a type used in addColumn and QFETCH has to be a registered
// metatype. The macro specialises a Qt template and must stand at global scope, outside any
// namespace.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Start)

namespace {

const QString installer = QStringLiteral(PELKO_INSTALLER);

// A bundle of 1.0.0 installed in a folder whose name would break any quoting mistake, a
// package beside it, and the files the hand-over writes.
struct Installation {
    // Holds the package, the report and the started file even when the bundle itself is installed
    // under another parent folder. The folder is deleted with this object, so the paths below are
    // of use only while the object lives.
    QTemporaryDir root;
    QString parent;
    QString target;
    // The target as the installer names it, where it runs in another mount namespace.
    QString installerTarget;
    QString package;
    // A run that succeeds leaves no file here; the tests take its absence as success and otherwise
    // compare its whole text.
    QString report;
    // Gathers a line with the version of each copy that was started, in order: "2.0.0\n1.0.0\n"
    // means that the new version was tried and the old one started after it. The started programs
    // learn the path from PELKO_TEST_STARTED.
    QString started;

    explicit Installation(const QString &parentFolder = {})
    {
        // Others may write here: some runs are made as nobody.
        QFile::setPermissions(root.path(), QFileDevice::Permissions(0x7777));
        const QDir base(root.path());
        // The default name holds quotes, a backquote, a dollar sign, a backslash and a line break
        // but no slash, so it is one folder directly below the root. Passing it unquoted through a
        // shell anywhere on the way would change or split the path.
        parent = parentFolder.isEmpty()
                     ? base.filePath(QStringLiteral("it's \"$HOME\" `x`; $(true) \\\nnext line"))
                     : parentFolder;
        target = parent + QStringLiteral("/Pelko Converter.app");
        installerTarget = target;
        package = base.filePath(QStringLiteral("pelkoconverter_update_U.zip"));
        report = base.filePath(QStringLiteral("state/update-failure.txt"));
        started = base.filePath(QStringLiteral("started"));
    }

    // Must run before anything looks at the target, and leaves making the package to the caller.
    // The steps are chained with &&, so the first that fails ends the work and gives false.
    // Opening the started file creates it empty; it and the report's folder are opened to all
    // users because the hand-over and the programs it starts may run under another account than
    // the test. A signed copy gets a manifest naming the same version as its version file.
    [[nodiscard]] bool install(const QByteArray &version, bool signedCopy = false)
    {
        QFile startedFile(started);
        return QDir().mkpath(parent) && test::makeBundle(target, version) &&
               (!signedCopy || test::signBundle(target, QString::fromUtf8(version))) &&
               startedFile.open(QIODevice::WriteOnly) &&
               startedFile.setPermissions(QFileDevice::Permissions(0x6666)) &&
               QDir().mkpath(QFileInfo(report).path()) &&
               QFile::setPermissions(QFileInfo(report).path(), QFileDevice::Permissions(0x7777));
    }

    // The text keeps its line break, so callers compare with "1.0.0\n" and not "1.0.0".
    [[nodiscard]] QByteArray installedVersion() const
    {
        return test::readAll(target + QStringLiteral("/share/pelko-converter/version"));
    }

    // The entries beside the target: a staging folder left behind would show here.
    [[nodiscard]] QStringList besideTarget() const
    {
        return QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The offered version is 2.0.0 and the running one 1.0.0 whatever the package was signed as;
    // rows with a package of 0.0.9 rely on that mismatch. Target and restart path use the
    // installer's own view of the target, while package and report lie in `root`. Tests without an
    // old process to wait for pass 0 as the process id.
    [[nodiscard]] QStringList handOverArguments(qint64 processId) const
    {
        InstallerHandOver::Request request;
        request.processId = processId;
        request.package = package;
        request.target = installerTarget;
        request.offeredVersion = QStringLiteral("2.0.0");
        request.runningVersion = QStringLiteral("1.0.0");
        request.report = report;
        request.restart = installerTarget + QStringLiteral("/bin/pelko-converter");
        request.publicKey = test::testKey();
        return InstallerHandOver::handOverArguments(request, true);
    }

    // Starts from the test's own environment; an empty `path` leaves PATH as it was.
    [[nodiscard]] QProcessEnvironment environment(const QString &path = {}) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PELKO_TEST_STARTED"), started);
        if (!path.isEmpty())
            environment.insert(QStringLiteral("PATH"), path);
        return environment;
    }

    // Begins with a space because it is appended to the sentence of the failure in the report.
    [[nodiscard]] QString packageKept() const
    {
        return QStringLiteral(" The downloaded package is kept at %1.").arg(package);
    }
};

// What a hostile account makes of an installation; false when it cannot be made.
using Arrange = std::function<bool(const Installation &)>;

// Takes an octal mode as chmod does, since QFile's permissions cannot express the sticky bit that
// some rows need, as in 01777. Unlike the mode given when a folder is made, this one is not
// narrowed by the umask.
bool setMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// Works on the text of the path alone, so it gives the same answer after a row has replaced that
// folder by a link.
QString folderAbove(const Installation &installation)
{
    return QFileInfo(installation.parent).path();
}

// The install step as a program, its channel a socket as the hand-over gives it.
class InstallStep {
public:
    // The package arrives as the program's standard input, so its path is not among the arguments.
    // The program's standard output is one end of a socket pair, of which this object keeps the
    // other end to read the lines the step says.
    InstallStep(const QStringList &command, const QString &package,
                const QProcessEnvironment &environment)
    {
        // Both ends are close-on-exec, so the program does not inherit this side's end or a second
        // copy of its own.
        int pair[2] = {-1, -1};
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        m_channel = pair[0];
        const int theirs = pair[1];
        m_process.setProcessEnvironment(environment);
        m_process.setStandardInputFile(package);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        // Runs in the child between fork and exec. The copy that dup2 makes does not carry the
        // close-on-exec flag, so standard output stays open in the program while the original
        // descriptor goes. This side closes its copy of that end after the start; if it stayed
        // open, the channel would not end when the program does.
        m_process.setChildProcessModifier([theirs] { ::dup2(theirs, STDOUT_FILENO); });
        m_process.start(command.first(), command.mid(1));
        ::close(theirs);
    }
    // Lets go of the channel first, then ends a program that may still run, so that a test which
    // returns early leaves no process working in its temporary folders.
    ~InstallStep()
    {
        ::close(m_channel);
        // Waiting after the kill reaps the process before the QProcess member is destroyed.
        m_process.kill();
        m_process.waitForFinished();
    }
    // The object owns a descriptor and a process; a copy would close the same descriptor a second
    // time.
    InstallStep(const InstallStep &) = delete;
    InstallStep &operator=(const InstallStep &) = delete;

    // The next line it says, empty when it says none.
    [[nodiscard]] QByteArray line()
    {
        // No value within the 20 seconds becomes an empty line, so a test cannot tell a silent
        // step from one that has ended. Those that care also check the process's exit.
        return BundleInstaller::readLine(m_channel, 20s).value_or(QByteArray());
    }
    [[nodiscard]] QProcess &process() { return m_process; }

private:
    int m_channel = -1;
    QProcess m_process;
};

// Gives the step the test's public key as hex, which administratorTakesNoKey needs as the argument
// to be refused. The target is the plain one, so this command suits only runs in the test's own
// mount namespace.
QStringList installCommand(const Installation &installation)
{
    return {installer,
            QStringLiteral("install"),
            QStringLiteral("--target"),
            installation.target,
            QStringLiteral("--version"),
            QStringLiteral("2.0.0"),
            QStringLiteral("--running"),
            QStringLiteral("1.0.0"),
            QStringLiteral("--public-key"),
            QString::fromLatin1(test::testKey().toHex())};
}

// Runs `start` with `folder` watched, then waits up to 20 s for the first of `events` there.
bool untilFirst(const QString &folder, uint32_t events, const std::function<void()> &start)
{
    // The watch has to exist before `start` runs; an event that came between the two would
    // otherwise be lost and the wait would last the full 20 seconds.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    const bool watching =
        watch >= 0 &&
        ::inotify_add_watch(watch, QFile::encodeName(folder).constData(), events) >= 0;
    // Runs even if the watch could not be set, so a caller that creates a thread or a process in
    // `start` can rely on it being there afterwards.
    start();
    pollfd first{watch, POLLIN, 0};
    // The event is not read, its arrival is enough. poll gives 1 when one is waiting, 0 when the
    // time is up and -1 on an error, so only 1 counts as seen.
    const bool seen = watching && ::poll(&first, 1, 20000) == 1;
    ::close(watch);
    return seen;
}

// The defaults describe the usual case, 2.0.0 offered to a running 1.0.0. asAdministrator is not
// set here; the test that needs it sets it on the result.
BundleInstaller::Request request(const Installation &installation,
                                 const QString &offered = QStringLiteral("2.0.0"),
                                 const QString &running = QStringLiteral("1.0.0"))
{
    return {.target = installation.target,
            .offeredVersion = offered,
            .runningVersion = running,
            .publicKey = test::testKey(),
            .limits = {}};
}

// Stages the installation's package as `asked`; the reason of a refusal in `failure`.
std::optional<BundleInstaller::Staged> stagePackage(const Installation &installation,
                                                    const BundleInstaller::Request &asked,
                                                    QString *failure)
{
    // stage() reads from a descriptor and not from a path. It is closed as soon as stage()
    // returns, so the swaps and the discard that follow work from the staged folder alone.
    const int package =
        ::open(QFile::encodeName(installation.package).constData(), O_RDONLY | O_CLOEXEC);
    std::optional<BundleInstaller::Staged> staged = BundleInstaller::stage(package, asked, failure);
    ::close(package);
    return staged;
}

// Uses lstat, so a link is judged itself and not what it points to. The mask keeps the
// set-user-id, set-group-id and sticky bits beside the nine permission bits and drops the file
// type. A path that cannot be read gives 0, which none of the expected modes equals.
int modeOf(const QString &path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return int(status.st_mode & 07777);
}

// The new text has the same six bytes in length as "2.0.0\n", so a check of sizes alone would not
// notice the change; the contents have to be compared with what was signed.
Edit changeVersionFile()
{
    return [](QList<ZipEntry> &entries) {
        for (ZipEntry &entry : entries) {
            if (entry.name.endsWith(QStringLiteral("pelko-converter/version")))
                entry.data = "6.6.6\n";
        }
    };
}

} // namespace

// Stands here and not beside the alias because the macro must be outside the unnamed namespace.
Q_DECLARE_METATYPE(Arrange)

class BundleInstallerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The running version is 1.0.0 in all rows, from the default in request(). To be staged, a
    // package must be signed as the version offered and be newer than both the running version and
    // the one the installed manifest names.
    void stage_data()
    {
        QTest::addColumn<QByteArray>("signedVersion");
        QTest::addColumn<QString>("offered");
        // The version the installed copy's manifest names; empty: an unsigned copy.
        QTest::addColumn<QByteArray>("installed");
        QTest::addColumn<Edit>("edit");
        // The exact text of the refusal; empty means that the package must be staged.
        QTest::addColumn<QString>("refusal");

        QTest::newRow("newer, as offered")
            << QByteArray("2.0.0") << "2.0.0" << QByteArray() << Edit() << "";
        // What counts is the version signed in the package: 0.0.9 is not the 2.0.0 that was
        // offered, so the package falls at this comparison.
        QTest::newRow("an old release offered as a newer one")
            << QByteArray("0.0.9") << "2.0.0" << QByteArray() << Edit()
            << UpdateFailures::otherVersion("0.0.9", "2.0.0");
        // Here the signed and the offered version agree, so the refusal has to come from the
        // comparison with the running 1.0.0.
        QTest::newRow("an old release offered as itself")
            << QByteArray("0.0.9") << "0.0.9" << QByteArray() << Edit()
            << UpdateFailures::notNewer("0.0.9", "1.0.0");
        // Equal is not newer: 1.0.0 over 1.0.0 is refused too.
        QTest::newRow("the running version again")
            << QByteArray("1.0.0") << "1.0.0" << QByteArray() << Edit()
            << UpdateFailures::notNewer("1.0.0", "1.0.0");
        // Whoever asks names the running version; the installed copy's own word counts too.
        QTest::newRow("the installed copy is newer than the caller says")
            << QByteArray("2.0.0") << "2.0.0" << QByteArray("3.0.0") << Edit()
            << UpdateFailures::notNewer("2.0.0", "3.0.0");
        QTest::newRow("a file changed") << QByteArray("2.0.0") << "2.0.0" << QByteArray()
                                        << changeVersionFile() << UpdateFailures::signatureFailed();
        QTest::newRow("an entry outside")
            << QByteArray("2.0.0") << "2.0.0" << QByteArray() << Edit([](QList<ZipEntry> &entries) {
                   // Taken from a staging folder this name leads to the folder beside the target,
                   // so an entry that was written there would also show in besideTarget().
                   entries.append(
                       {QStringLiteral("../escaped"), ZipEntry::Kind::file, "x", false, 0});
               })
            << "The downloaded archive holds an entry outside its folder: ../escaped.";
        // The manifest knows only the executable bit; the mode bits are the archive's.
        QTest::newRow("set-user-id bits in the package")
            << QByteArray("2.0.0") << "2.0.0" << QByteArray() << Edit([](QList<ZipEntry> &entries) {
                   // Gives programs 06755 and other files 02644. The test then expects 0755 and
                   // 0644, so the extra bits must be dropped without the package being refused.
                   for (ZipEntry &entry : entries) {
                       if (entry.kind == ZipEntry::Kind::file)
                           entry.mode = entry.executable ? 06755 : 02644;
                   }
               })
            << "";
    }
    void stage()
    {
        QFETCH(QByteArray, signedVersion);
        QFETCH(QString, offered);
        QFETCH(QByteArray, installed);
        QFETCH(Edit, edit);
        QFETCH(QString, refusal);
        Installation installation;
        // An empty `installed` gives an unsigned 1.0.0 copy, any other value a signed copy of that
        // version. In the row with 3.0.0 the caller still says 1.0.0, and only the installed
        // manifest speaks against the package.
        QVERIFY(
            installation.install(installed.isEmpty() ? "1.0.0" : installed, !installed.isEmpty()));
        // Taken before staging, so that the comparison below covers refusals as well as successes:
        // staging by itself must not alter the installed copy.
        const QStringList installedTree = test::treeOf(installation.target);
        QVERIFY(test::makePackage(installation.package, signedVersion, edit));

        QString failure;
        const std::optional<BundleInstaller::Staged> staged =
            stagePackage(installation, request(installation, offered), &failure);

        // On success the reason must stay empty, as the rows without a refusal hold an empty text.
        QCOMPARE(failure, refusal);
        QCOMPARE(test::treeOf(installation.target), installedTree);
        // A refused package must take its staging folder with it, whether it was refused before or
        // after unpacking.
        if (!refusal.isEmpty()) {
            QVERIFY(!staged);
            QCOMPARE(installation.besideTarget(), QStringList{"Pelko Converter.app"});
            return;
        }
        QVERIFY(staged);
        // Next to the target, so the swap is one rename, and writable by its owner alone.
        QCOMPARE(QFileInfo(staged->staging).path(), installation.parent);
        QVERIFY(QFileInfo(staged->staging).fileName().startsWith(BundleInstaller::stagingPrefix));
        QCOMPARE(modeOf(staged->staging), 0700);
        QCOMPARE(QFileInfo(staged->staging).ownerId(), ::geteuid());
        QCOMPARE(staged->version, QStringLiteral("2.0.0"));
        QCOMPARE(test::privilegedFiles(staged->bundle), QStringList{});
        // The staging folder is closed to others with 0700, but the bundle inside needs its final
        // 0755 already, as the swap moves it to the target as it is.
        QCOMPARE(modeOf(staged->bundle), 0755);
        QCOMPARE(modeOf(staged->bundle + QStringLiteral("/bin/pelko-converter")), 0755);
        QCOMPARE(modeOf(staged->bundle + QStringLiteral("/share/pelko-converter/version")), 0644);
        // The caller owns the staging folder once stage() has succeeded; without this call it
        // would stay beside the target.
        BundleInstaller::discard(*staged);
        QCOMPARE(installation.besideTarget(), QStringList{"Pelko Converter.app"});
    }

    // The swap exchanges the two folders: the old copy stays whole beside the new one
    // until it is discarded, and can be put back.
    void swapKeepsTheOldCopyUntilDiscarded()
    {
        Installation installation;
        QVERIFY(installation.install("1.0.0"));
        QVERIFY(test::makePackage(installation.package, "2.0.0"));
        // The reference for both directions: this tree must appear in the staging folder after the
        // swap and at the target again after the swap back.
        const QStringList oldTree = test::treeOf(installation.target);
        QString failure;
        const std::optional<BundleInstaller::Staged> staged =
            stagePackage(installation, request(installation), &failure);
        QVERIFY2(staged, qPrintable(failure));

        // swapIn reports a failure through its optional result, so no value means that the
        // exchange was made.
        QCOMPARE(BundleInstaller::swapIn(*staged, installation.target), std::nullopt);
        QCOMPARE(installation.installedVersion(), "2.0.0\n");
        // `staged` still names the same paths; after the exchange its bundle path holds the old
        // copy. That is why swapBack needs nothing but the same two arguments.
        QCOMPARE(test::treeOf(staged->bundle), oldTree);
        QVERIFY(BundleInstaller::swapBack(*staged, installation.target));
        QCOMPARE(installation.installedVersion(), "1.0.0\n");
        QCOMPARE(test::treeOf(installation.target), oldTree);

        // After the swap back the new version is in the staging folder again, so the same `staged`
        // can be swapped in a second time.
        QCOMPARE(BundleInstaller::swapIn(*staged, installation.target), std::nullopt);
        // At this point the staging folder holds the old copy, so the discard removes 1.0.0 for
        // good and a swap back is no longer possible.
        BundleInstaller::discard(*staged);
        QCOMPARE(installation.installedVersion(), "2.0.0\n");
        QCOMPARE(installation.besideTarget(), QStringList{"Pelko Converter.app"});
    }

    // A run killed midway leaves its staging folder; the next removes it, without following
    // a link that merely carries the name.
    void staleStagingIsRemoved()
    {
        Installation installation;
        QVERIFY(installation.install("1.0.0"));
        QVERIFY(test::makePackage(installation.package, "2.0.0"));
        const QDir parent(installation.parent);
        // Imitates what a killed run leaves: a folder with the staging prefix that holds part of a
        // bundle and a loose file.
        QVERIFY(parent.mkpath(QStringLiteral(".pelko-update-Killed/Pelko Converter.app/bin")));
        QVERIFY(test::writeFile(parent.filePath(QStringLiteral(".pelko-update-Killed/big")), "x"));
        QTemporaryDir elsewhere;
        QVERIFY(test::writeFile(elsewhere.filePath(QStringLiteral("keep")), "x"));
        QVERIFY(
            QFile::link(elsewhere.path(), parent.filePath(QStringLiteral(".pelko-update-Link"))));

        QString failure;
        const std::optional<BundleInstaller::Staged> staged =
            stagePackage(installation, request(installation), &failure);
        QVERIFY2(staged, qPrintable(failure));
        BundleInstaller::discard(*staged);
        // The leftover folder is gone while the link stays, since only real folders with the
        // prefix are cleared away.
        QCOMPARE(installation.besideTarget(),
                 (QStringList{".pelko-update-Link", "Pelko Converter.app"}));
        // The file behind the link proves that the clean-up did not go through it.
        QCOMPARE(test::treeOf(elsewhere.path()), QStringList{"keep"});
    }

    // Under pkexec the target comes from the user: only an absent folder or one holding a
    // bundle's program is replaced.
    void refusesTargetsThatAreNoBundle_data()
    {
        // The names are taken relative to the installation's parent folder, except relative.app,
        // which the test passes as it is.
        QTest::addColumn<QString>("name");
        QTest::newRow("not named .app") << "data";
        QTest::newRow("a folder without the program") << "Other.app";
        // Resolved, this path would be Other.app; it has to be refused in the form in which it was
        // given.
        QTest::newRow("not clean") << "x/../Other.app";
        QTest::newRow("relative") << "relative.app";
        QTest::newRow("a link to a bundle") << "Link.app";
    }
    void refusesTargetsThatAreNoBundle()
    {
        QFETCH(QString, name);
        Installation installation;
        QVERIFY(installation.install("1.0.0"));
        QVERIFY(test::makePackage(installation.package, "2.0.0"));
        const QDir parent(installation.parent);
        QVERIFY(parent.mkpath(QStringLiteral("data")) &&
                parent.mkpath(QStringLiteral("Other.app")));
        // A file that would be lost if a folder were replaced for its name ending in .app alone.
        QVERIFY(test::writeFile(parent.filePath(QStringLiteral("Other.app/precious")), "x"));
        QVERIFY(QFile::link(installation.target, parent.filePath(QStringLiteral("Link.app"))));
        // Covers the whole parent folder, so the comparison at the end shows a staging folder left
        // behind as well as damage to one of the candidates.
        const QStringList before = test::treeOf(installation.parent);

        BundleInstaller::Request asked = request(installation);
        asked.target = name == u"relative.app" ? name : parent.filePath(name);
        // Put together as plain text so that the "x/.." part reaches stage() unresolved.
        if (name.startsWith(u'x'))
            asked.target = installation.parent + u'/' + name;
        QString failure;
        const std::optional<BundleInstaller::Staged> staged =
            stagePackage(installation, asked, &failure);
        QVERIFY(!staged);
        QVERIFY2(failure.contains(QStringLiteral("is not the folder of an application bundle")),
                 qPrintable(failure));
        QCOMPARE(test::treeOf(installation.parent), before);
    }

    // Run as root for a caller, only into a target root owns, where nobody else could rename
    // a folder on the way from / or put a name there; the installed copy's manifest is read
    // without following a link or waiting for a pipe's writer.
    void administratorInstallsOnlyWhereOthersCannotChange_data()
    {
        // Each arrangement changes one thing in an installation that is otherwise root's with mode
        // 0755 all the way, so a refusal can be put down to that change.
        QTest::addColumn<Arrange>("arrange");
        // Empty when the package is staged.
        QTest::addColumn<QString>("refusal");
        const QString others = QStringLiteral("can be changed by others than the administrator");
        // The control row: nothing is changed and the package must be staged. Without it the
        // refusals below could come from the folder the test happens to run in.
        QTest::newRow("root's folders") << Arrange([](const Installation &) { return true; }) << "";
        QTest::newRow("a folder others may write")
            << Arrange([](const Installation &i) { return setMode(i.parent, 0775); }) << others;
        // Whoever can write in the folder above can rename the target's parent and put another in
        // its place, even if that parent itself is closed to them.
        QTest::newRow("a folder above that others may write")
            << Arrange([](const Installation &i) { return setMode(folderAbove(i), 0777); })
            << others;
        // The sticky bit keeps others from renaming or removing root's entries, but they can still
        // add names of their own, so 01777 is refused like 0777.
        QTest::newRow("a sticky folder above, as /tmp")
            << Arrange([](const Installation &i) { return setMode(folderAbove(i), 01777); })
            << others;
        QTest::newRow("a sticky folder holding the target")
            << Arrange([](const Installation &i) { return setMode(i.parent, 01777); }) << others;
        // The owner of a folder can write in it or change its mode at will, so the mode 0755 does
        // not help here.
        QTest::newRow("a folder of the caller's holding the target")
            << Arrange([](const Installation &i) {
                   return ::chown(QFile::encodeName(i.parent).constData(), test::otherUid,
                                  test::otherUid) == 0;
               })
            << others;
        QTest::newRow("a target the caller owns")
            << Arrange([](const Installation &i) { return test::giveTo(i.target, test::otherUid); })
            << others;
        // The real folder moves to a name ending in -real and a link takes its old name. The path
        // of the target therefore still works, and only the way to it has changed.
        QTest::newRow("reached through a link") << Arrange([](const Installation &i) {
            const QString above = folderAbove(i);
            return QFile::rename(above, above + QStringLiteral("-real")) &&
                   QFile::link(above + QStringLiteral("-real"), above);
        }) << "is reached through a link";
        // A newer version named there would refuse the package.
        QTest::newRow("a manifest linked to a root-only file")
            << Arrange([](const Installation &i) {
                   // With the parent at above/apps, this is two folders up from it, beside
                   // `above`, and so outside the installed bundle.
                   const QString secret =
                       QFileInfo(folderAbove(i)).path() + QStringLiteral("/secret");
                   // If the link were followed, 9.9.9 would make 2.0.0 look like an older version
                   // and the package would be refused; staging it shows that the link was not
                   // followed.
                   return test::writeFile(secret, "pelko-bundle-manifest 2\nversion 9.9.9\n") &&
                          setMode(secret, 0600) &&
                          QFile::link(secret, i.target + QStringLiteral("/manifest"));
               })
            << "";
        // Opening a pipe for reading normally blocks until somebody opens it for writing, and
        // nobody does here. A staging that opened it in that way would hang.
        QTest::newRow("a manifest that is a pipe") << Arrange([](const Installation &i) {
            return ::mkfifo(QFile::encodeName(i.target + QStringLiteral("/manifest")).constData(),
                            0644) == 0;
        }) << "";
    }
    void administratorInstallsOnlyWhereOthersCannotChange()
    {
        QFETCH(Arrange, arrange);
        QFETCH(QString, refusal);
        if (::geteuid() != 0)
            QSKIP("needs root: the folders must belong to root, and the caller's to uid 65534");
        // The usual temporary folder is often /tmp, which others may write and which would be
        // refused by itself. The test therefore needs a base with no such folder on the way from
        // /.
        const QString base = test::rootOnlyFolder();
        if (base.isEmpty())
            QSKIP("needs a folder that only root can change on the way from / (TMPDIR or /run)");
        // This folder holds the bundle, while the package and the report stay in the
        // installation's own temporary folder.
        QTemporaryDir root(base + QStringLiteral("/pelko-installer-XXXXXX"));
        Installation installation(root.filePath(QStringLiteral("above/apps")));
        QVERIFY(installation.install("1.0.0"));
        QVERIFY(test::makePackage(installation.package, "2.0.0"));
        // The modes are set outright because those of newly made folders depend on the umask; a
        // group-writable folder would already count as changeable by others.
        for (const QString &folder :
             {folderAbove(installation), installation.parent, installation.target})
            QVERIFY(setMode(folder, 0755));
        // Comes after the modes are set, since most rows work by loosening one of them.
        QVERIFY(arrange(installation));
        BundleInstaller::Request asked = request(installation);
        asked.asAdministrator = true;

        // On a thread of its own, so that a staging waiting for a pipe's writer is released.
        auto staging = std::async(std::launch::async, [&] {
            // The lambda refers to the test's local variables, so the thread must have ended
            // before the test returns, on each way out.
            QString failure;
            std::optional<BundleInstaller::Staged> staged =
                stagePackage(installation, asked, &failure);
            return std::pair{staged, failure};
        });
        // Opening the pipe for writing lets a blocked reader go on, and closing it at once gives
        // that reader an end of file. O_NONBLOCK makes this open fail instead of blocking when
        // nobody is reading.
        if (staging.wait_for(20s) != std::future_status::ready) {
            ::close(::open(QFile::encodeName(installation.target + QStringLiteral("/manifest")),
                           O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            // The thread has to finish before QFAIL leaves the function, as it still uses
            // `installation` and `asked`.
            staging.wait();
            QFAIL("The staging waited for a writer of the installed copy's manifest.");
        }
        const auto [staged, failure] = staging.get();
        if (refusal.isEmpty()) {
            QVERIFY2(staged, qPrintable(failure));
            BundleInstaller::discard(*staged);
        } else {
            // Only a part of the message is compared, because several rows share the same phrase.
            QVERIFY(!staged);
            QVERIFY2(failure.contains(refusal), qPrintable(failure));
        }
        QCOMPARE(installation.installedVersion(), "1.0.0\n");
        QCOMPARE(installation.besideTarget(), QStringList{"Pelko Converter.app"});
    }

    // The caller puts a link to a folder of root's in the place of a folder while the
    // removal is inside it: the removal goes on in the folder it opened and removes the link
    // as a link.
    void removalFollowsNoLinkSwappedIn()
    {
        // The layout is tree/inner, the folder to be removed, and kept, which stands for the
        // folder that must not be touched. They hold files of the same names, so a removal by path
        // that went through the link would find its names in kept and delete them.
        QTemporaryDir root;
        const QDir base(root.path());
        QVERIFY(base.mkpath(QStringLiteral("tree/inner")) && base.mkpath(QStringLiteral("kept")));
        QVERIFY(setMode(base.filePath(QStringLiteral("kept")), 0700));
        // Enough entries that the removal is still inside when the link is in place.
        for (int i = 0; i < 10000; ++i) {
            const QString name = QStringLiteral("/file-%1").arg(i);
            QVERIFY(test::writeFile(base.filePath(QStringLiteral("tree/inner")) + name, "x"));
            QVERIFY(test::writeFile(base.filePath(QStringLiteral("kept")) + name, "keep"));
        }
        const QStringList kept = test::treeOf(base.filePath(QStringLiteral("kept")));

        // Declared outside the lambda because the thread has to outlive untilFirst, which returns
        // at the first deletion.
        std::thread removal;
        const bool removing =
            untilFirst(base.filePath(QStringLiteral("tree/inner")), IN_DELETE, [&] {
                removal = std::thread(
                    [&] { BundleInstaller::removeTree(base.filePath(QStringLiteral("tree"))); });
            });
        // The order matters: the rename frees the name `inner` and the link then takes it. When no
        // deletion was seen neither is done, and `swapped` is false.
        const bool swapped = removing &&
                             QFile::rename(base.filePath(QStringLiteral("tree/inner")),
                                           base.filePath(QStringLiteral("tree/moved"))) &&
                             QFile::link(base.filePath(QStringLiteral("kept")),
                                         base.filePath(QStringLiteral("tree/inner")));
        // Joined before the first check, as a failing QVERIFY returns at once and destroying a
        // thread that is still joinable ends the whole program.
        removal.join();

        QVERIFY(swapped);
        QCOMPARE(test::treeOf(base.filePath(QStringLiteral("kept"))), kept);
        // What the removal had open is emptied; the moved folder stays, as it was not named.
        QCOMPARE(test::treeOf(base.filePath(QStringLiteral("tree"))), QStringList{"moved"});
    }

    // The whole program: the hand-over waits for the old process, the install step swaps,
    // the new version is started and must say it is up, or the old copy comes back.
    void handOver_data()
    {
        // The request offers 2.0.0 in each row; rows differ in how the package is signed, altered
        // or starts. `installed` is the version file at the end and `startedVersions` the full
        // record of starts in order.
        QTest::addColumn<QByteArray>("signedVersion");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<Start>("start");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("installed");
        QTest::addColumn<QByteArray>("startedVersions");
        // Empty: no report; the package is then removed, otherwise kept.
        QTest::addColumn<QString>("reason");

        // The old version must not be in the record: after a good start nothing brings it back.
        QTest::newRow("installs and starts the new version")
            << QByteArray("2.0.0") << Edit() << Start::well << 0 << QByteArray("2.0.0\n")
            << QByteArray("2.0.0\n") << "";
        // The swap does take place here: 2.0.0 is started, does not report that it is up, and the
        // old copy is put back and started. Hence two entries in the record and 1.0.0 installed.
        QTest::newRow("the new version does not start")
            << QByteArray("2.0.0") << Edit() << Start::badly << 1 << QByteArray("1.0.0\n")
            << QByteArray("2.0.0\n1.0.0\n")
            << "Pelko Converter 2.0.0 did not start, so the installed copy was kept.";
        // Refused before the swap, so 2.0.0 does not appear among the starts; the old version is
        // started again, as the user would otherwise be left without the application.
        QTest::newRow("a file changed")
            << QByteArray("2.0.0") << changeVersionFile() << Start::well << 1
            << QByteArray("1.0.0\n") << QByteArray("1.0.0\n") << UpdateFailures::signatureFailed();
        QTest::newRow("an old release offered as a newer one")
            << QByteArray("0.0.9") << Edit() << Start::well << 1 << QByteArray("1.0.0\n")
            << QByteArray("1.0.0\n") << UpdateFailures::otherVersion("0.0.9", "2.0.0");
    }
    void handOver()
    {
        QFETCH(QByteArray, signedVersion);
        QFETCH(Edit, edit);
        QFETCH(Start, start);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, installed);
        QFETCH(QByteArray, startedVersions);
        QFETCH(QString, reason);
        Installation installation;
        QVERIFY(installation.install("1.0.0"));
        QVERIFY(test::makePackage(installation.package, signedVersion, edit, start));

        // A sleeping process plays the running application, long enough that it ends only when the
        // test kills it.
        QProcess old;
        old.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(old.waitForStarted());
        QProcess handOver;
        handOver.setProcessEnvironment(installation.environment());
        const QStringList command =
            test::asUser(QStringList{installer} + installation.handOverArguments(old.processId()));
        handOver.start(command.first(), command.mid(1));
        QVERIFY(handOver.waitForStarted());
        // Gives the hand-over half a second in which to go wrong: it must still be waiting and
        // must not have replaced the copy while the old process runs.
        QTest::qWait(500);
        QCOMPARE(handOver.state(), QProcess::Running);
        QCOMPARE(installation.installedVersion(), "1.0.0\n");

        old.kill();
        // Reaps the killed process. Until then its process id would still exist, and the hand-over
        // could take it for running.
        QVERIFY(old.waitForFinished());
        QVERIFY(handOver.waitForFinished(40000));
        QCOMPARE(handOver.exitCode(), exitCode);
        QCOMPARE(installation.installedVersion(), installed);
        QCOMPARE(installation.besideTarget(), QStringList{"Pelko Converter.app"});
        // Retried for a while, because the application is a process of its own and may write its
        // line after the hand-over has ended.
        QTRY_COMPARE(test::readAll(installation.started), startedVersions);
        // Success removes the package and leaves no report; a failure keeps the package, and the
        // report says where it is.
        if (reason.isEmpty()) {
            QVERIFY(!QFile::exists(installation.report));
            QVERIFY(!QFile::exists(installation.package));
        } else {
            QCOMPARE(QString::fromUtf8(test::readAll(installation.report)),
                     UpdateFailures::autoUpdateFailed(reason) + installation.packageKept());
            QVERIFY(QFile::exists(installation.package));
        }
    }

    // The disk fills up while the package is unpacked next to the target: nothing of the
    // installed copy is touched, the staging folder goes and the next start says why.
    void fullDiskKeepsTheInstalledCopy()
    {
        test::TinyDisk disk(256 * 1024);
        if (disk.path().isEmpty())
            QSKIP("no mount namespace for a small file system here (unshare -Urm)");
        // The test and the installer see the same disk under different paths: the test checks
        // through disk.path(), while the installer is told the path valid inside its mount
        // namespace.
        Installation installation(disk.path() + QStringLiteral("/apps"));
        installation.installerTarget = disk.inside() + QStringLiteral("/apps/Pelko Converter.app");
        QVERIFY(installation.install("1.0.0"));
        // 400 KiB do not fit on a disk of 256 KiB whatever else is on it. Random bytes hardly
        // compress, so the package is no smaller than what it unpacks to by much.
        QByteArray noise(400 * 1024, '\0');
        // fillRange writes whole 32-bit numbers, so the count is 409600 / 4 = 102400.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()),
                                              noise.size() / 4);
        QVERIFY(test::makePackage(installation.package, "2.0.0", [&](QList<ZipEntry> &entries) {
            entries.append({QStringLiteral("Pelko Converter.app/lib/big"), ZipEntry::Kind::file,
                            noise, false, 0});
        }));
        const QStringList installedTree = test::treeOf(installation.target);

        QProcess handOver;
        handOver.setProcessEnvironment(installation.environment());
        // disk.entered() wraps the installer's command so that it runs where the small disk is
        // mounted; the hand-over's arguments follow it.
        const QStringList command = disk.entered(installer) + installation.handOverArguments(0);
        handOver.start(command.first(), command.mid(1));
        QVERIFY(handOver.waitForFinished(40000));
        QCOMPARE(handOver.exitCode(), 1);
        QCOMPARE(test::treeOf(installation.target), installedTree);
        QCOMPARE(installation.besideTarget(), QStringList{"Pelko Converter.app"});
        QCOMPARE(QString::fromUtf8(test::readAll(installation.report)),
                 UpdateFailures::autoUpdateFailed(UpdateFailures::diskFull()) +
                     installation.packageKept());
        // The old copy is started although the update failed.
        QTRY_COMPARE(test::readAll(installation.started), QByteArray("1.0.0\n"));
    }

    // A target the user may not replace goes through pkexec, which runs the installer's
    // own install step, never a shell, and never with a key of the caller's. Here a
    // stand-in declines, or there is none. As root the hand-over runs as nobody, for whom
    // the folder is not writable.
    void administratorRights_data()
    {
        QTest::addColumn<bool>("pkexecInstalled");
        QTest::addColumn<QString>("reason");
        // The %1 is filled with the target's path by the test, because the path is not known until
        // the installation is made.
        QTest::newRow("declined") << true << "Administrator rights to replace %1 were not granted.";
        QTest::newRow("no pkexec") << false
                                   << "Replacing %1 needs administrator rights, and pkexec is "
                                      "not installed.";
    }
    void administratorRights()
    {
        QFETCH(bool, pkexecInstalled);
        QFETCH(QString, reason);
        Installation installation;
        QVERIFY(installation.install("1.0.0"));
        QVERIFY(test::makePackage(installation.package, "2.0.0"));
        // Readable by all and writable by its owner, as the hand-over may run as nobody and still
        // has to open the package.
        QVERIFY(QFile::setPermissions(installation.package, QFileDevice::Permissions(0x6644)));
        const QDir base(installation.root.path());
        QVERIFY(base.mkpath(QStringLiteral("bin")));
        const QString record = base.filePath(QStringLiteral("pkexec-arguments"));
        QVERIFY(test::writeFile(base.filePath(QStringLiteral("bin/pkexec")),
                                "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" +
                                    QFile::encodeName(record) + "\"\nexit 126\n"));
        QVERIFY(QFile::setPermissions(base.filePath(QStringLiteral("bin/pkexec")),
                                      QFileDevice::Permissions(0x7755)));
        QStringList runAs;
        // Root may write in a folder whatever its mode says, so taking the write permission away
        // works only for an ordinary user. As root the hand-over is started through setpriv as uid
        // 65534 instead, without root's supplementary groups.
        if (::geteuid() == 0) {
            runAs = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), installer};
        } else {
            QVERIFY(QFile::setPermissions(installation.parent, QFileDevice::Permissions(0x5555)));
        }
        const QString path = pkexecInstalled ? base.filePath(QStringLiteral("bin"))
                                             : base.filePath(QStringLiteral("nothing"));

        QProcess handOver;
        handOver.setProcessEnvironment(
            installation.environment(path + QStringLiteral(":/usr/bin:/bin")));
        // When setpriv is used, the installer's path is the last item of runAs, so the hand-over's
        // arguments follow it in both cases.
        handOver.start(runAs.isEmpty() ? installer : QStringLiteral("/usr/bin/setpriv"),
                       runAs + installation.handOverArguments(0));
        QVERIFY(handOver.waitForFinished(40000));
        // Done before the checks, because a failing one returns at once and the temporary folder
        // could not be cleared with its subfolder closed to writing.
        QFile::setPermissions(installation.parent, QFileDevice::Permissions(0x7755));
        QCOMPARE(handOver.exitCode(), 1);

        QCOMPARE(installation.installedVersion(), "1.0.0\n");
        QCOMPARE(QString::fromUtf8(test::readAll(installation.report)),
                 UpdateFailures::autoUpdateFailed(reason.arg(installation.target)) +
                     installation.packageKept());
        QTRY_COMPARE(test::readAll(installation.started), QByteArray("1.0.0\n"));
        if (!pkexecInstalled)
            return;
        // A zero byte follows the last argument too, so splitting gives one empty item at the end:
        // "a\0b\0" becomes a, b and an empty one. It is taken off before the lists are compared.
        QList<QByteArray> arguments = test::readAll(record).split('\0');
        QCOMPARE(arguments.takeLast(), QByteArray());
        // Compares the whole list: the request did hold a public key, and it must not turn up
        // here. The target must arrive as one unaltered argument.
        QCOMPARE(arguments, (QList<QByteArray>{QFile::encodeName(installer), "install", "--target",
                                               QFile::encodeName(installation.target), "--version",
                                               "2.0.0", "--running", "1.0.0"}));
    }

    // A stop signal ends the step where it is: the staging folder goes and the old copy
    // stays, put back if it was swapped out.
    void stopSignalEndsTheStep_data()
    {
        // `swapped` chooses the moment of the signal. Before the swap the step answers with a
        // failure and exit code 1, after it with the line that the old copy is restored and exit
        // code 2.
        QTest::addColumn<bool>("swapped");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("lastLine");
        QTest::newRow("while it stages")
            << false << 1
            << (BundleInstaller::failedPrefix + UpdateFailures::installerStopped().toUtf8());
        QTest::newRow("while it waits for the decision")
            << true << 2 << QByteArray(BundleInstaller::restoredLine);
    }
    void stopSignalEndsTheStep()
    {
        QFETCH(bool, swapped);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, lastLine);
        Installation installation;
        QVERIFY(installation.install("1.0.0"));
        // Large, so that unpacking and checking it take a while.
        QTemporaryDir work;
        // Built in a folder of its own, so that the entries collected from there carry the
        // bundle's folder name as they do in an ordinary package.
        const QString bundle = work.filePath(QStringLiteral("Pelko Converter.app"));
        QVERIFY(test::makeBundle(bundle, "2.0.0") &&
                QDir().mkpath(bundle + QStringLiteral("/lib")));
        QVERIFY(test::writeFile(bundle + QStringLiteral("/lib/large"),
                                QByteArray(128 * 1024 * 1024, '\0')));
        // Signed only after the large file is in place; a file added later would not be covered by
        // the manifest.
        QVERIFY(test::signBundle(bundle, QStringLiteral("2.0.0")));
        QVERIFY(test::writeZip(installation.package, test::entriesOf(work.path(), {})));
        // Empty until `start` runs, as in one of the rows the process may begin only once the
        // folder is being watched.
        std::optional<InstallStep> step;
        const auto start = [&] {
            step.emplace(test::asUser(installCommand(installation)), installation.package,
                         installation.environment());
        };
        if (swapped) {
            start();
            // This line says that the exchange is done and the step now waits for a decision, so
            // the signal meets it with the old copy in the staging folder.
            QCOMPARE(step->line(), QByteArray(BundleInstaller::swappedLine));
        } else {
            // Its staging folder is made.
            QVERIFY(untilFirst(installation.parent, IN_CREATE, start));
        }

        QCOMPARE(::kill(pid_t(step->process().processId()), SIGTERM), 0);
        QCOMPARE(step->line(), lastLine);
        QVERIFY(step->process().waitForFinished(20000));
        // A normal exit shows that the step handled the signal and ended by itself; a process
        // killed by SIGTERM would be reported as crashed and could not have tidied up.
        QCOMPARE(step->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(step->process().exitCode(), exitCode);
        QCOMPARE(installation.installedVersion(), "1.0.0\n");
        QCOMPARE(installation.besideTarget(), QStringList{"Pelko Converter.app"});
    }

    // Run as root, by pkexec or otherwise, the step takes no key from its arguments: the
    // caller could name one of their own.
    void administratorTakesNoKey_data()
    {
        // The rows differ only in PKEXEC_UID, the variable in which pkexec names its caller. Being
        // root must be enough for the refusal, with or without it.
        QTest::addColumn<bool>("pkexec");
        QTest::newRow("through pkexec") << true;
        QTest::newRow("as root without pkexec") << false;
    }
    void administratorTakesNoKey()
    {
        QFETCH(bool, pkexec);
        if (::geteuid() != 0)
            QSKIP("needs root: only the administrator's install step refuses a key");
        Installation installation;
        QVERIFY(installation.install("1.0.0"));
        QVERIFY(test::makePackage(installation.package, "2.0.0"));
        QProcessEnvironment environment = installation.environment();
        // Removed first, so that a value inherited from the test's own surroundings cannot turn
        // the second row into the first.
        environment.remove(QStringLiteral("PKEXEC_UID"));
        if (pkexec)
            environment.insert(QStringLiteral("PKEXEC_UID"), QString::number(test::otherUid));
        InstallStep step(installCommand(installation), installation.package, environment);
        // The key is refused before the step says a line, unlike failures during staging, which
        // are reported on the channel.
        QCOMPARE(step.line(), QByteArray());
        QVERIFY(step.process().waitForFinished(20000));
        // A code of its own, apart from the 1 of a failed step and the 2 of a restored copy.
        QCOMPARE(step.process().exitCode(), 64);
        QCOMPARE(installation.installedVersion(), "1.0.0\n");
        QCOMPARE(installation.besideTarget(), QStringList{"Pelko Converter.app"});
    }
};

// The moc output is included after this line because a class with Q_OBJECT that is defined in a
// .cpp file needs its generated code in the same translation unit.
PELKO_REGISTER_TEST(BundleInstallerTest)
#include "tst_bundleinstaller.moc"
