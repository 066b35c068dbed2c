#pragma once

#include "ConversionJob.h"
#include "platform/ReadBudget.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelko {

enum class MoveOutcome {
    moved,
    // Something is at the target: the file stays where it was.
    nameTaken,
    failed,
};

// The hidden file ffmpeg writes into (temporaryOutputPath), in a folder of its own that
// only this account may enter (0700), made and locked by this program for as long as the
// object lives: another run that finds the folder unlocked knows that its writer is gone.
// ffmpeg is given the file through this program's descriptor of that folder, so no name
// that another account could change lies on its way, and the finished file is moved
// relative to the folders' descriptors, checked to be the one made here.
class TemporaryOutput {
public:
    explicit TemporaryOutput(const QString &outputPath);
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput &) = delete;
    TemporaryOutput &operator=(const TemporaryOutput &) = delete;

    // Where the file is, for messages.
    [[nodiscard]] const QString &path() const { return m_path; }
    // Absent once the folder and the file are made; else the system's words for why not.
    [[nodiscard]] const std::optional<QString> &failure() const { return m_failure; }
    [[nodiscard]] bool isLocked() const { return m_locked; }
    // The path the child writes to, through the folder's descriptor, which it must keep
    // open (inheritedDescriptor).
    [[nodiscard]] QString writerPath() const;
    [[nodiscard]] int inheritedDescriptor() const { return m_folder; }
    // What has been written so far.
    [[nodiscard]] qint64 size() const;
    // Empties the file for another run, whatever its name leads to by now.
    bool truncate();
    // Moves the written file onto `fileName` in the output's folder: without replacing
    // (renameat2 with RENAME_NOREPLACE; a hard link and an unlink where the file system
    // cannot refuse a rename; claiming the name with an empty file where it has no links),
    // or replacing what is there, where a folder counts as a taken name. Fails unless the
    // file is still the one made here.
    [[nodiscard]] MoveOutcome moveTo(const QString &fileName, bool replacing);
    // Gives the written file, wherever it was moved, the modification time of the file at
    // `sourcePath`; false when either cannot be reached.
    bool takeModificationTime(const QString &sourcePath);

private:
    // Made by this program: removeLiveTemporaryOutputs() may take it.
    void list();
    [[nodiscard]] bool isStillOurs() const;

    QString m_path;
    QByteArray m_folderName;
    QByteArray m_fileName;
    std::optional<QString> m_failure;
    int m_outputFolder = -1;
    int m_folder = -1;
    int m_file = -1;
    bool m_locked = false;
    bool m_listed = false;
};

// Removes the temporary file at `path` (TemporaryOutput::path) and its folder.
void removeTemporaryOutput(const QString &path);

// Removes the temporary files of every TemporaryOutput still alive, from any thread: for a
// program that has to end at once, whose ffmpeg children die with it.
void removeLiveTemporaryOutputs();

// Removes the hidden temporary files and folders in the jobs' output folders that no
// running program holds: those a killed run left behind. Follows no link. A set `stop` ends
// it between two entries. Returns how many went.
qsizetype removeStaleTemporaryFiles(const QList<ConversionJob> &jobs,
                                    const ReadBudget::Stop &stop = {});

} // namespace pelko
