/*
 * Runs a batch of conversion jobs through `m_pipeline` with a few coroutine workers that draw from
 * one shared list of indices. `executeJobs` fills the list and awaits the workers; the `Batch`
 * overrides let the pipeline change `m_jobs` and announce it by signals. This state needs no
 * locks, because coroutines on one thread switch only where they suspend. After a `co_await` the
 * engine may be gone or reset, so `QPointer` and index are checked again. The figures are computed
 * from `m_jobs` on demand.
 */
#include "ConversionEngine.h"

#include <QCoroSignal>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace pelko {

// Shared by the workers of one batch; `next` is the first entry that no worker has taken.
struct ConversionEngine::WorkList {
    QList<qsizetype> indices;
    qsizetype next = 0;
};

ConversionEngine::ConversionEngine(QObject *parent)
    : QObject(parent)
{
}

QCoro::Task<> ConversionEngine::executeJobs(QList<ConversionJob> jobs, ConversionSettings settings,
                                            FFmpegInstallation installation, bool skipAlreadyDone)
{
    // `reset` leaves the flag set until the old workers have ended, so a new batch is refused
    // until then as well.
    if (m_isRunning)
        co_return;
    m_jobs = std::move(jobs);
    m_pipeline.begin(m_jobs);
    m_startedAt = std::chrono::steady_clock::now();
    Q_EMIT jobsReset();
    setRunning(true);

    auto work = std::make_shared<WorkList>();
    for (qsizetype i = 0; i < m_jobs.size(); ++i) {
        if (!skipAlreadyDone || m_jobs[i].status != ConversionJob::Status::done())
            work->indices.append(i);
    }
    // Each worker takes the next entry as soon as its job has ended.
    const qsizetype workerCount =
        std::min<qsizetype>(recommendedConcurrency(settings), work->indices.size());
    // A QCoro task starts when it is called, so each worker runs to its first suspension within
    // the loop below. With nothing to do there are no workers and the batch ends at once.
    std::vector<QCoro::Task<>> workers;
    for (qsizetype i = 0; i < workerCount; ++i)
        workers.push_back(runWorker(work, settings, installation));

    // The engine may be destroyed while the workers are awaited, so members are reached only
    // through `self` afterwards.
    QPointer self(this);
    for (QCoro::Task<> &worker : workers)
        co_await worker;
    if (self)
        self->setRunning(false);
}

QCoro::Task<> ConversionEngine::runWorker(std::shared_ptr<WorkList> work,
                                          ConversionSettings settings,
                                          FFmpegInstallation installation)
{
    QPointer self(this);
    while (self && work->next < work->indices.size()) {
        // `next` moves on before the `co_await`, so no two workers get the same index.
        const qsizetype index = work->indices[work->next++];
        // After a `reset` the list is empty, and the remaining indices are used up without running
        // anything.
        if (index >= self->m_jobs.size())
            continue;
        QCoro::Task<> job =
            self->m_pipeline.run(*self, index, self->m_jobs[index], settings, installation);
        co_await job;
    }
}

void ConversionEngine::cancel()
{
    m_pipeline.cancel();
}

QCoro::Task<> ConversionEngine::retryFailed(ConversionSettings settings,
                                            FFmpegInstallation installation)
{
    // Checked before `cancel`, so without a failed job a running batch goes on undisturbed.
    if (failedJobs().isEmpty())
        co_return;
    QPointer self(this);
    if (m_isRunning) {
        cancel();
        // The signal tells of a start as well as an end, so the flag is read again after each
        // wake-up.
        while (self && self->m_isRunning) {
            auto stopped = qCoro(self.data(), &ConversionEngine::isRunningChanged);
            co_await stopped;
        }
        if (!self)
            co_return;
    }
    // Copied after the wait, so that jobs which failed while the batch was stopping are retried
    // too. Done jobs stay in the list, where the counts still include them, and the `true` below
    // passes over them.
    QList<ConversionJob> jobs = self->m_jobs;
    for (ConversionJob &job : jobs) {
        if (job.status.isFailed()) {
            job.status = ConversionJob::Status::pending();
            job.progress = 0;
            job.speedLabel.reset();
        }
    }
    QCoro::Task<> run = self->executeJobs(std::move(jobs), settings, installation, true);
    co_await run;
}

void ConversionEngine::reset()
{
    cancel();
    m_jobs.clear();
    m_startedAt.reset();
    // The stopped jobs find their places gone and write nothing.
    m_pipeline.begin(m_jobs);
    Q_EMIT jobsReset();
    Q_EMIT figuresChanged();
    if (!m_currentlyConverting.isEmpty()) {
        m_currentlyConverting.clear();
        Q_EMIT currentFileNameChanged();
    }
}

bool ConversionEngine::holds(qsizetype index, const QUuid &id) const
{
    // The id is compared because the same index may by now belong to a job of another batch.
    return index >= 0 && index < m_jobs.size() && m_jobs[index].id == id;
}

void ConversionEngine::update(qsizetype index, const std::function<void(ConversionJob &)> &change)
{
    // The change is made on a copy so that one which alters nothing emits no signals. The index is
    // not checked here: it must be valid, as `holds` can tell.
    ConversionJob changed = m_jobs[index];
    change(changed);
    if (changed == m_jobs[index])
        return;
    m_jobs[index] = std::move(changed);
    Q_EMIT jobChanged(index);
    Q_EMIT figuresChanged();
}

void ConversionEngine::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    Q_EMIT isRunningChanged();
    Q_EMIT figuresChanged();
}

void ConversionEngine::convertingStarted(const QString &name)
{
    ++m_currentlyConverting[name];
    Q_EMIT currentFileNameChanged();
}

