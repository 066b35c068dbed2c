#include "OutputPlacement.h"

#include "OutputNaming.h"
#include "TemporaryGuardian.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko {

namespace {

bool sameFile(const struct stat &a, const struct stat &b)
{
    // Inode numbers are unique only within one file system, hence the device as well.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `folder` still names the file open at `descriptor`.
bool stillNamed(int descriptor, int folder, const char *name)
{
    struct stat opened = {};
    struct stat named = {};
    // Links are not followed: one put under the name since then has its own inode and counts as
    // another file.
    return ::fstat(descriptor, &opened) == 0 &&
           ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether a child can reach a folder through its own descriptor table.
bool hasDescriptorPaths()
{
    static const bool present = ::access("/proc/self/fd", X_OK) == 0;
    return present;
}

// The temporary outputs this program made and still holds: each file by its folder.
// Never destroyed: the program may be ending through exit() when they are removed.
struct LiveOutputs {
    std::mutex mutex;
    QHash<QByteArray, QByteArray> files;
};

LiveOutputs &liveOutputs()
{
    static auto *outputs = new LiveOutputs;
    return *outputs;
}

// Removes the entries of a temporary folder, which `folder` holds open (one level: ffmpeg
// makes no folders), then the folder itself.
bool removeTemporaryFolder(int parent, const char *name, int folder)
{
    const int listing = ::dup(folder);
    if (listing < 0)
        return false;
    DIR *entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return false;
    }
    while (const dirent *entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

} // namespace

TemporaryOutput::TemporaryOutput(const QString &outputPath)
{
    m_path = temporaryOutputPath(outputPath);
    m_outputFolder = ::open(QFile::encodeName(QFileInfo(outputPath).path()).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_outputFolder < 0) {
        m_failure = systemError(errno);
        return;
    }
    // Another name is tried only when another run's clean-up took the folder between its
    // creation and its lock.
    constexpr int attempts = 8;
    for (int attempt = 0; attempt < attempts && m_folder < 0; ++attempt) {
        if (attempt > 0)
            m_path = temporaryOutputPath(outputPath);
        const QFileInfo file(m_path);
        m_fileName = QFile::encodeName(file.fileName());
        m_folderName = QFile::encodeName(QFileInfo(file.path()).fileName());
        if (::mkdirat(m_outputFolder, m_folderName.constData(), 0700) != 0) {
            m_failure = systemError(errno);
            return;
        }
        const int folder = ::openat(m_outputFolder, m_folderName.constData(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) {
            m_failure = systemError(errno);
            return;
        }
        // Without locks on this file system the folder is used as it is, and no clean-up of
        // another run ever takes it.
        m_locked = ::flock(folder, LOCK_EX | LOCK_NB) == 0;
        const bool heldElsewhere = !m_locked && errno == EWOULDBLOCK;
        if (heldElsewhere || !stillNamed(folder, m_outputFolder, m_folderName.constData())) {
            m_locked = false;
            ::close(folder);
            continue;
        }
        m_folder = folder;
    }
    if (m_folder < 0) {
        m_failure = systemError(EEXIST);
        return;
    }
    m_file = ::openat(m_folder, m_fileName.constData(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (m_file < 0) {
        m_failure = systemError(errno);
        return;
    }
    list();
}

TemporaryOutput::~TemporaryOutput()
{
    if (m_listed) {
        LiveOutputs &outputs = liveOutputs();
        const std::lock_guard lock(outputs.mutex);
        outputs.files.remove(QFile::encodeName(QFileInfo(m_path).path()));
    }
    if (m_file >= 0)
        ::close(m_file);
    if (m_folder >= 0) {
        // The folder is this account's alone, so what is in it is this run's; a folder that
        // stands at its name by now is not.
        if (stillNamed(m_folder, m_outputFolder, m_folderName.constData()))
            removeTemporaryFolder(m_outputFolder, m_folderName.constData(), m_folder);
        ::close(m_folder);
    }
    if (m_outputFolder >= 0)
        ::close(m_outputFolder);
    if (m_listed)
        TemporaryGuardian::release(QFileInfo(m_path).path());
}

void TemporaryOutput::list()
{
    LiveOutputs &outputs = liveOutputs();
    const std::lock_guard lock(outputs.mutex);
    outputs.files.insert(QFile::encodeName(QFileInfo(m_path).path()), QFile::encodeName(m_path));
    m_listed = true;
    // The folder, with what ffmpeg writes into it.
    TemporaryGuardian::watch(QFileInfo(m_path).path());
}

QString TemporaryOutput::writerPath() const
{
    if (m_failure || !hasDescriptorPaths())
        return m_path;
    return QStringLiteral("/proc/self/fd/%1/").arg(m_folder) + QFile::decodeName(m_fileName);
}

qint64 TemporaryOutput::size() const
{
    struct stat status = {};
    return m_file >= 0 && ::fstat(m_file, &status) == 0 ? status.st_size : 0;
}

bool TemporaryOutput::truncate()
{
    return m_file >= 0 && ::ftruncate(m_file, 0) == 0;
}

bool TemporaryOutput::isStillOurs() const
{
    return m_file >= 0 && stillNamed(m_file, m_folder, m_fileName.constData());
}

MoveOutcome TemporaryOutput::moveTo(const QString &fileName, bool replacing)
{
    if (!isStillOurs())
        return MoveOutcome::failed;
    const QByteArray target = QFile::encodeName(fileName);
    const char *source = m_fileName.constData();
    if (replacing) {
        if (::renameat(m_folder, source, m_outputFolder, target.constData()) == 0)
            return MoveOutcome::moved;
        return errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST ? MoveOutcome::nameTaken
                                                                        : MoveOutcome::failed;
    }
    if (::renameat2(m_folder, source, m_outputFolder, target.constData(), RENAME_NOREPLACE) == 0)
        return MoveOutcome::moved;
    if (errno == EEXIST)
        return MoveOutcome::nameTaken;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return MoveOutcome::failed;

    if (::linkat(m_folder, source, m_outputFolder, target.constData(), 0) == 0) {
        ::unlinkat(m_folder, source, 0);
        return MoveOutcome::moved;
    }
    if (errno == EEXIST)
        return MoveOutcome::nameTaken;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return MoveOutcome::failed;

    const int claim = ::openat(m_outputFolder, target.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (claim < 0)
        return errno == EEXIST ? MoveOutcome::nameTaken : MoveOutcome::failed;
    ::close(claim);
    if (::renameat(m_folder, source, m_outputFolder, target.constData()) == 0)
        return MoveOutcome::moved;
    ::unlinkat(m_outputFolder, target.constData(), 0);
    return MoveOutcome::failed;
}

bool TemporaryOutput::takeModificationTime(const QString &sourcePath)
{
    struct stat source = {};
    if (m_file < 0 || ::stat(QFile::encodeName(sourcePath).constData(), &source) != 0)
        return false;
    // Through the descriptor: the file moved is the one changed, whatever its name leads to.
    // Both times, as a copy that keeps them does: exfat-fuse takes an access time left
    // out (UTIME_OMIT) for "now", and sets the modification time to it as well.
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    return ::futimens(m_file, times) == 0;
}

void removeTemporaryOutput(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
    ::rmdir(QFile::encodeName(QFileInfo(path).path()).constData());
}

void removeLiveTemporaryOutputs()
{
    LiveOutputs &outputs = liveOutputs();
    const std::lock_guard lock(outputs.mutex);
    for (const QByteArray &file : std::as_const(outputs.files))
        removeTemporaryOutput(QFile::decodeName(file));
}

qsizetype removeStaleTemporaryFiles(const QList<ConversionJob> &jobs, const ReadBudget::Stop &stop)
{
    const auto stopped = [&stop] { return stop && stop->load(); };
    QSet<QString> folders;
    for (const ConversionJob &job : jobs)
        folders.insert(QFileInfo(job.outputURL).path());

    qsizetype removed = 0;
    for (const QString &folder : std::as_const(folders)) {
        if (stopped())
            break;
        const int folderDescriptor =
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderDescriptor < 0)
            continue;
        DIR *entries = ::fdopendir(folderDescriptor);
        if (!entries) {
            ::close(folderDescriptor);
            continue;
        }
        while (const dirent *entry = stopped() ? nullptr : ::readdir(entries)) {
            if (!isTemporaryOutputName(QFile::decodeName(entry->d_name)))
                continue;
            // Never follows a link, never waits on a FIFO.
            const int descriptor = ::openat(folderDescriptor, entry->d_name,
                                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (descriptor < 0)
                continue;
            struct stat status = {};
            // A temporary folder, or a file that an earlier version wrote in the open.
            if (::fstat(descriptor, &status) == 0 &&
                (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) &&
                ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
                stillNamed(descriptor, folderDescriptor, entry->d_name) &&
                (S_ISDIR(status.st_mode)
                     ? removeTemporaryFolder(folderDescriptor, entry->d_name, descriptor)
                     : ::unlinkat(folderDescriptor, entry->d_name, 0) == 0))
                ++removed;
            ::close(descriptor);
        }
        ::closedir(entries);
    }
    return removed;
}

} // namespace pelko
