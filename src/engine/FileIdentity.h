#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>

namespace pelko {

// A file as the file system knows it. Path text tells little: on exFAT, FAT and many SMB
// shares `CLIP.MP4` and `CLIP.mp4` are one file, a bind mount gives a folder two paths, a
// hard link gives a file two names.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;

    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

inline size_t qHash(const FileIdentity &identity, size_t seed = 0)
{
    return qHashMulti(seed, identity.device, identity.inode);
}

// What the file system answers for a path, asked at one moment. Keeps what it learns of
// each folder (its real path, whether it folds letter case) for the decisions of that
// moment, so a batch of thousands of files in a few folders asks little.
class FileLookup {
public:
    struct Answer {
        enum class State {
            // Nothing is at the name.
            absent,
            // A file is there, `identity` says which.
            present,
            // Something is there or may be: a dangling link, or the system would not say.
            unknown,
        };
        State state = State::unknown;
        FileIdentity identity;
        // When the file's content last changed, since the epoch; only when present.
        std::chrono::nanoseconds modified{};
        // The folder entry the path names: the folder's real path and the name, case
        // folded where the folder folds it. Two paths with one key name one entry, whether
        // or not a file is there yet. A FUSE file system may number each spelling of a name
        // apart, so this also catches what the identity misses there.
        QString entry;

        [[nodiscard]] bool isPresent() const { return state == State::present; }
        // The same file, or the same folder entry.
        [[nodiscard]] bool isSameFile(const Answer &other) const
        {
            return entry == other.entry ||
                   (isPresent() && other.isPresent() && identity == other.identity);
        }
    };

    // Follows links, as opening the path does.
    [[nodiscard]] Answer operator()(const QString &path);
    [[nodiscard]] QString entryKey(const QString &path);

private:
    // Whether names in `folder` (an existing one) are told apart by letter case only:
    // asked of the folder's own entries, as no file system says it outright.
    [[nodiscard]] static bool foldsLetterCase(const QString &folder);
    struct Folder {
        QString realPath;
        bool foldsLetterCase = false;
    };
    const Folder &folder(const QString &path);

    QHash<QString, Folder> m_folders;
};

// Files gathered by what the file system says they are; a path belongs when it names one
// of them by identity or by folder entry.
class FileSet {
public:
    void add(const FileLookup::Answer &answer);
    [[nodiscard]] bool contains(const FileLookup::Answer &answer) const;
    // Every file added was found or surely absent: a file that is none of them can be told.
    [[nodiscard]] bool isComplete() const { return m_complete; }

private:
    QSet<FileIdentity> m_identities;
    QSet<QString> m_entries;
    bool m_complete = true;
};

} // namespace pelko
