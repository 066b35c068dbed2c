#include "updates/BundleInstaller.h"

#include "updates/BundleArchive.h"
#include "updates/BundleSignature.h"
#include "updates/UpdateFailures.h"
#include "updates/UpdateVersion.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelko::BundleInstaller {

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// lstat looks at the name itself, so a link called "Some.app" is no bundle folder even when it
// leads to one.
bool isBundleFolder(const QString &path)
{
    struct stat status {};
    return ::lstat(encoded(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           ::lstat(encoded(path + u'/' + QLatin1String(bundleProgram)).constData(), &status) == 0 &&
           S_ISREG(status.st_mode);
}

bool exists(const QString &path)
{
    struct stat status {};
    return ::lstat(encoded(path).constData(), &status) == 0;
}

std::optional<QString> targetRefusal(const QString &target)
{
    const QFileInfo info(target);
    // Comparing with the cleaned path refuses "/opt/x/../Some.app" and a trailing slash. The ban
    // on a leading dot keeps targets apart from the hidden staging folders.
    if (!QDir::isAbsolutePath(target) || QDir::cleanPath(target) != target ||
        info.suffix() != u"app" || info.fileName().startsWith(u'.'))
        return QStringLiteral("%1 is not the folder of an application bundle.").arg(target);
    struct stat status {};
    if (::stat(encoded(info.path()).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return QStringLiteral("The folder %1 does not exist.").arg(info.path());
    if (exists(target) && !isBundleFolder(target))
        return QStringLiteral("%1 is not the folder of an application bundle.").arg(target);
    return std::nullopt;
}

using Clock = std::chrono::steady_clock;

// Each folder from / down to `path`, `path` included.
QStringList foldersDownTo(const QString &path)
{
    QStringList folders;
    for (QString step = path; folders.isEmpty() || folders.first() != u"/";
         step = QFileInfo(step).path())
        folders.prepend(step);
    return folders;
}

// The names in the folder open as `folder`, all read before any is removed: removing
// entries while a folder is read may skip others.
QList<QByteArray> entryNames(int folder)
{
    QList<QByteArray> names;
    DIR *listing = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!listing)
        return names;
    while (const dirent *entry = ::readdir(listing)) {
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(listing);
    return names;
}

// Removes the entry `name` of the folder open as `folder`, and all below it when it is a
// folder. Every step is relative to an open folder and follows no link: an entry that
// another account swaps for a link meanwhile goes as a link, and what it leads to stays.
void removeEntry(int folder, const QByteArray &name)
{
    if (::unlinkat(folder, name.constData(), 0) == 0 || errno != EISDIR)
        return;
    const int inner =
        ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) {
        // No longer a folder: a link or a file took its place.
        ::unlinkat(folder, name.constData(), 0);
        return;
    }
    for (const QByteArray &entry : entryNames(inner))
        removeEntry(inner, entry);
    ::close(inner);
    if (::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0 && errno == ENOTDIR)
        ::unlinkat(folder, name.constData(), 0);
}

// Why the step may not stage next to the target; absent when it may.
std::optional<QString> placeRefusal(const Request &request)
{
    if (std::optional<QString> refusal = targetRefusal(request.target))
        return refusal;
    if (!request.asAdministrator)
        return std::nullopt;
    return changeableByOthers(exists(request.target) ? request.target
                                                     : QFileInfo(request.target).path());
}

// Folders a killed run left next to the target: only this user's, never through a link.
void removeStaleStaging(const QString &parent)
{
    const int folder = ::open(encoded(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    for (const QByteArray &name : entryNames(folder)) {
        struct stat status {};
        if (name.startsWith(stagingPrefix) &&
            ::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(status.st_mode) && status.st_uid == ::geteuid())
            removeEntry(folder, name);
    }
    ::close(folder);
}

// A callback for nftw, where a non-zero result ends the walk and makes stage fail. Modes are set
// outright: 04750 becomes 0755 and 0600 becomes 0644. Links are passed over, since chmod would
// change what they lead to.
int plainPermissions(const char *path, const struct stat *status, int kind, FTW *)
{
    if (kind == FTW_D || kind == FTW_DP)
        return ::chmod(path, 0755);
    if (kind == FTW_F && S_ISREG(status->st_mode))
        return ::chmod(path, (status->st_mode & S_IXUSR) ? 0755 : 0644);
    return 0;
}

int renameError(const QString &from, const QString &to, unsigned int flags)
{
    if (::renameat2(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData(),
                    flags) == 0)
        return 0;
    return errno;
}

enum class Wait { ready, stopped, late };

// Waits until `descriptor` can be read, `stop` can be read (-1: never) or `deadline` passes.
Wait waitFor(int descriptor, int stop, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd waits[] = {{descriptor, POLLIN, 0}, {stop, POLLIN, 0}};
        const int ready = ::poll(waits, 2, int(std::max<qint64>(0, left.count())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0 && waits[1].revents != 0)
            return Wait::stopped;
        return ready > 0 ? Wait::ready : Wait::late;
    }
}

bool writeAll(int descriptor, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t done =
            ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        written += done;
    }
    return true;
}

// What the staging process says: the staging made, or the reason of its refusal.
QByteArray stagingRecord(const std::optional<Staged> &staged, const QString &failure)
{
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    stream << failure << staged.has_value();
    if (staged)
        stream << staged->staging << staged->bundle << staged->version << staged->replacing;
    return record;
}

// False when the record is incomplete: the staging process ended without its word.
bool readStagingRecord(const QByteArray &record, std::optional<Staged> &staged, QString &failure)
{
    QDataStream stream(record);
    bool made = false;
    Staged read;
    stream >> failure >> made;
    if (made)
        stream >> read.staging >> read.bundle >> read.version >> read.replacing;
    if (stream.status() != QDataStream::Ok)
        return false;
    if (made)
        staged = read;
    return true;
}

// Stages in a process of its own. It reads the package and the installed copy, which the
// caller chooses and either of which can hold a read for ever (a file on the caller's FUSE
// mount): killed on a stop or at the deadline, it holds nothing up, and its staging folder
// goes as a stale one.
std::optional<Staged> stageApart(int package, const Request &request, int stop,
                                 Clock::time_point deadline, QString *failure)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *failure = UpdateFailures::writeFailed(errno);
        return std::nullopt;
    }
    const pid_t worker = ::fork();
    if (worker == 0) {
        ::close(report[0]);
        QString refusal;
        const std::optional<Staged> staged = stage(package, request, &refusal);
        writeAll(report[1], stagingRecord(staged, refusal));
        ::_exit(0);
    }
    ::close(report[1]);
    if (worker < 0) {
        ::close(report[0]);
        *failure = UpdateFailures::writeFailed(errno);
        return std::nullopt;
    }
    QByteArray record;
    Wait wait = Wait::ready;
    while ((wait = waitFor(report[0], stop, deadline)) == Wait::ready) {
        char chunk[4096];
        const ssize_t got = ::read(report[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        record.append(chunk, got);
    }
    ::close(report[0]);
    if (wait != Wait::ready)
        ::kill(worker, SIGKILL);
    while (::waitpid(worker, nullptr, 0) < 0 && errno == EINTR) {
    }
    std::optional<Staged> staged;
    if (wait == Wait::ready && readStagingRecord(record, staged, *failure))
        return staged;
    if (!placeRefusal(request))
        removeStaleStaging(QFileInfo(request.target).path());
    *failure = wait == Wait::late ? UpdateFailures::installerTooSlow()
                                  : UpdateFailures::installerStopped();
    return std::nullopt;
}

} // namespace

std::optional<QString> versionRefusal(const QString &signedVersion, const QString &offeredVersion,
                                      const QString &installedVersion)
{
    if (signedVersion != offeredVersion)
        return UpdateFailures::otherVersion(signedVersion, offeredVersion);
    if (!UpdateChecker::isVersion(signedVersion, installedVersion))
        return UpdateFailures::notNewer(signedVersion, installedVersion);
    return std::nullopt;
}

std::optional<Staged> stage(int package, const Request &request, QString *failure)
{
    if (request.publicKey.isEmpty()) {
        *failure = UpdateFailures::noKey();
        return std::nullopt;
    }
    if (const std::optional<QString> refusal = placeRefusal(request)) {
        *failure = *refusal;
        return std::nullopt;
    }
    const QString parent = QFileInfo(request.target).path();
    removeStaleStaging(parent);

    // Made by mkdtemp: mode 0700, owned by whoever runs this step, so nobody else can
    // change what is verified before it is swapped in.
    QByteArray pattern =
        encoded(parent + u'/' + QLatin1String(stagingPrefix) + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        *failure = UpdateFailures::writeFailed(errno);
        return std::nullopt;
    }
    Staged staged;
    staged.staging = QFile::decodeName(pattern);
    staged.replacing = exists(request.target);
    const auto refuse = [&](const QString &reason) {
        discard(staged);
        *failure = reason;
        return std::nullopt;
    };

    if (const std::optional<QString> refusal =
            BundleArchive::unpackZip(package, staged.staging, request.limits))
        return refuse(*refusal);
    const std::optional<QString> bundle = BundleArchive::findBundle(staged.staging);
    if (!bundle)
        return refuse(UpdateFailures::notFound());
    staged.bundle = *bundle;

    QString error;
    const std::optional<QString> version =
        BundleSignature::verify(staged.bundle, request.publicKey, &error);
    if (!version)
        return refuse(error);
    staged.version = *version;
    QString installed = request.runningVersion;
    if (const std::optional<QString> manifest = BundleSignature::manifestVersion(request.target)) {
        if (UpdateChecker::isVersion(*manifest, installed))
            installed = *manifest;
    }
    if (const std::optional<QString> refusal =
            versionRefusal(staged.version, request.offeredVersion, installed))
        return refuse(*refusal);

    // The umask of whoever asked must not leave the installed copy unreadable to others.
    if (::nftw(encoded(staged.bundle).constData(), plainPermissions, 16, FTW_PHYS) != 0)
        return refuse(UpdateFailures::writeFailed(errno));
    return staged;
}

std::optional<QString> swapIn(const Staged &staged, const QString &target)
{
    // An exchange keeps both names occupied throughout. Without an old bundle, RENAME_NOREPLACE
    // makes sure that nothing which has turned up at the target is overwritten.
    const int error =
        renameError(staged.bundle, target, staged.replacing ? RENAME_EXCHANGE : RENAME_NOREPLACE);
    if (error == 0)
        return std::nullopt;
    // Without the exchange there is no swap that leaves either copy whole at every moment.
    if (error == EINVAL)
        return QStringLiteral("The file system of %1 cannot swap folders.").arg(target);
    return UpdateFailures::writeFailed(error);
}

// Needs a successful swapIn with the same arguments. With no old bundle to return, the target's
// place is left empty.
bool swapBack(const Staged &staged, const QString &target)
{
    return renameError(target, staged.bundle,
                       staged.replacing ? RENAME_EXCHANGE : RENAME_NOREPLACE) == 0;
}

void discard(const Staged &staged)
{
    removeTree(staged.staging);
}

std::optional<QString> changeableByOthers(const QString &path)
{
    for (const QString &folder : foldersDownTo(path)) {
        struct stat status {};
        const bool found = ::lstat(encoded(folder).constData(), &status) == 0;
        if (found && S_ISLNK(status.st_mode))
            return QStringLiteral("The folder %1 is reached through a link.").arg(folder);
        if (!found || !S_ISDIR(status.st_mode) || status.st_uid != 0 ||
            (status.st_mode & (S_IWGRP | S_IWOTH)))
            return QStringLiteral("The folder %1 can be changed by others than the "
                                  "administrator.")
                .arg(folder);
    }
    return std::nullopt;
}

void removeTree(const QString &path)
{
    const QFileInfo entry(path);
    const QByteArray name = encoded(entry.fileName());
    if (path.isEmpty() || name.isEmpty() || name == "." || name == "..")
        return;
    const int folder =
        ::open(encoded(entry.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    removeEntry(folder, name);
    ::close(folder);
}

int serve(int package, int channel, const Request &request, int stop,
          std::chrono::milliseconds decisionTimeout)
{
    // A socket takes these few short lines at once; a terminal or a file of the caller's
    // could hold a write for ever.
    struct stat status {};
    if (::fstat(channel, &status) != 0 || !S_ISSOCK(status.st_mode))
        return 1;
    const auto deadline = Clock::now() + stepDeadline;
    QString failure;
    const std::optional<Staged> staged = stageApart(package, request, stop, deadline, &failure);
    if (staged) {
        if (const std::optional<QString> refusal = swapIn(*staged, request.target)) {
            discard(*staged);
            failure = *refusal;
        }
    }
    if (!staged || !failure.isEmpty()) {
        // One line: a reason may quote a name that holds a line break.
        writeLine(channel, failedPrefix + failure.toUtf8().replace('\n', ' '));
        return 1;
    }
    writeLine(channel, swappedLine);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (readLine(channel, std::min(decisionTimeout, left), stop) == QByteArray(keepLine)) {
        discard(*staged);
        writeLine(channel, keptLine);
        return 0;
    }
    if (swapBack(*staged, request.target))
        discard(*staged);
    writeLine(channel, restoredLine);
    return 2;
}

std::optional<QByteArray> readLine(int channel, std::chrono::milliseconds timeout, int stop)
{
    QByteArray line;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (waitFor(channel, stop, deadline) != Wait::ready)
            return std::nullopt;
        char byte = 0;
        const ssize_t got = ::read(channel, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        if (byte == '\n')
            return line;
        if (line.size() >= 4096)
            return std::nullopt;
        line.append(byte);
    }
}

bool writeLine(int channel, const QByteArray &line)
{
    return writeAll(channel, line + '\n');
}

} // namespace pelko::BundleInstaller
