#pragma once

#include "SessionJournal.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <optional>

namespace pelko {

class BatchLauncher;
class QueueStore;
class UserSettings;

// Keeps the window's session in the journal as the user builds it, so that the next start
// can offer it back after a crash, a power loss or a quit with files left. Changes are
// gathered and written at most once an interval, on a thread of its own, one write at a
// time; the journal of the last session is read first, and what it leaves to restore is
// offered until the user answers. Main thread only.
class SessionKeeper : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds interval{250};

    // The parts must outlive the keeper.
    SessionKeeper(QString journalPath, const UserSettings &settings, const QueueStore &queue,
                  const BatchLauncher &batch, QObject *parent = nullptr);
    ~SessionKeeper() override;

    // The last session's files that a restore puts back, with its choices; absent until the
    // journal has been read, when it leaves none, and once answered.
    [[nodiscard]] const std::optional<SessionRecord> &offer() const { return m_offer; }
    // The offer, which is then answered: the journal keeps this session from now on.
    [[nodiscard]] std::optional<SessionRecord> takeOffer();
    // Not Now: the last session is forgotten.
    void discardOffer();

    // What the session is now is what the next start finds: the changes a quit makes on its
    // way out (the running batch cancelled) are not kept.
    void keepAsItIs();
    // The end of the program: the write under way and the one pending are made before it
    // returns, here.
    void finish();

Q_SIGNALS:
    void offerChanged();
    // A write of the journal has ended.
    void written();

private:
    [[nodiscard]] SessionRecord current() const;
    void changed();
    void scheduleWrite();
    void write();
    void writeEnded();
    void loaded(std::optional<SessionRecord> last);
    // A pending offer keeps the last session's journal while this session has no files.
    [[nodiscard]] bool keepsLastJournal(const SessionRecord &session) const;
    void followBatch();

    const UserSettings &m_settings;
    const QueueStore &m_queue;
    const BatchLauncher &m_batch;
    SessionJournal m_journal;
    bool m_loaded = false;
    bool m_dirty = false;
    bool m_writing = false;
    std::optional<SessionRecord> m_offer;
    // Set by keepAsItIs: the session every later write holds.
    std::optional<SessionRecord> m_kept;
    // Where the batch writes, taken when it was launched.
    SessionRecord::Batch m_batchDestination;
    // The batch's files done, in the order they finished, by job.
    QList<SessionRecord::Finished> m_finished;
    QSet<QUuid> m_finishedJobs;
    QTimer m_timer;
    QElapsedTimer m_sinceWrite;
    QFutureWatcher<std::optional<SessionRecord>> m_loading;
    QFutureWatcher<void> m_writingWatch;
    // Last: it goes first, waiting for the write under way while the journal is still there.
    QThreadPool m_pool;
};

} // namespace pelko
