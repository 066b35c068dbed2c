#include "updates/BundleArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace pelko::BundleArchive {

namespace {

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

// A chain of links can leave the folder even when each one alone stays inside it
// ("a" to ".", then "b" to "a/.."), so the unpacked links are resolved in full.
void removeEscapingLinks(const QString &root)
{
    QDirIterator walk(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    QStringList escaping;
    while (walk.hasNext()) {
        const QFileInfo entry(walk.next());
        if (!entry.isSymLink())
            continue;
        const QString resolved = entry.canonicalFilePath();
        if (resolved.isEmpty() || !isInside(resolved, root))
            escaping.append(entry.filePath());
    }
    for (const QString &link : std::as_const(escaping))
        QFile::remove(link);
}

} // namespace

void unpackZip(const QString &archivePath, const QString &folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return;
    Reader reader(archive_read_new(), &archive_read_free);
    Writer writer(archive_write_disk_new(), &archive_write_free);
    if (!reader || !writer)
        return;
    archive_read_support_format_zip(reader.get());
    // Never through a link already unpacked, never a name with "..": the checks below
    // come first, these catch whatever they miss.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(),
                                   64 * 1024) != ARCHIVE_OK)
        return;

    archive_entry *entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        const QString name =
            insideName(archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry)
                                                          : archive_entry_pathname(entry));
        const mode_t type = archive_entry_filetype(entry);
        if (name.isEmpty() || name == u"." ||
            (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
            continue;
        const QString destination = root + u'/' + name;
        if (type == AE_IFLNK && !linkStaysInside(destination, archive_entry_symlink(entry), root))
            continue;
        if (const char *hardlink = archive_entry_hardlink(entry)) {
            const QString linked = insideName(hardlink);
            if (linked.isEmpty())
                continue;
            archive_entry_copy_hardlink(entry, QFile::encodeName(root + u'/' + linked).constData());
        }
        archive_entry_copy_pathname(entry, QFile::encodeName(destination).constData());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            continue;
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        while (archive_read_data_block(reader.get(), &block, &size, &offset) == ARCHIVE_OK) {
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                break;
        }
        archive_write_finish_entry(writer.get());
    }
    archive_write_close(writer.get());
    removeEscapingLinks(root);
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
