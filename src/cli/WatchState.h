#pragma once

#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pelko {

// A file as a watch last saw it: a change of either counts as a new file.
struct FileStamp {
    qint64 size = 0;
    // The modification time in nanoseconds since the epoch.
    qint64 modified = 0;

    // Absent when the path leads to nothing (links followed).
    [[nodiscard]] static std::optional<FileStamp> of(const QString &path);

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// What a watch of a set of folders has handled, kept across its runs in one file of
// `$XDG_STATE_HOME/pelko-converter/`: every source it converted or saw fail and every output
// it made, by path, as it was then. The settings are no part of the key, so that a watch
// started again with others does not take the outputs of the one before for new sources.
class WatchState {
public:
    // The state of a watch of these folders (absolute, canonical paths), read from its file
    // and held: absent, with the reason in `error`, while another watch of the same folders
    // holds it. A file that cannot be read as such a state is moved aside, its new name in
    // `damage` with what is wrong with it, and the state starts empty; where it cannot be
    // moved aside, `damage` says so and the state is never written, so nothing overwrites it.
    [[nodiscard]] static std::optional<WatchState> open(const QStringList &folders, QString &damage,
                                                        QString &error);

    [[nodiscard]] const QString &path() const { return m_path; }
    [[nodiscard]] bool handled(const QString &file, const FileStamp &stamp) const;
    // A later stamp of the same path takes the place of the one before.
    void record(const QString &file, const FileStamp &stamp);
    // Writes the file whole into a temporary file beside it, synced, then renamed over it.
    // False with the reason in `error`.
    [[nodiscard]] bool save(QString &error) const;

private:
    QStringList m_folders;
    QString m_path;
    QHash<QString, FileStamp> m_files;
    bool m_writable = true;
    // Locked for as long as the state is held: two watches of the same folders would each
    // take the other's outputs for new files.
    std::unique_ptr<QFile> m_lock;
};

} // namespace pelko
