#include "FileIntakeService.h"

#include "model/EnumCatalog.h"
#include "model/Logging.h"
#include "model/MediaFileTypes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <QUtf8StringView>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko::FileIntakeService {

namespace {

// Gathers what a scan finds in small records and makes the media records at the end:
// growing a list of full records would move every record at each reallocation.
class Collector {
public:
    Collector(ConversionMode mode, const ScanSink &sink)
        : m_mode(mode)
        , m_sink(sink)
    {
        m_sinceSent.start();
    }

    [[nodiscard]] bool stopped() const
    {
        return m_sink.stop && m_sink.stop->load(std::memory_order_relaxed);
    }

    void add(MediaKind kind, QString path, QString relativePath, qint64 size)
    {
        Bucket bucket = Bucket::accepted;
        if (!MediaFileTypes::isAccepted(path, m_mode)) {
            bucket = kind == MediaKind::video ? Bucket::skippedVideo : Bucket::skippedAudio;
            qCDebug(lcIntake).noquote()
                << "skipped" << path << "(not taken in" << rawValue(m_mode) << "mode)";
        }
        m_found[static_cast<std::size_t>(bucket)].push_back(
            {std::move(path), std::move(relativePath), size, kind});
        // In batches, so the queue is not rebuilt per file; a small intake is one batch.
        constexpr std::size_t batchSize = 256;
        constexpr qint64 batchMilliseconds = 100;
        if (bucket == Bucket::accepted &&
            (accepted().size() >= batchSize || m_sinceSent.elapsed() >= batchMilliseconds))
            send();
    }

    // Hands the accepted files found since the last call to the sink, if there is one.
    void send()
    {
        if (!m_sink.accepted || accepted().empty() || stopped())
            return;
        m_sink.accepted(records(Bucket::accepted));
        accepted().clear();
        m_sinceSent.restart();
    }

    void countUnsupported() { ++m_unsupported; }

    void enter(const QString &folder) const
    {
        if (m_sink.entered)
            m_sink.entered(folder);
    }

    void skipDestination(const QString &folder)
    {
        qCDebug(lcIntake).noquote() << "left out" << folder << "(the batch's destination)";
        m_skippedDestinations.append(folder);
    }

    [[nodiscard]] IntakeScanResult result() const
    {
        return {records(Bucket::accepted), records(Bucket::skippedVideo),
                records(Bucket::skippedAudio), m_unsupported, m_skippedDestinations};
    }

private:
    enum class Bucket : std::size_t { accepted, skippedVideo, skippedAudio };
    struct Found {
        QString path;
        QString relativePath;
        qint64 size = 0;
        MediaKind kind = MediaKind::video;
    };

    [[nodiscard]] std::vector<Found> &accepted()
    {
        return m_found[static_cast<std::size_t>(Bucket::accepted)];
    }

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
    const ScanSink &m_sink;
    std::array<std::vector<Found>, 3> m_found;
    int m_unsupported = 0;
    QStringList m_skippedDestinations;
    QElapsedTimer m_sinceSent;
};

// A folder as the file system knows it: a bind mount, a linked path or another spelling on
// a case-insensitive file system reaches the same folder by other text.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    friend bool operator==(const FolderIdentity &, const FolderIdentity &) = default;
};

FolderIdentity identityOf(const struct stat &status)
{
    return {status.st_dev, status.st_ino};
}

// Absent when there is no such folder (yet): then nothing can be inside it.
std::optional<FolderIdentity> folderIdentity(const std::optional<QString> &folder)
{
    struct stat status = {};
    if (!folder || ::stat(QFile::encodeName(*folder).constData(), &status) != 0 ||
        !S_ISDIR(status.st_mode))
        return std::nullopt;
    return identityOf(status);
}

