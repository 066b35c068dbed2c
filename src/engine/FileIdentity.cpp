/*
 * Decides whether paths lead to one file even when their text differs. A lookup gives each path
 * two marks: the device and inode that stat reports, and a key built from the folder's real path
 * and the name, case folded where a probe of existing entries shows that the folder ignores case.
 * Folder facts are kept on first use and not refreshed, so a lookup suits one short decision. The
 * set gathers both marks from many answers and matches on either, remembering whether some answer
 * was unknown.
 */
#include "FileIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko {

namespace {

// Swaps one character at a time: `Clip1.mp4` gives `cLIP1.MP4`. A name without letters comes back
// unchanged, which the probe below takes as useless.
QString swappedLetterCase(const QString &name)
{
    QString swapped = name;
    for (QChar &c : swapped)
        c = c.isUpper() ? c.toLower() : c.toUpper();
    return swapped;
}

// Compares exact bytes. It moves the caller's own stream, so the caller must not go on reading
// entries afterwards.
bool isListed(DIR *entries, const QByteArray &name)
{
    ::rewinddir(entries);
    while (const dirent *entry = ::readdir(entries)) {
        if (name == entry->d_name)
            return true;
    }
    return false;
}

// Asks one entry of the folder whose name has letters: does its name with every letter's
// case swapped reach it too? Absent when the folder has no such entry.
std::optional<bool> foldsByEntries(const QByteArray &folder)
{
    DIR *entries = ::opendir(folder.constData());
    if (!entries)
        return std::nullopt;
    const int descriptor = ::dirfd(entries);
    std::optional<bool> folds;
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QString decoded = QFile::decodeName(name);
        const QByteArray swapped = QFile::encodeName(swappedLetterCase(decoded));
        // Skips names that have no case to swap, and those whose swapped form does not survive
        // encoding, as the probe would then ask for another name.
        if (swapped == name || QFile::decodeName(swapped) != swappedLetterCase(decoded))
            continue;
        struct stat named = {};
        struct stat other = {};
        // Links are not followed: a link `clip` to `CLIP` would otherwise look like one entry
        // under two spellings.
        if (::fstatat(descriptor, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (::fstatat(descriptor, swapped.constData(), &other, AT_SYMLINK_NOFOLLOW) != 0) {
            // Only ENOENT shows that the other spelling is missing; after another error the next
            // entry is tried.
            if (errno != ENOENT)
                continue;
            folds = false;
        } else if (named.st_dev == other.st_dev && named.st_ino == other.st_ino) {
            folds = true;
        } else {
            // Two files, or a FUSE file system that numbers each spelling apart: only the
            // listing tells.
            folds = !isListed(entries, swapped);
        }
        break;
    }
    ::closedir(entries);
    return folds;
}

} // namespace

bool FileLookup::foldsLetterCase(const QString &folder)
{
    const QByteArray encoded = QFile::encodeName(folder);
    if (const std::optional<bool> folds = foldsByEntries(encoded))
        return *folds;
    // An empty folder: its own name in its parent tells, when both are on one file system.
    const QString parent = QFileInfo(folder).path();
    struct stat own = {};
    struct stat above = {};
    // The root has no parent to ask, and a mount point's parent follows another file system's
    // rule. Both count as telling case apart.
    if (parent == folder || ::stat(encoded.constData(), &own) != 0 ||
        ::stat(QFile::encodeName(parent).constData(), &above) != 0 || own.st_dev != above.st_dev)
        return false;
    return foldsByEntries(QFile::encodeName(parent)).value_or(false);
}

// The reference points into the hash, so use it before the next call, which may insert and move
// entries.
const FileLookup::Folder &FileLookup::folder(const QString &path)
{
    auto known = m_folders.constFind(path);
    if (known != m_folders.cend())
        return *known;
    // A folder not made yet is named from its nearest existing parent, on whose file system
    // it will be made.
    QFileInfo existing(path);
    QStringList missing;
    // With only `/a` existing, `/a/b/c` leaves `b`, `c` in `missing`, in path order because each
    // is prepended.
    while (!existing.isDir()) {
        const QString parent = existing.path();
        if (parent == existing.filePath())
            break;
        missing.prepend(existing.fileName());
        existing.setFile(parent);
    }
    Folder folder;
    const QString real = existing.canonicalFilePath();
    if (real.isEmpty()) {
        folder.realPath = path;
    } else {
        folder.foldsLetterCase = foldsLetterCase(real);
        QString rest = missing.join(u'/');
        if (folder.foldsLetterCase)
            rest = rest.toCaseFolded();
        folder.realPath = rest.isEmpty() ? real : QDir(real).filePath(rest);
    }
    return *m_folders.insert(path, folder);
}

QString FileLookup::entryKey(const QString &path)
{
    const QFileInfo info(QDir::cleanPath(path));
    const Folder &entryFolder = folder(info.path());
    const QString name = info.fileName();
    // In a folding folder `/mnt/x`, `CLIP.MP4` and `clip.mp4` both give `/mnt/x/clip.mp4`. A link
    // as last part is not resolved here.
    return QDir(entryFolder.realPath)
        .filePath(entryFolder.foldsLetterCase ? name.toCaseFolded() : name);
}

FileLookup::Answer FileLookup::operator()(const QString &path)
{
    Answer answer;
    answer.entry = entryKey(path);
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(encoded.constData(), &status) == 0) {
        answer.state = Answer::State::present;
        answer.identity = {static_cast<quint64>(status.st_dev),
                           static_cast<quint64>(status.st_ino)};
        answer.modified = std::chrono::seconds(status.st_mtim.tv_sec) +
                          std::chrono::nanoseconds(status.st_mtim.tv_nsec);
        return answer;
    }
    // Other errors, such as a denied folder, leave the state unknown, since a file may be there.
    if (errno != ENOENT && errno != ENOTDIR)
        return answer;
    // A dangling link still takes the name.
    if (::lstat(encoded.constData(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
        answer.state = Answer::State::absent;
    return answer;
}

void FileSet::add(const FileLookup::Answer &answer)
{
    switch (answer.state) {
    case FileLookup::Answer::State::present:
        m_identities.insert(answer.identity);
        break;
    case FileLookup::Answer::State::absent:
        break;
    case FileLookup::Answer::State::unknown:
        // Stays false for the life of the set; the pipeline then replaces no existing file.
        m_complete = false;
        break;
    }
    m_entries.insert(answer.entry);
}

bool FileSet::contains(const FileLookup::Answer &answer) const
{
    // Without the presence check, the zero identity of an answer that found no file would be
    // compared.
    return m_entries.contains(answer.entry) ||
           (answer.isPresent() && m_identities.contains(answer.identity));
}

} // namespace pelko