void ConversionEngine::convertingEnded(const QString &name)
{
    // `reset` empties the map, so a job that ends later finds no entry. With two inputs named
    // `a.wav`, the first end lowers the count from 2 to 1 and the name stays.
    const auto entry = m_currentlyConverting.find(name);
    if (entry == m_currentlyConverting.end())
        return;
    if (--entry.value() == 0)
        m_currentlyConverting.erase(entry);
    Q_EMIT currentFileNameChanged();
}

qsizetype ConversionEngine::completedCount() const
{
    return std::count_if(m_jobs.cbegin(), m_jobs.cend(), [](const ConversionJob &job) {
        return job.status == ConversionJob::Status::done();
    });
}

qsizetype ConversionEngine::unfinishedCount() const
{
    return std::count_if(m_jobs.cbegin(), m_jobs.cend(), [](const ConversionJob &job) {
        return job.status.kind == ConversionJob::Status::Kind::pending ||
               job.status.kind == ConversionJob::Status::Kind::running;
    });
}

QList<ConversionJob> ConversionEngine::failedJobs() const
{
    QList<ConversionJob> failed;
    std::copy_if(m_jobs.cbegin(), m_jobs.cend(), std::back_inserter(failed),
                 [](const ConversionJob &job) { return job.status.isFailed(); });
    return failed;
}

bool ConversionEngine::isFinished() const
{
    // An empty batch is not finished, nor is one with jobs still pending while nothing runs.
    return !m_isRunning && !m_jobs.isEmpty() &&
           completedCount() + failedJobs().size() == m_jobs.size();
}

std::optional<QString> ConversionEngine::currentFileName() const
{
    if (m_currentlyConverting.isEmpty())
        return std::nullopt;
    return m_currentlyConverting.firstKey();
}

qint64 ConversionEngine::totalInputBytesCompleted() const
{
    qint64 total = 0;
    for (const ConversionJob &job : m_jobs) {
        if (job.status == ConversionJob::Status::done())
            total += job.file.fileSize;
    }
    return total;
}

qint64 ConversionEngine::totalOutputBytesCompleted() const
{
    qint64 total = 0;
    for (const ConversionJob &job : m_jobs) {
        if (job.status == ConversionJob::Status::done())
            total += job.outputFileSize.value_or(0);
    }
    return total;
}

std::optional<double> ConversionEngine::estimatedSecondsRemaining() const
{
    if (!m_startedAt || !m_isRunning)
        return std::nullopt;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - *m_startedAt;
    return remainingSeconds(overallProgress(), elapsed.count());
}

int ConversionEngine::recommendedConcurrency(const ConversionSettings &settings, int coreCount)
{
    // An explicit setting wins, up to `maxConcurrency`; it is capped in 64 bits before it is
    // narrowed.
    if (settings.maxConcurrentJobs > 0)
        return static_cast<int>(std::min<qint64>(settings.maxConcurrentJobs, maxConcurrency));
    // Other work leaves two cores free within the bounds: 6 cores give 4 jobs, 2 give 2 and 16
    // give 8.
    if (settings.mode != ConversionMode::videoToVideo ||
        settings.videoFormat == VideoFormat::remuxMP4)
        return std::clamp(coreCount - 2, 2, maxConcurrency);
    // Video encoders use every core on their own; more at once only thrash.
    if (settings.useHardwareAcceleration || coreCount >= 8)
        return 2;
    return 1;
}

int ConversionEngine::recommendedConcurrency(const ConversionSettings &settings)
{
    return recommendedConcurrency(settings, QThread::idealThreadCount());
}

double ConversionEngine::overallProgress(const QList<ConversionJob> &jobs)
{
    if (jobs.isEmpty())
        return 0;
    const auto knownDuration = [](const ConversionJob &job) -> std::optional<double> {
        // NaN, infinite, zero and negative durations count as unknown, which keeps the sums finite
        // and the total above zero.
        if (job.file.metadata && std::isfinite(job.file.metadata->duration) &&
            job.file.metadata->duration > 0)
            return job.file.metadata->duration;
        return std::nullopt;
    };
    // Time, not the number of files, is what is left: each job weighs its duration, and one
    // whose duration is unknown weighs the mean of the known ones (all alike when none is).
    double knownSum = 0;
    qsizetype knownCount = 0;
    for (const ConversionJob &job : jobs) {
        if (const std::optional<double> duration = knownDuration(job)) {
            knownSum += *duration;
            ++knownCount;
        }
    }
    // Durations of 60 and 120 give an unknown one 90, so the total is 270. With the first done and
    // the second half way, 60 + 60 of 270 is about 0.44.
    const double unknownWeight = knownCount > 0 ? knownSum / static_cast<double>(knownCount) : 1;
    double total = 0;
    double finished = 0;
    for (const ConversionJob &job : jobs) {
        const double weight = knownDuration(job).value_or(unknownWeight);
        total += weight;
        switch (job.status.kind) {
        case ConversionJob::Status::Kind::pending:
            break;
        case ConversionJob::Status::Kind::running:
            finished += weight * std::clamp(job.progress, 0.02, 0.99);
            break;
        case ConversionJob::Status::Kind::done:
        // A failed job counts in full, since the batch will spend no more time on it.
        case ConversionJob::Status::Kind::failed:
            finished += weight;
            break;
        }
    }
    return std::clamp(finished / total, 0.0, 1.0);
}

std::optional<double> ConversionEngine::remainingSeconds(double progress, double elapsedSeconds)
{
    if (progress < 0.02 || elapsedSeconds < 1)
        return std::nullopt;
    // Assumes that the rate so far holds: 30 s for a progress of 0.25 means 120 s in all, so 90
    // remain.
    return std::max(elapsedSeconds / progress - elapsedSeconds, 0.0);
}

} // namespace pelko
