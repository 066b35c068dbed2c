/*
 * Keeps, between runs, which files a watch has dealt with: a JSON map from path to size and
 * modification time, in one file named after the set of folders. `open` takes the lock, then reads
 * that file through `readFiles`; `handled` and `record` work on the map in memory, and nothing
 * reaches the disk until `save`. A file counts as handled when both numbers of its stamp equal the
 * recorded ones.
 */
#include "WatchState.h"

#include "platform/SmallFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko {

namespace {

// `readFiles` accepts no other number, so raising it makes `open` move existing state files aside
// and start empty.
constexpr int stateVersion = 1;
// Stands for a missing time; 0 or -1 would not do, since a file may carry a time at or before the
// epoch.
constexpr qint64 noTime = std::numeric_limits<qint64>::min();

QString stateFolder()
{
    const QString configured = qEnvironmentVariable("XDG_STATE_HOME");
    // The base directory rules say to ignore a relative one.
    const QString base = QDir::isAbsolutePath(configured)
                             ? configured
                             : QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/pelko-converter");
}

// The same file for the same folders in whatever order they are given.
QString stateFileName(QStringList folders)
{
    folders.sort();
    // A path cannot contain a NUL, so joining on it keeps different lists apart. Sixteen hex
    // digits, 64 bits of the digest, give a name of fixed length however many folders there are.
    const QByteArray digest =
        QCryptographicHash::hash(folders.join(QChar(u'\0')).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("watch-") + QString::fromLatin1(digest.toHex().left(16)) +
           QStringLiteral(".json");
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Makes the folders that are missing, each only its owner's, as the base directory rules ask.
bool makeFolders(const QString &folder)
{
    QString path;
    // For `/a/b` this makes `/a`, then `/a/b`. A folder that exists is accepted and keeps its
    // permissions.
    for (const QString &part : folder.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Why the bytes are no state, if they are not; else their files are in `files`.
std::optional<QString> readFiles(const QByteArray &bytes, QHash<QString, FileStamp> &files)
{
    QJsonParseError parsing;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parsing);
    if (parsing.error != QJsonParseError::NoError)
        return QStringLiteral("not JSON: ") + parsing.errorString();
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("version")).toInteger() != stateVersion)
        return QStringLiteral("not a state of version %1").arg(stateVersion);
    const QJsonValue list = root.value(QStringLiteral("files"));
    if (!list.isObject())
        return QStringLiteral("no files");
    const QJsonObject entries = list.toObject();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        // A missing or non-numeric field yields the default, which the check below refuses; a size
        // of 0 is valid.
        const qint64 size = entry.value(QStringLiteral("size")).toInteger(-1);
        const qint64 modified = entry.value(QStringLiteral("modified")).toInteger(noTime);
        if (size < 0 || modified == noTime)
            return QStringLiteral("no size and time for %1").arg(it.key());
        files.insert(it.key(), {size, modified});
    }
    return std::nullopt;
}

} // namespace

std::optional<FileStamp> FileStamp::of(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // Widened before multiplying so that the product is computed in 64 bits: 2 s and 5 ns give
    // 2,000,000,005.
    return FileStamp{status.st_size,
                     qint64{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
}

std::optional<WatchState> WatchState::open(const QStringList &folders, QString &damage,
                                           QString &error)
{
    WatchState state;
    state.m_folders = folders;
    state.m_path = stateFolder() + u'/' + stateFileName(folders);
    // Where the folder cannot be made, the first save says so.
    state.m_lock = std::make_unique<QFile>(state.m_path + QStringLiteral(".lock"));
    // `LOCK_NB` makes a held lock fail at once instead of waiting for the other watch to end. The
    // lock comes before the read, so another holder cannot save in between.
    if (makeFolders(QFileInfo(state.m_path).path()) && state.m_lock->open(QIODevice::ReadWrite) &&
        ::flock(state.m_lock->handle(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        error = QStringLiteral("another watch of these folders is running (it holds %1)")
                    .arg(state.m_lock->fileName());
        return std::nullopt;
    }
    QFile file(state.m_path);
    if (!file.exists())
        return state;
    const std::optional<QString> problem = file.open(QIODevice::ReadOnly)
                                               ? readFiles(file.readAll(), state.m_files)
                                               : std::optional(file.errorString());
    if (!problem)
        return state;
    // `readFiles` may have inserted entries before it met the bad one; a partial state must not
    // pass for a whole one.
    state.m_files.clear();
    const QString aside =
        state.m_path + QStringLiteral(".damaged-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss.zzz"));
    // `RENAME_NOREPLACE` fails rather than overwrite a file kept earlier under the same name.
    if (::renameat2(AT_FDCWD, QFile::encodeName(state.m_path).constData(), AT_FDCWD,
                    QFile::encodeName(aside).constData(), RENAME_NOREPLACE) == 0) {
        damage = QStringLiteral("the state file %1 is damaged (%2): kept as %3; the watch "
                                "starts afresh")
                     .arg(state.m_path, *problem, aside);
    } else {
        // From here on `save` returns true without writing, so its callers see no error.
        state.m_writable = false;
        damage = QStringLiteral("the state file %1 is damaged (%2) and cannot be moved aside "
                                "(%3): the watch starts afresh and keeps no state")
                     .arg(state.m_path, *problem, systemError());
    }
    return state;
}

bool WatchState::handled(const QString &file, const FileStamp &stamp) const
{
    const auto found = m_files.constFind(file);
    return found != m_files.cend() && *found == stamp;
}

void WatchState::record(const QString &file, const FileStamp &stamp)
{
    m_files.insert(file, stamp);
}

bool WatchState::save(QString &error) const
{
    if (!m_writable)
        return true;
    QJsonObject files;
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
        files.insert(it.key(), QJsonObject{{QStringLiteral("size"), it->size},
                                           {QStringLiteral("modified"), it->modified}});
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("version"), stateVersion},
                                                       {QStringLiteral("folders"),
                                                        QJsonArray::fromStringList(m_folders)},
                                                       {QStringLiteral("files"), files}})
                                 .toJson(QJsonDocument::Compact);
    const QString folder = QFileInfo(m_path).path();
    const auto failed = [&error](const QString &step) {
        error = step + QStringLiteral(": ") + systemError();
        return false;
    };
    // Tried again here because `open` goes on when the folder could not be made, and it may have
    // vanished since.
    if (!makeFolders(folder))
        return failed(QStringLiteral("cannot make ") + folder);
    QString reason;
    if (!writeFileAtomically(m_path, bytes, true, reason)) {
        error = QStringLiteral("cannot write ") + m_path + QStringLiteral(": ") + reason;
        return false;
    }
    return true;
}

} // namespace pelko
