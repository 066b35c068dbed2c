#pragma once

#include "ConversionJob.h"

#include <QList>
#include <QString>

namespace pelko {

enum class MoveOutcome {
    moved,
    // Something is at the target: the file stays where it was.
    nameTaken,
    failed,
};

// Renames `from` to `to` unless something is at `to` by then, in one step the file system
// checks: renameat2 with RENAME_NOREPLACE; a hard link and an unlink where the file system
// cannot refuse a rename; claiming the name with an empty file where it has no links.
[[nodiscard]] MoveOutcome moveWithoutReplacing(const QString &from, const QString &to);

// Renames `from` onto `to`, replacing a file there; a folder there counts as a taken name.
[[nodiscard]] MoveOutcome moveReplacing(const QString &from, const QString &to);

// The hidden file ffmpeg writes into (temporaryOutputPath), made and locked by this
// program for as long as the object lives: another run that finds it unlocked knows that
// its writer is gone. When it cannot be made, `path()` still names one, and ffmpeg says
// why it cannot write there.
class TemporaryOutput {
public:
    explicit TemporaryOutput(const QString &outputPath);
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput &) = delete;
    TemporaryOutput &operator=(const TemporaryOutput &) = delete;

    [[nodiscard]] const QString &path() const { return m_path; }
    [[nodiscard]] bool isLocked() const { return m_descriptor >= 0; }

private:
    // Made by this program: removeLiveTemporaryOutputs() may take it.
    void list();

    QString m_path;
    int m_descriptor = -1;
    bool m_listed = false;
};

// Removes the temporary files of every TemporaryOutput still alive, from any thread: for a
// program that has to end at once, whose ffmpeg children die with it.
void removeLiveTemporaryOutputs();

// Removes the hidden temporary files in the jobs' output folders that no running program
// holds: those a killed run left behind. Returns how many went.
qsizetype removeStaleTemporaryFiles(const QList<ConversionJob> &jobs);

} // namespace pelko
