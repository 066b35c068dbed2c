#include "updates/BundleArchive.h"

#include "updates/UpdateFailures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <archive.h>
#include <archive_entry.h>

#include <limits>
#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pelko::BundleArchive {

namespace {

// The library's own refusals (a write through a link, a name with "..") carry no system
// error: 0, or ARCHIVE_ERRNO_MISC, which the public headers do not declare.
bool isLibraryRefusal(archive *writer)
{
    return archive_errno(writer) == 0 || archive_errno(writer) == -1;
}

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

// A relative name that stays below the unpack folder, "" when it would not.
QString insideName(const char *name)
{
    if (!name || !*name)
        return {};
    const QString text = QString::fromUtf8(name);
    if (text.startsWith(u'/'))
        return {};
    for (const QString &part : text.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..")
            return {};
    }
    return QDir::cleanPath(text);
}

bool isInside(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root + u'/');
}

// A link's target, resolved from the folder that holds the link, must stay inside.
bool linkStaysInside(const QString &linkPath, const char *target, const QString &root)
{
    if (!target || !*target || *target == '/')
        return false;
    const QString resolved =
        QDir::cleanPath(QFileInfo(linkPath).path() + u'/' + QString::fromUtf8(target));
    return isInside(resolved, root);
}

// Whether the kernel, resolving `relative` below the folder open as `root`, would leave it.
std::optional<bool> leavesFolder(int root, const QString &relative)
{
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long descriptor =
        ::syscall(SYS_openat2, root, QFile::encodeName(relative).constData(), &how, sizeof how);
    if (descriptor >= 0) {
        ::close(int(descriptor));
        return false;
    }
    if (errno == ENOSYS)
        return std::nullopt;
    return errno == EXDEV;
}

// A chain of links can leave the folder even when each one alone stays inside it
// ("a" to ".", then "b" to "a/.."), so the unpacked links are resolved in full.
std::optional<QString> escapingLink(const QString &root)
{
    const int rootDescriptor =
        ::open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    QDirIterator walk(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    std::optional<QString> escaping;
    while (!escaping && walk.hasNext()) {
        const QFileInfo entry(walk.next());
        if (!entry.isSymLink())
            continue;
        const QString relative = QDir(root).relativeFilePath(entry.filePath());
        std::optional<bool> leaves = leavesFolder(rootDescriptor, relative);
        // Without openat2 the resolved path tells.
        if (!leaves) {
            const QString resolved = entry.canonicalFilePath();
            leaves = !resolved.isEmpty() && !isInside(resolved, canonicalRoot);
        }
        if (*leaves)
            escaping = relative;
    }
    if (rootDescriptor >= 0)
        ::close(rootDescriptor);
    return escaping;
}

QString outside(const QString &name)
{
    return QStringLiteral("The downloaded archive holds an entry outside its folder: %1.")
        .arg(name);
}

QString tooLarge(qint64 bytes)
{
    return QStringLiteral("The downloaded archive unpacks to more than %1.")
        .arg(QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat));
}

// Free bytes where the folder lies; unknown counts as plenty.
qint64 freeBytes(const QString &folder)
{
    struct statvfs figures {};
    if (::statvfs(QFile::encodeName(folder).constData(), &figures) != 0)
        return std::numeric_limits<qint64>::max();
    return qint64(figures.f_bavail) * qint64(figures.f_frsize);
}

// The failure of a write: the disk's own error, else the library's text.
QString writeFailure(archive *writer)
{
    const int error = archive_errno(writer);
    if (error == ENOSPC || error == EDQUOT || error == EFBIG)
        return UpdateFailures::diskFull();
    const char *text = archive_error_string(writer);
    return QStringLiteral("The downloaded archive cannot be unpacked: %1.")
        .arg(text ? QString::fromUtf8(text) : UpdateFailures::writeFailed(error));
}

