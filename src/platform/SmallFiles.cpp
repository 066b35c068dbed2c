/*
 * Reads a small regular file whole, and writes a file so that its name shows either the old
 * content or the new, not a half-written one. Writing goes through writeAll into a temporary file
 * beside the target, which is synced and renamed to the target's name before the folder is synced
 * too. The order of these steps is what makes the result hold after a crash.
 */
#include "SmallFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Owns `fd` and closes it on each way out of the scope; a negative value means none. It must not
// be copied, or both copies would close the same number.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// The bytes, read through a descriptor of a regular file found without following a
// link, at most one byte beyond `limit`; absent with the reason in `error`.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit, QString &error)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; O_NOFOLLOW makes a link
    // at the end of the path fail with ELOOP.
    Descriptor file{::open(QFile::encodeName(path).constData(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat status {};
    if (file.fd < 0) {
        error = errno == ELOOP ? QStringLiteral("it is a link") : systemError(errno);
        return std::nullopt;
    }
    // Asked of the descriptor, not the path, so the file checked is the one read even if the name
    // changes hands meanwhile.
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = QStringLiteral("it is not a regular file");
        return std::nullopt;
    }
    if (status.st_size > limit) {
        error = QStringLiteral("it is larger than %1 KiB").arg(limit / 1024);
        return std::nullopt;
    }
    // The extra byte covers a file that grows after the size check: a result of limit + 1 bytes
    // tells the caller it is too large.
    QByteArray bytes(limit + 1, Qt::Uninitialized);
    qsizetype total = 0;
    while (total < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + total, size_t(bytes.size() - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = systemError(errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        total += n;
    }
    bytes.truncate(total);
    return bytes;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since trying again without progress could loop forever.
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes, bool replace, QString &error)
{
    const QFileInfo target(path);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    Descriptor folderFd{::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folderFd.fd < 0) {
        error = systemError(errno);
        return false;
    }
    const QByteArray name = QFile::encodeName(target.fileName());
    QByteArray temporary;
    Descriptor file;
    // A new name beside the target, made relative to the folder's descriptor, so the folder
    // written into is the one synced.
    for (int attempt = 0; attempt < 100 && file.fd < 0; ++attempt) {
        // For "notes.txt" in process 4711 this gives ".notes.txt.4711.0", then ".notes.txt.4711.1"
        // if that exists. O_EXCL refuses a name already taken.
        QByteArray candidate = '.' + name + '.' + QByteArray::number(::getpid()) + '.' +
                               QByteArray::number(qint64(attempt));
        file.fd = ::openat(folderFd.fd, candidate.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file.fd >= 0)
            temporary = candidate;
        else if (errno != EEXIST)
            break;
    }
    if (file.fd < 0) {
        error = systemError(errno);
        return false;
    }
    const auto fail = [&](int code) {
        ::unlinkat(folderFd.fd, temporary.constData(), 0);
        // `code` was taken from errno before the unlinkat above, which may overwrite it.
        error = systemError(code);
        return false;
    };
    // The content must reach the disk before the rename, or a crash could leave the target's name
    // on an incomplete file.
    if (!writeAll(file.fd, bytes) || ::fsync(file.fd) != 0)
        return fail(errno);
    // RENAME_NOREPLACE makes the check for an existing target part of the rename, so no file can
    // appear in between. A target that is a link is itself replaced, not what it points to.
    const int moved =
        replace ? ::renameat(folderFd.fd, temporary.constData(), folderFd.fd, name.constData())
                : ::renameat2(folderFd.fd, temporary.constData(), folderFd.fd, name.constData(),
                              RENAME_NOREPLACE);
    if (moved != 0)
        return fail(errno);
    // On failure here the new file already stands under its name, so there is no temporary one to
    // remove.
    if (::fsync(folderFd.fd) != 0) {
        error = systemError(errno);
        return false;
    }
    return true;
}

} // namespace pelko
