#include "FileIntakeService.h"

#include "model/MediaFileTypes.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace pelko::FileIntakeService {

namespace {

// Gathers what a scan finds in small records and makes the media records at the end:
// growing a list of full records would move every record at each reallocation.
class Collector {
public:
    explicit Collector(ConversionMode mode)
        : m_mode(mode)
    {
    }

    void add(MediaKind kind, QString path, QString relativePath, qint64 size)
    {
        Bucket bucket = Bucket::accepted;
        if (!MediaFileTypes::isAccepted(path, m_mode))
            bucket = kind == MediaKind::video ? Bucket::skippedVideo : Bucket::skippedAudio;
        m_found[static_cast<std::size_t>(bucket)].push_back(
            {std::move(path), std::move(relativePath), size, kind});
    }

    void countUnsupported() { ++m_unsupported; }

    [[nodiscard]] IntakeScanResult result() const
    {
        return {records(Bucket::accepted), records(Bucket::skippedVideo),
                records(Bucket::skippedAudio), m_unsupported};
    }

private:
    enum class Bucket : std::size_t { accepted, skippedVideo, skippedAudio };
    struct Found {
        QString path;
        QString relativePath;
        qint64 size = 0;
        MediaKind kind = MediaKind::video;
    };

    [[nodiscard]] QList<MediaFile> records(Bucket bucket) const
    {
        const std::vector<Found> &found = m_found[static_cast<std::size_t>(bucket)];
        QList<MediaFile> files;
        files.reserve(static_cast<qsizetype>(found.size()));
        for (const Found &item : found) {
            MediaFile file;
            file.url = item.path;
            file.relativePath = item.relativePath;
            file.fileSize = item.size;
            file.kind = item.kind;
            files.append(std::move(file));
        }
        return files;
    }

    ConversionMode m_mode;
    std::array<std::vector<Found>, 3> m_found;
    int m_unsupported = 0;
};

QString withSeparator(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// Walks the tree with readdir and its entry types, so that a plain entry costs one
// stat at most (for the size of a media file) and only links are resolved. Names
// starting with a dot are hidden: they are not listed and their folders not entered.
// Linked folders are not entered.
void scanFolder(Collector &collector, const QString &folder)
{
    const QString below = withSeparator(folder);
    const QString folderName = QFileInfo(folder).fileName();
    const auto relativePath = [&](const QString &path, const QString &fileName) {
        // Compared up to the separator, so a link into a sibling "Shoot2" is not taken
        // for a file below "Shoot".
        return folderName + u'/' + (path.startsWith(below) ? path.mid(below.size()) : fileName);
    };

    QStringList pending = {folder};
    while (!pending.isEmpty()) {
        const QString parent = withSeparator(pending.takeLast());
        DIR *dir = opendir(QFile::encodeName(parent).constData());
        if (!dir)
            continue;
        const int dirFd = dirfd(dir);
        while (const dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            unsigned char type = entry->d_type;
            struct stat status = {};
            bool haveStatus = false;
            if (type == DT_UNKNOWN) {
                if (fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = IFTODT(status.st_mode);
                haveStatus = true;
            }
            const QString name = QFile::decodeName(entry->d_name);
            if (type == DT_DIR) {
                pending.append(parent + name);
            } else if (type == DT_REG) {
                const std::optional<MediaKind> kind = MediaFileTypes::classify(name);
                if (!kind) {
                    collector.countUnsupported();
                    continue;
                }
                if (!haveStatus && fstatat(dirFd, entry->d_name, &status, 0) != 0)
                    status.st_size = 0;
                const QString path = parent + name;
                collector.add(*kind, path, relativePath(path, name), status.st_size);
            } else if (type == DT_LNK) {
                const QString path = QFileInfo(parent + name).canonicalFilePath();
                const QFileInfo target(path);
                if (path.isEmpty() || !target.isFile())
                    continue;
                const std::optional<MediaKind> kind = MediaFileTypes::classify(path);
                if (!kind) {
                    collector.countUnsupported();
                    continue;
                }
                collector.add(*kind, path, relativePath(path, target.fileName()), target.size());
            }
        }
        closedir(dir);
    }
}

} // namespace

IntakeScanResult scan(const QStringList &urls, ConversionMode mode)
{
    Collector collector(mode);
    for (const QString &url : urls) {
        const QString resolved = QFileInfo(url).canonicalFilePath();
        if (resolved.isEmpty())
            continue;
        const QFileInfo info(resolved);
        if (info.isDir()) {
            scanFolder(collector, resolved);
            continue;
        }
        const std::optional<MediaKind> kind = MediaFileTypes::classify(resolved);
        if (!kind)
            collector.countUnsupported();
        else
            // QFileInfo reports 0 when the size cannot be read.
            collector.add(*kind, resolved, info.fileName(), info.size());
    }
    return collector.result();
}

} // namespace pelko::FileIntakeService