std::optional<QString> unpackEntries(archive *reader, archive *writer, const QString &root,
                                     const UpdateLimits &limits, const ReadBudget::Stop &stop)
{
    const auto stopped = [&stop] { return stop && stop->load(); };
    qint64 entries = 0;
    qint64 unpacked = 0;
    archive_entry *entry = nullptr;
    for (;;) {
        if (stopped())
            return UpdateFailures::stopped();
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF)
            return std::nullopt;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            return UpdateFailures::notFound();
        if (++entries > limits.archiveEntries) {
            return QStringLiteral("The downloaded archive holds more than %1 entries.")
                .arg(limits.archiveEntries);
        }
        const char *rawName = archive_entry_pathname_utf8(entry)
                                  ? archive_entry_pathname_utf8(entry)
                                  : archive_entry_pathname(entry);
        const QString name = insideName(rawName);
        if (name.isEmpty())
            return outside(QString::fromUtf8(rawName ? rawName : ""));
        const mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return QStringLiteral("The downloaded archive holds %1, which is no file, folder "
                                  "or link.")
                .arg(name);
        if (archive_entry_hardlink(entry))
            return QStringLiteral("The downloaded archive holds a hard link: %1.").arg(name);
        // The folder itself, as some archivers list it.
        if (name == u".")
            continue;
        const QString destination = root + u'/' + name;
        if (type == AE_IFLNK && !linkStaysInside(destination, archive_entry_symlink(entry), root))
            return outside(name);
        if (archive_entry_size_is_set(entry) && type == AE_IFREG) {
            const qint64 size = archive_entry_size(entry);
            if (size < 0 || size > limits.unpackedBytes - unpacked)
                return tooLarge(limits.unpackedBytes);
            if (size > freeBytes(root))
                return UpdateFailures::diskFull();
        }
        // Never a set-user-id, set-group-id or sticky bit: only the executable bit counts.
        const mode_t permissions =
            type == AE_IFREG && !(archive_entry_perm(entry) & 0111) ? 0644 : 0755;
        archive_entry_set_perm(entry, permissions);
        archive_entry_copy_pathname(entry, QFile::encodeName(destination).constData());
        if (archive_write_header(writer, entry) < ARCHIVE_WARN) {
            if (isLibraryRefusal(writer))
                return outside(name);
            return writeFailure(writer);
        }
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            if (stopped())
                return UpdateFailures::stopped();
            const int read = archive_read_data_block(reader, &block, &size, &offset);
            if (read == ARCHIVE_EOF)
                break;
            if (read != ARCHIVE_OK)
                return UpdateFailures::notFound();
            // A size the header did not announce, or announced wrongly, is counted here.
            unpacked += qint64(size);
            if (unpacked > limits.unpackedBytes)
                return tooLarge(limits.unpackedBytes);
            if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
                return writeFailure(writer);
        }
        if (archive_write_finish_entry(writer) < ARCHIVE_WARN)
            return writeFailure(writer);
    }
}

} // namespace

std::optional<QString> unpackZip(int archiveDescriptor, const QString &folder,
                                 const UpdateLimits &limits, const ReadBudget::Stop &stop)
{
    // Resolved, so that the library's check for links on the way to each entry meets none
    // above the folder, where a link is nobody's trickery.
    const QString root = QFileInfo(folder).canonicalFilePath();
    struct stat status {};
    if (root.isEmpty() || ::fstat(archiveDescriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        ::lseek(archiveDescriptor, 0, SEEK_SET) != 0)
        return UpdateFailures::notFound();
    Reader reader(archive_read_new(), &archive_read_free);
    Writer writer(archive_write_disk_new(), &archive_write_free);
    if (!reader || !writer)
        return UpdateFailures::notFound();
    archive_read_support_format_zip(reader.get());
    // The checks of each name come first; these catch whatever they miss. Every entry is
    // written under its absolute destination, so absolute paths as such are allowed here.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_fd(reader.get(), archiveDescriptor, 64 * 1024) != ARCHIVE_OK)
        return UpdateFailures::notFound();

    if (std::optional<QString> refusal =
            unpackEntries(reader.get(), writer.get(), root, limits, stop))
        return refusal;
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return writeFailure(writer.get());
    if (const std::optional<QString> link = escapingLink(root))
        return outside(*link);
    return std::nullopt;
}

std::optional<QString> unpackZip(const QString &path, const QString &folder,
                                 const UpdateLimits &limits, const ReadBudget::Stop &stop)
{
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return UpdateFailures::notFound();
    std::optional<QString> refusal = unpackZip(descriptor, folder, limits, stop);
    ::close(descriptor);
    return refusal;
}

std::optional<QString> findBundle(const QString &folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isDir())
            continue;
        if (entry.suffix() == u"app")
            return entry.filePath();
        if (std::optional<QString> inner = findBundle(entry.filePath()))
            return inner;
    }
    return std::nullopt;
}

} // namespace pelko::BundleArchive
