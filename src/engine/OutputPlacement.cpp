#include "OutputPlacement.h"

#include "OutputNaming.h"
#include "TemporaryGuardian.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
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
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `folder` still names the file open at `descriptor`.
bool stillNamed(int descriptor, int folder, const char *name)
{
    struct stat opened = {};
    struct stat named = {};
    return ::fstat(descriptor, &opened) == 0 &&
           ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named);
}

// The temporary outputs this program made and still holds, by encoded name. Never
// destroyed: the program may be ending through exit() when they are removed.
struct LiveOutputs {
    std::mutex mutex;
    QSet<QByteArray> names;
};

LiveOutputs &liveOutputs()
{
    static auto *outputs = new LiveOutputs;
    return *outputs;
}

} // namespace

MoveOutcome moveWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return MoveOutcome::moved;
    if (errno == EEXIST)
        return MoveOutcome::nameTaken;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return MoveOutcome::failed;

    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return MoveOutcome::moved;
    }
    if (errno == EEXIST)
        return MoveOutcome::nameTaken;
    if (errno != EPERM && errno != EOPNOTSUPP)
        return MoveOutcome::failed;

    const int claim =
        ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (claim < 0)
        return errno == EEXIST ? MoveOutcome::nameTaken : MoveOutcome::failed;
    ::close(claim);
    if (::rename(source.constData(), target.constData()) == 0)
        return MoveOutcome::moved;
    ::unlink(target.constData());
    return MoveOutcome::failed;
}

MoveOutcome moveReplacing(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return MoveOutcome::moved;
    return errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST ? MoveOutcome::nameTaken
                                                                    : MoveOutcome::failed;
}

TemporaryOutput::TemporaryOutput(const QString &outputPath)
{
    // Another name is tried only when another run's clean-up took this one between its
    // creation and its lock.
    constexpr int attempts = 8;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        m_path = temporaryOutputPath(outputPath);
        const QByteArray name = QFile::encodeName(m_path);
        const int descriptor =
            ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (descriptor < 0)
            return;
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const bool heldElsewhere = errno == EWOULDBLOCK;
            ::close(descriptor);
            // Without locks on this file system the file is used as it is, and no clean-up
            // ever takes it.
            if (!heldElsewhere) {
                list();
                return;
            }
            continue;
        }
        if (stillNamed(descriptor, AT_FDCWD, name.constData())) {
            m_descriptor = descriptor;
            list();
            return;
        }
        ::close(descriptor);
    }
}

TemporaryOutput::~TemporaryOutput()
{
    if (m_listed) {
        TemporaryGuardian::release(m_path);
        LiveOutputs &outputs = liveOutputs();
        const std::lock_guard lock(outputs.mutex);
        outputs.names.remove(QFile::encodeName(m_path));
    }
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void TemporaryOutput::list()
{
    LiveOutputs &outputs = liveOutputs();
    const std::lock_guard lock(outputs.mutex);
    outputs.names.insert(QFile::encodeName(m_path));
    m_listed = true;
    TemporaryGuardian::watch(m_path);
}

void removeLiveTemporaryOutputs()
{
    LiveOutputs &outputs = liveOutputs();
    const std::lock_guard lock(outputs.mutex);
    for (const QByteArray &name : std::as_const(outputs.names))
        ::unlink(name.constData());
}

qsizetype removeStaleTemporaryFiles(const QList<ConversionJob> &jobs)
{
    QSet<QString> folders;
    for (const ConversionJob &job : jobs)
        folders.insert(QFileInfo(job.outputURL).path());

    qsizetype removed = 0;
    for (const QString &folder : std::as_const(folders)) {
        const int folderDescriptor =
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderDescriptor < 0)
            continue;
        DIR *entries = ::fdopendir(folderDescriptor);
        if (!entries) {
            ::close(folderDescriptor);
            continue;
        }
        while (const dirent *entry = ::readdir(entries)) {
            if (!isTemporaryOutputName(QFile::decodeName(entry->d_name)))
                continue;
            // Never follows a link, never waits on a FIFO.
            const int descriptor = ::openat(folderDescriptor, entry->d_name,
                                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (descriptor < 0)
                continue;
            struct stat status = {};
            if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
                stillNamed(descriptor, folderDescriptor, entry->d_name) &&
                ::unlinkat(folderDescriptor, entry->d_name, 0) == 0)
                ++removed;
            ::close(descriptor);
        }
        ::closedir(entries);
    }
    return removed;
}

} // namespace pelko
