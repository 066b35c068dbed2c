#pragma once

#include "model/ConversionSettings.h"
#include "model/MediaFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace pelko {

// A session of the window as the journal keeps it for the next start: the queue (each
// file's path and its place below a dropped folder; the facts are read again), the choices
// in force and, for a batch, where it writes and which of its files are done.
struct SessionRecord {
    struct Batch {
        // Still under way when last written: a restore goes on with it.
        bool running = false;
        DestinationMode destinationMode = DestinationMode::askEveryTime;
        // The folder the batch writes into; absent beside the sources.
        std::optional<QString> folder;

        friend bool operator==(const Batch &, const Batch &) = default;
    };
    struct Finished {
        QString source;
        QString output;

        friend bool operator==(const Finished &, const Finished &) = default;
    };

    ConversionSettings settings;
    DestinationMode destinationMode = DestinationMode::askEveryTime;
    std::optional<QString> customDestination;
    bool overwriteExisting = false;
    // In the queue's order; only the path and the relative path are kept.
    QList<MediaFile> files;
    std::optional<Batch> batch;
    // The batch's files that are done, in the order they finished.
    QList<Finished> finished;

    // The queued files the batch has not finished that are still regular files the mode
    // takes, with their sizes and kinds: what a restore puts back. Reads the file system.
    [[nodiscard]] QList<MediaFile> restorableFiles() const;
};

// The journal file: one record a line, each with a checksum of its own, so that a write
// cut short by a crash or a power loss leaves a readable prefix. A change of the files
// done is appended; any other change writes the whole journal anew beside it and renames
// it into place. A link at the journal's place is never followed. One thread at a time.
class SessionJournal {
public:
    static constexpr int version = 1;

    explicit SessionJournal(QString path);

    [[nodiscard]] const QString &path() const { return m_path; }

    // The session the file holds: its records up to the first damaged one, those of a
    // newer version passed over, each with a log line. Absent when the file is missing, is
    // not a regular file, or holds no intact session.
    [[nodiscard]] std::optional<SessionRecord> load();
    // Makes the file hold `session`; a session without files removes it. False, with a log
    // line, where the file cannot be written.
    bool write(const SessionRecord &session);

    // The whole journal of a session, and the session of a journal's text.
    [[nodiscard]] static QByteArray encode(const SessionRecord &session);
    [[nodiscard]] static std::optional<SessionRecord> decode(const QByteArray &text);

private:
    bool append(const QList<SessionRecord::Finished> &finished);
    bool rewrite(const SessionRecord &session);
    bool remove();

    QString m_path;
    // What the file holds as this object last wrote it; absent when that is not known.
    std::optional<SessionRecord> m_written;
};

} // namespace pelko