QString withSeparator(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// ffmpeg is handed each path as text: a name that is not valid UTF-8 would reach it
// changed, so such a name is not taken.
bool carriesExactly(const char *name)
{
    return QUtf8StringView(name).isValidUtf8();
}

// Walks the tree with readdir and its entry types, so that a plain entry costs one
// stat at most (for the size of a media file, or for a folder's identity when there is a
// destination) and only links are resolved. Names starting with a dot are hidden: they
// are not listed and their folders not entered. Linked folders are not entered, nor the
// destination below the dropped folder.
void scanFolder(Collector &collector, const QString &folder,
                const std::optional<FolderIdentity> &destination)
{
    const QString below = withSeparator(folder);
    const QString folderName = QFileInfo(folder).fileName();
    const auto relativePath = [&](const QString &path, const QString &fileName) -> QString {
        // Compared up to the separator, so a link into a sibling "Shoot2" is not taken
        // for a file below "Shoot".
        return folderName + u'/' + (path.startsWith(below) ? path.mid(below.size()) : fileName);
    };

    QStringList pending = {folder};
    while (!pending.isEmpty() && !collector.stopped()) {
        const QString entered = pending.takeLast();
        const QString parent = withSeparator(entered);
        DIR *dir = opendir(QFile::encodeName(parent).constData());
        if (!dir)
            continue;
        collector.enter(entered);
        const int dirFd = dirfd(dir);
        while (const dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            if (!carriesExactly(entry->d_name)) {
                collector.countUnsupported();
                continue;
            }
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
            const std::optional<MediaKind> kind = MediaFileTypes::classify(name);
            if (type == DT_DIR) {
                // A folder named like a media file is most likely a mistake, not a library.
                if (kind) {
                    collector.countUnsupported();
                } else if (destination &&
                           (haveStatus ||
                            fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) &&
                           identityOf(status) == *destination) {
                    collector.skipDestination(parent + name);
                } else {
                    pending.append(parent + name);
                }
            } else if (type == DT_REG) {
                if (!kind) {
                    qCDebug(lcIntake).noquote()
                        << "ignored" << parent + name << "(not a media file)";
                    collector.countUnsupported();
                    continue;
                }
                if (!haveStatus && fstatat(dirFd, entry->d_name, &status, 0) != 0)
                    status.st_size = 0;
                const QString path = parent + name;
                collector.add(*kind, path, relativePath(path, name), status.st_size);
            } else if (type == DT_LNK) {
                struct stat target = {};
                if (fstatat(dirFd, entry->d_name, &target, 0) != 0) {
                    collector.countUnsupported();
                    continue;
                }
                if (S_ISDIR(target.st_mode))
                    continue;
                const QString path = QFileInfo(parent + name).canonicalFilePath();
                const std::optional<MediaKind> targetKind =
                    S_ISREG(target.st_mode) ? MediaFileTypes::classify(path) : std::nullopt;
                if (path.isEmpty() || !targetKind) {
                    collector.countUnsupported();
                    continue;
                }
                collector.add(*targetKind, path, relativePath(path, QFileInfo(path).fileName()),
                              target.st_size);
            } else {
                // FIFOs, sockets and devices: opening one could block for good.
                qCDebug(lcIntake).noquote() << "ignored" << parent + name << "(not a regular file)";
                collector.countUnsupported();
            }
        }
        closedir(dir);
    }
}

} // namespace

std::optional<QString> rejectionReason(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(encoded.constData(), &status) != 0) {
        struct stat link = {};
        if (::lstat(encoded.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return QStringLiteral("broken link");
        return errno == EACCES ? QStringLiteral("cannot be read")
                               : QStringLiteral("no such file or folder");
    }
    const std::optional<MediaKind> kind =
        MediaFileTypes::classify(QFileInfo(path).canonicalFilePath());
    if (S_ISDIR(status.st_mode)) {
        if (kind)
            return QStringLiteral("a folder, not a media file");
        if (::access(encoded.constData(), R_OK | X_OK) != 0)
            return QStringLiteral("folder cannot be read");
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("not a regular file");
    if (!kind)
        return QStringLiteral("not a supported file");
    return std::nullopt;
}

IntakeScanResult scan(const QStringList &urls, ConversionMode mode,
                      const std::optional<QString> &destination)
{
    return scan(urls, mode, destination, ScanSink());
}

IntakeScanResult scan(const QStringList &urls, ConversionMode mode,
                      const std::optional<QString> &destination, const ScanSink &sink)
{
    const std::optional<FolderIdentity> destinationFolder = folderIdentity(destination);
    Collector collector(mode, sink);
    for (const QString &url : urls) {
        if (collector.stopped())
            break;
        if (const std::optional<QString> reason = rejectionReason(url)) {
            qCDebug(lcIntake).noquote() << QStringLiteral("ignored") << url
                                        << QStringLiteral("(") + *reason + QStringLiteral(")");
            collector.countUnsupported();
            continue;
        }
        const QString resolved = QFileInfo(url).canonicalFilePath();
        const QFileInfo info(resolved);
        const std::optional<MediaKind> kind = MediaFileTypes::classify(resolved);
        if (info.isDir())
            scanFolder(collector, resolved, destinationFolder);
        else if (kind)
            // QFileInfo reports 0 when the size cannot be read.
            collector.add(*kind, resolved, info.fileName(), info.size());
        else {
            qCDebug(lcIntake).noquote() << "ignored" << url << "(not a media file)";
            collector.countUnsupported();
        }
    }
    collector.send();
    return collector.result();
}

} // namespace pelko::FileIntakeService
