/*
 * Watches the settings, the queue and the batch, and hands snapshots of them to the journal on a
 * single worker thread. A change marks the session dirty and arms a timer; write() takes the
 * snapshot on the main thread, and writeEnded() arms the timer again if more has changed
 * meanwhile. No write begins before loaded() has run, because the last session's journal must be
 * read before it is replaced. keepAsItIs() freezes the snapshot, and finish() makes the last write
 * itself.
 */
#include "SessionKeeper.h"

#include "BatchLauncher.h"
#include "QueueStore.h"
#include "UserSettings.h"
#include "model/Logging.h"

#include <QtConcurrent/QtConcurrentRun>

namespace pelko {

SessionKeeper::SessionKeeper(QString journalPath, const UserSettings &settings,
                             const QueueStore &queue, const BatchLauncher &batch, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_queue(queue)
    , m_batch(batch)
    , m_journal(std::move(journalPath))
{
    m_pool.setObjectName(QStringLiteral("sessionJournal"));
    // One write after another, in order.
    m_pool.setMaxThreadCount(1);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SessionKeeper::write);
    connect(&m_writingWatch, &QFutureWatcher<void>::finished, this, &SessionKeeper::writeEnded);
    connect(&m_loading, &QFutureWatcher<std::optional<SessionRecord>>::finished, this,
            [this] { loaded(m_loading.result()); });
    connect(&settings, &UserSettings::settingsChanged, this, &SessionKeeper::changed);
    connect(&settings, &UserSettings::destinationModeChanged, this, &SessionKeeper::changed);
    connect(&settings, &UserSettings::customDestinationURLChanged, this, &SessionKeeper::changed);
    connect(&settings, &UserSettings::overwriteExistingChanged, this, &SessionKeeper::changed);
    connect(&queue, &QueueStore::filesChanged, this, &SessionKeeper::changed);
    followBatch();
    // Reading and looking up the files may wait on a slow disk.
    m_loading.setFuture(QtConcurrent::run(&m_pool, [this] {
        // Runs on the pool's thread as its first task, so even a queued write would come after it.
        std::optional<SessionRecord> last = m_journal.load();
        if (last)
            last->files = last->restorableFiles();
        return last;
    }));
}

// Waits for work already in the pool, but makes no write that is still pending; that takes
// finish().
SessionKeeper::~SessionKeeper()
{
    m_pool.waitForDone();
}

void SessionKeeper::followBatch()
{
    const ConversionEngine &engine = m_batch.engine();
    // A launch reads the destination of the moment; a retry keeps the batch's.
    connect(&m_batch, &BatchLauncher::lastRunDestinationURLChanged, this, [this] {
        const DestinationMode mode = m_settings.destinationMode();
        m_batchDestination.destinationMode = mode;
        m_batchDestination.folder =
            mode == DestinationMode::sameAsSource ? std::nullopt : m_batch.lastRunDestinationURL();
        changed();
    });
    connect(&m_batch, &BatchLauncher::isLaunchingChanged, this, &SessionKeeper::changed);
    connect(&engine, &ConversionEngine::isRunningChanged, this, &SessionKeeper::changed);
    // The jobs were replaced, so both records of finished files are built again from the new list.
    connect(&engine, &ConversionEngine::jobsReset, this, [this, &engine] {
        m_finished.clear();
        m_finishedJobs.clear();
        for (const ConversionJob &job : engine.jobs()) {
            if (job.status.kind == ConversionJob::Status::Kind::done) {
                m_finishedJobs.insert(job.id);
                m_finished.append({job.file.url, job.outputURL});
            }
        }
        changed();
    });
    // Progress is not kept: only a job that has just finished changes the journal.
    connect(&engine, &ConversionEngine::jobChanged, this, [this, &engine](qsizetype index) {
        if (index < 0 || index >= engine.jobs().size())
            return;
        const ConversionJob &job = engine.jobs()[index];
        // A finished job may be reported again; its id keeps it from being listed twice. Two jobs
        // for the same path still get an entry each.
        if (job.status.kind != ConversionJob::Status::Kind::done || m_finishedJobs.contains(job.id))
            return;
        m_finishedJobs.insert(job.id);
        m_finished.append({job.file.url, job.outputURL});
        changed();
    });
}

SessionRecord SessionKeeper::current() const
{
    if (m_kept)
        return *m_kept;
    SessionRecord session;
    session.settings = m_settings.settings();
    session.destinationMode = m_settings.destinationMode();
    session.customDestination = m_settings.customDestinationURL();
    session.overwriteExisting = m_settings.overwriteExisting();
    // Shared, not copied: the writing thread reads the list as it is now.
    session.files = m_queue.files();
    const ConversionEngine &engine = m_batch.engine();
    const bool running = engine.isRunning() || m_batch.isLaunching();
    // The batch stays in the record after it has ended, for as long as the engine still has jobs.
    if (running || !engine.jobs().isEmpty()) {
        session.batch = m_batchDestination;
        session.batch->running = running;
        session.finished = m_finished;
    }
    return session;
}

// Writing a session without files removes the journal, and with it an offer the user has not
// answered yet.
bool SessionKeeper::keepsLastJournal(const SessionRecord &session) const
{
    return m_offer && session.files.isEmpty();
}

void SessionKeeper::changed()
{
    if (m_kept)
        return;
    m_dirty = true;
    scheduleWrite();
}

// At once after a quiet spell, else an interval after the last write began.
void SessionKeeper::scheduleWrite()
{
    if (!m_loaded || m_writing || m_timer.isActive() || !m_dirty)
        return;
    // Before any write the whole interval counts as passed, so the first goes out at once. After a
    // write begun 100 ms ago the timer waits 150 ms; after 400 ms the difference is negative and
    // becomes 0.
    const std::chrono::milliseconds since =
        m_sinceWrite.isValid() ? std::chrono::milliseconds(m_sinceWrite.elapsed()) : interval;
    m_timer.start(std::max(std::chrono::milliseconds(0), interval - since));
}

void SessionKeeper::write()
{
    // Checked here as well, because keepAsItIs() calls this without going through scheduleWrite().
    if (!m_dirty || m_writing || !m_loaded)
        return;
    // Cleared before the snapshot is taken, so a change during the write sets it again and
    // writeEnded() schedules another.
    m_dirty = false;
    SessionRecord session = current();
    if (keepsLastJournal(session))
        return;
    m_writing = true;
    m_sinceWrite.start();
    // The worker gets a snapshot of its own and touches no member but the journal.
    m_writingWatch.setFuture(QtConcurrent::run(
        &m_pool, [this, session = std::move(session)] { m_journal.write(session); }));
}

void SessionKeeper::writeEnded()
{
    m_writing = false;
    Q_EMIT written();
    scheduleWrite();
}

void SessionKeeper::loaded(std::optional<SessionRecord> last)
{
    m_loaded = true;
    if (last && !last->files.isEmpty()) {
        qCDebug(lcState) << "the last session left" << last->files.size() << "files";
        m_offer = std::move(last);
        Q_EMIT offerChanged();
    }
    // A journal that leaves nothing to offer goes with the first write.
    m_dirty = true;
    scheduleWrite();
}

std::optional<SessionRecord> SessionKeeper::takeOffer()
{
    // Emptied before the signal, so whoever answers it already sees no offer.
    std::optional<SessionRecord> offer = std::exchange(m_offer, std::nullopt);
    if (offer)
        Q_EMIT offerChanged();
    return offer;
}

void SessionKeeper::discardOffer()
{
    if (!takeOffer())
        return;
    // With the offer gone, keepsLastJournal() no longer holds the write back, and a session
    // without files removes the old journal.
    changed();
}

void SessionKeeper::keepAsItIs()
{
    if (m_kept)
        return;
    m_kept = current();
    m_dirty = true;
    m_timer.stop();
    // Returns without writing if the load or another write is still under way; the session stays
    // dirty, and loaded() or writeEnded() schedules it.
    write();
}

void SessionKeeper::finish()
{
    if (!m_kept)
        m_kept = current();
    m_timer.stop();
    m_pool.waitForDone();
    // The watcher reports through the event loop, which may not have run since the load ended, so
    // the result is taken directly.
    if (!m_loaded)
        loaded(m_loading.result());
    // loaded() may just have started the timer again.
    m_timer.stop();
    m_writing = false;
    if (!m_dirty)
        return;
    m_dirty = false;
    // Written on this thread, which cannot collide with the worker now that the pool is idle.
    if (!keepsLastJournal(*m_kept))
        m_journal.write(*m_kept);
}

} // namespace pelko
