#include "ConversionEngine.h"

#include "FailureReason.h"
#include "FileIdentity.h"
#include "OutputNaming.h"
#include "OutputPlacement.h"
#include "ProcessIOState.h"
#include "model/FFmpegCommandLine.h"
#include "model/Logging.h"
#include "toolchain/ChildProcessSetup.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko {

namespace {

// What a run reports when the batch was cancelled before its process could start.
constexpr int canceledExitCode = 255;

// One ffmpeg child driven from the main thread. Ends exactly once: when the process has
// exited, or when it could not be started.
class FFmpegProcess : public QObject {
    Q_OBJECT

public:
    FFmpegProcess(double duration, ConversionEngine::ProgressSink onProgress,
                  int inheritedDescriptor)
        : m_io(duration)
        , m_onProgress(std::move(onProgress))
    {
        connect(&m_process, &QProcess::readyReadStandardOutput, this, &FFmpegProcess::readOutput);
        connect(&m_process, &QProcess::readyReadStandardError, this, &FFmpegProcess::readError);
        connect(&m_process, &QProcess::finished, this,
                [this](int exitCode, QProcess::ExitStatus status) {
                    readOutput();
                    readError();
                    end({exitCode, m_io.standardErrorText(),
                         status == QProcess::CrashExit ? FFmpegRunResult::End::crashed
                                                       : FFmpegRunResult::End::exited});
                });
        connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                end({-1, m_process.errorString(), FFmpegRunResult::End::notStarted});
        });
        // ffmpeg reads keys from its standard input; it must never take the terminal's.
        m_process.setStandardInputFile(QProcess::nullDevice());
        prepareChildProcess(m_process, inheritedDescriptor);
    }

    [[nodiscard]] QProcess &process() { return m_process; }
    [[nodiscard]] const std::optional<FFmpegRunResult> &result() const { return m_result; }

Q_SIGNALS:
    void ended();

private:
    void readOutput()
    {
        const std::optional<ProgressReport> report =
            m_io.appendStdout(m_process.readAllStandardOutput(), ProcessIOState::Clock::now());
        if (report && m_onProgress)
            m_onProgress(report->progress, report->speed);
    }
    void readError() { m_io.appendStderr(m_process.readAllStandardError()); }
    void end(FFmpegRunResult outcome)
    {
        if (m_result)
            return;
        m_result = std::move(outcome);
        Q_EMIT ended();
    }

    ProcessIOState m_io;
    ConversionEngine::ProgressSink m_onProgress;
    std::optional<FFmpegRunResult> m_result;
    // Last, so it goes first: anything it still reports finds the rest intact.
    QProcess m_process;
};

// The part of a job's progress its loudness measuring run takes: it decodes only the audio,
// so half of an audio job or a remux, less beside a video's encoding.
double loudnessMeasuringShare(const ConversionSettings &settings)
{
    const bool encodesVideo = settings.mode == ConversionMode::videoToVideo &&
                              settings.videoFormat != VideoFormat::remuxMP4;
    return encodesVideo ? 0.2 : 0.5;
}

// Deleted from the event loop: the coroutine that owns it may be resumed from inside
// one of its signals.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

struct ConversionEngine::WorkList {
    QList<qsizetype> indices;
    qsizetype next = 0;
};

ConversionEngine::ConversionEngine(QObject *parent)
    : QObject(parent)
{
}

ConversionEngine::~ConversionEngine()
{
    // The delayed forced stop would die with this object, so stop hard now.
    for (QProcess *process : std::as_const(m_activeProcesses))
        process->kill();
    for (const QString &path : std::as_const(m_activeTempURLs))
        removeTemporaryOutput(path);
}

QCoro::Task<> ConversionEngine::executeJobs(QList<ConversionJob> jobs, ConversionSettings settings,
                                            FFmpegInstallation installation, bool skipAlreadyDone)
{
    if (m_isRunning)
        co_return;
    m_jobs = std::move(jobs);
    m_sources = {};
    FileLookup lookup;
    for (const ConversionJob &job : std::as_const(m_jobs))
        m_sources.add(lookup(job.file.url));
    m_cancelRequested = false;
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
    std::vector<QCoro::Task<>> workers;
    for (qsizetype i = 0; i < workerCount; ++i)
        workers.push_back(runWorker(work, settings, installation));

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
        const qsizetype index = work->indices[work->next++];
        QCoro::Task<> job = self->runJob(index, settings, installation);
        co_await job;
    }
}

void ConversionEngine::cancel()
{
    m_cancelRequested = true;

    QList<QPointer<QProcess>> stopped;
    for (QProcess *process : std::as_const(m_activeProcesses)) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            stopped.append(process);
        }
    }
    if (!stopped.isEmpty()) {
        QTimer::singleShot(forcedStopDelay, this, [stopped] {
            for (const QPointer<QProcess> &process : stopped) {
                if (process && process->state() != QProcess::NotRunning)
                    process->kill();
            }
        });
    }
    // The entries stay until each job's own clean-up, which removes what is left.
    for (const QString &path : std::as_const(m_activeTempURLs))
        QFile::remove(path);
}

QCoro::Task<> ConversionEngine::retryFailed(ConversionSettings settings,
                                            FFmpegInstallation installation)
{
    if (failedJobs().isEmpty())
        co_return;
    QPointer self(this);
    if (m_isRunning) {
        cancel();
        while (self && self->m_isRunning) {
            auto stopped = qCoro(self.data(), &ConversionEngine::isRunningChanged);
            co_await stopped;
        }
        if (!self)
            co_return;
    }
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
    m_cancelRequested = false;
    Q_EMIT jobsReset();
    Q_EMIT figuresChanged();
    if (!m_currentlyConverting.isEmpty()) {
        m_currentlyConverting.clear();
        Q_EMIT currentFileNameChanged();
    }
}

QCoro::Task<> ConversionEngine::runJob(qsizetype index, ConversionSettings settings,
                                       FFmpegInstallation installation)
{
    if (index < 0 || index >= m_jobs.size())
        co_return;
    const ConversionJob job = m_jobs[index];
    if (m_cancelRequested) {
        failJob(index, FailureReason::cancelledBeforeStart);
        co_return;
    }
    if (std::optional<QString> failure = sourceFailure(job.file.url)) {
        failJob(index, *failure);
        co_return;
    }
    if (const std::optional<QString> mismatch =
            streamCheckFailure(settings.mode, job.file.metadata)) {
        failJob(index, *mismatch);
        co_return;
    }

    updateJob(index, [](ConversionJob &running) {
        running.status = ConversionJob::Status::running();
        running.progress = 0;
        running.speedLabel.reset();
    });
    const QString inputName = QFileInfo(job.file.url).fileName();
    addCurrentlyConverting(inputName);
    if (!QDir().mkpath(QFileInfo(job.outputURL).absolutePath())) {
        failJob(index, FailureReason::couldNotCreateOutputFolder);
        removeCurrentlyConverting(inputName);
        co_return;
    }
    TemporaryOutput temporary(job.outputURL);
    if (const std::optional<QString> &failure = temporary.failure()) {
        failJob(index, simplifiedErrorReason(*failure));
        removeCurrentlyConverting(inputName);
        co_return;
    }
    m_activeTempURLs.insert(job.id, temporary.path());

    QPointer self(this);
    LoudnessMeasurements loudness;
    const auto commandLine = [&](const ConversionSettings &options) {
        return ffmpegCommandLine(options, job.file.url, job.file.metadata,
                                 installation.capabilities, temporary.writerPath(), loudness);
    };
    const double duration = job.file.metadata ? job.file.metadata->duration : 0;
    // Where the loudness is evened out, a first run measures it.
    const QStringList measuring =
        loudnessMeasuringCommandLine(settings, job.file.url, job.file.metadata);
    const double measuringShare = measuring.isEmpty() ? 0 : loudnessMeasuringShare(settings);
    const auto progressFrom = [self, index, id = job.id](double start,
                                                         double span) -> ProgressSink {
        return [=](std::optional<double> progress, std::optional<QString> speed) {
            if (self)
                self->applyProgress(
                    index, id, progress ? std::optional(start + *progress * span) : std::nullopt,
                    std::move(speed));
        };
    };
    const ProgressSink onProgress = progressFrom(measuringShare, 1 - measuringShare);

    FFmpegRunResult result;
    bool measured = true;
    if (!measuring.isEmpty()) {
        QCoro::Task<FFmpegRunResult> measuringRun = runFFmpeg(
            job.id, installation.ffmpegPath, measuring, duration, progressFrom(0, measuringShare));
        result = co_await measuringRun;
        const std::optional<LoudnessMeasurements> figures =
            result.exitCode == 0 && result.end == FFmpegRunResult::End::exited
                ? parseLoudnessMeasurements(
                      result.standardError,
                      settings.loudnessMeasuredStreams(job.file.metadata).size())
                : std::nullopt;
        measured = figures.has_value();
        loudness = figures.value_or(LoudnessMeasurements{});
    }

    const QStringList arguments = commandLine(settings);
    if (self && measured) {
        QCoro::Task<FFmpegRunResult> firstRun =
            self->runFFmpeg(job.id, installation.ffmpegPath, arguments, duration, onProgress,
                            temporary.inheritedDescriptor());
        result = co_await firstRun;
    }

    if (self && measured && result.exitCode != 0 && !self->m_cancelRequested &&
        settings.useHardwareAcceleration && self->isJobAt(index, job.id)) {
        ConversionSettings software = settings;
        software.useHardwareAcceleration = false;
        const QStringList softwareArguments = commandLine(software);
        // Without a hardware encoder on the line the same run would fail the same way.
        if (softwareArguments != arguments) {
            qCDebug(lcEngine) << "hardware run failed; running" << job.file.url
                              << "again in software";
            // Emptied, not removed: the file stays the one this run holds.
            temporary.truncate();
            self->updateJob(index, [measuringShare](ConversionJob &restarted) {
                restarted.progress = measuringShare;
                restarted.speedLabel.reset();
            });
            QCoro::Task<FFmpegRunResult> retry =
                self->runFFmpeg(job.id, installation.ffmpegPath, softwareArguments, duration,
                                onProgress, temporary.inheritedDescriptor());
            result = co_await retry;
        }
    }

    if (self && self->isJobAt(index, job.id)) {
        // A measuring run that ended well but printed no figures.
        if (result.exitCode == 0 && !measured && !self->m_cancelRequested)
            self->failJob(index, FailureReason::loudnessNotMeasured);
        else
            self->finishJob(index, job, settings, temporary, result);
    }
    if (self)
        self->m_activeTempURLs.remove(job.id);
    if (self)
        self->removeCurrentlyConverting(inputName);
}

void ConversionEngine::finishJob(qsizetype index, const ConversionJob &job,
                                 const ConversionSettings &settings, TemporaryOutput &temporary,
                                 const FFmpegRunResult &result)
{
    if (m_cancelRequested) {
        failJob(index, FailureReason::conversionCanceled);
        return;
    }
    // The temporary file exists from the start; ffmpeg that wrote nothing left it empty.
    if (result.exitCode != 0 || result.end != FFmpegRunResult::End::exited ||
        temporary.size() == 0) {
        failJob(index, runFailure(result));
        return;
    }
    if (const std::optional<QString> failure = reportedWriteFailure(result.standardError)) {
        failJob(index, simplifiedErrorReason(*failure));
        return;
    }
    // Naming keeps outputs off the sources; this holds even for a batch named otherwise.
    // One lookup for the whole placing: what it learns of the output's folder holds.
    FileLookup lookup;
    const std::optional<QString> placed =
        isSourceOfBatch(job.outputURL, lookup) ? std::nullopt : placeOutput(temporary, job, lookup);
    if (!placed) {
        failJob(index, FailureReason::couldNotSaveOutputFile);
        return;
    }
    // The file's own metadata includes its date: the output keeps its source's.
    if (settings.keepMetadata && !temporary.takeModificationTime(job.file.url))
        qCDebug(lcEngine) << "could not give" << *placed << "the time of" << job.file.url;
    const QFileInfo output(*placed);
    updateJob(index, [&placed, size = output.exists() ? std::optional(output.size()) : std::nullopt,
                      note = settings.leftOutNote(job.file.metadata)](ConversionJob &done) {
        done.outputURL = *placed;
        done.outputFileSize = size;
        done.note = note;
        done.progress = 1.0;
        done.status = ConversionJob::Status::done();
    });
}

std::optional<QString> ConversionEngine::placeOutput(TemporaryOutput &temporary,
                                                     const ConversionJob &job,
                                                     FileLookup &lookup) const
{
    // What appeared at the planned name while the job ran is kept unless the user chose to
    // overwrite and it is provably no source and no other job's output; the next free name
    // must be none of these either.
    return firstFreeName(job.outputURL, false, [&](const QString &candidate) {
        const bool planned = candidate == job.outputURL;
        if (!planned &&
            (isSourceOfBatch(candidate, lookup) || isOutputOfAnotherJob(candidate, job.id, lookup)))
            return NameChoice::tryNext;
        switch (temporary.moveTo(QFileInfo(candidate).fileName(),
                                 planned && job.mayReplaceExisting &&
                                     isReplaceable(candidate, lookup))) {
        case MoveOutcome::moved:
            return NameChoice::take;
        case MoveOutcome::nameTaken:
            return NameChoice::tryNext;
        case MoveOutcome::failed:
            break;
        }
        return NameChoice::giveUp;
    });
}

bool ConversionEngine::isReplaceable(const QString &path, FileLookup &lookup) const
{
    const FileLookup::Answer answer = lookup(path);
    return answer.isPresent() && m_sources.isComplete() && !m_sources.contains(answer);
}

bool ConversionEngine::isOutputOfAnotherJob(const QString &path, const QUuid &id,
                                            FileLookup &lookup) const
{
    const QString key = lookup.entryKey(path);
    return std::any_of(m_jobs.cbegin(), m_jobs.cend(), [&](const ConversionJob &job) {
        return job.id != id && lookup.entryKey(job.outputURL) == key;
    });
}

QCoro::Task<FFmpegRunResult> ConversionEngine::runFFmpeg(QUuid jobID, QString ffmpegPath,
                                                         QStringList arguments, double duration,
                                                         ProgressSink onProgress,
                                                         int inheritedDescriptor)
{
    if (m_cancelRequested)
        co_return FFmpegRunResult{canceledExitCode, FailureReason::conversionCanceled};

    QPointer self(this);
    const std::unique_ptr<FFmpegProcess, DeleteLater> run(
        new FFmpegProcess(duration, std::move(onProgress), inheritedDescriptor));
    m_activeProcesses.insert(jobID, &run->process());
    qCDebug(lcEngine) << "starting" << ffmpegPath << arguments;
    run->process().setProgram(ffmpegPath);
    run->process().setArguments(arguments);
    startChildProcess(run->process(), QIODevice::ReadOnly);
    // A launch failure may already have ended it; waiting has no time limit.
    if (!run->result()) {
        auto ended = qCoro(run.get(), &FFmpegProcess::ended);
        co_await ended;
    }
    if (self)
        self->m_activeProcesses.remove(jobID);
    FFmpegRunResult result = *run->result();
    co_return result;
}

bool ConversionEngine::isJobAt(qsizetype index, const QUuid &id) const
{
    return index >= 0 && index < m_jobs.size() && m_jobs[index].id == id;
}

void ConversionEngine::updateJob(qsizetype index,
                                 const std::function<void(ConversionJob &)> &change)
{
    ConversionJob changed = m_jobs[index];
    change(changed);
    if (changed == m_jobs[index])
        return;
    m_jobs[index] = std::move(changed);
    Q_EMIT jobChanged(index);
    Q_EMIT figuresChanged();
}

void ConversionEngine::failJob(qsizetype index, const QString &reason)
{
    qCDebug(lcEngine) << m_jobs[index].file.url << "failed:" << reason;
    updateJob(index, [&](ConversionJob &failed) {
        failed.status = ConversionJob::Status::failed(reason);
    });
}

void ConversionEngine::applyProgress(qsizetype index, const QUuid &id,
                                     std::optional<double> progress, std::optional<QString> speed)
{
    if (!isJobAt(index, id))
        return;
    updateJob(index, [&](ConversionJob &job) {
        // Small steps are not worth a redraw; the end always is.
        if (progress && (std::abs(*progress - job.progress) >= 0.005 || *progress >= 1.0))
            job.progress = *progress;
        if (speed)
            job.speedLabel = std::move(speed);
    });
}

bool ConversionEngine::isSourceOfBatch(const QString &path, FileLookup &lookup) const
{
    return m_sources.contains(lookup(path));
}

void ConversionEngine::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    Q_EMIT isRunningChanged();
    Q_EMIT figuresChanged();
}

void ConversionEngine::addCurrentlyConverting(const QString &name)
{
    ++m_currentlyConverting[name];
    Q_EMIT currentFileNameChanged();
}

void ConversionEngine::removeCurrentlyConverting(const QString &name)
{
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

std::optional<QString> ConversionEngine::estimatedTimeRemainingLabel() const
{
    if (!m_startedAt || !m_isRunning)
        return std::nullopt;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - *m_startedAt;
    return remainingTimeLabel(overallProgress(), elapsed.count());
}

int ConversionEngine::recommendedConcurrency(const ConversionSettings &settings, int coreCount)
{
    if (settings.maxConcurrentJobs > 0)
        return static_cast<int>(std::min<qint64>(settings.maxConcurrentJobs, maxConcurrency));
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
        case ConversionJob::Status::Kind::failed:
            finished += weight;
            break;
        }
    }
    return std::clamp(finished / total, 0.0, 1.0);
}

std::optional<QString> ConversionEngine::remainingTimeLabel(double progress, double elapsedSeconds)
{
    if (progress < 0.02 || elapsedSeconds < 1)
        return std::nullopt;
    return formatDuration(std::max(elapsedSeconds / progress - elapsedSeconds, 0.0));
}

QString ConversionEngine::formatDuration(double seconds)
{
    // A century is as good as forever, and keeps the cast below defined.
    constexpr double longest = 100.0 * 365 * 24 * 3600;
    const double bounded = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, longest);
    const auto s = static_cast<qint64>(std::round(bounded));
    if (s < 60)
        return QStringLiteral("%1s left").arg(std::max<qint64>(s, 1));
    if (s < 120)
        return QStringLiteral("about 1 min left");
    if (s < 3600)
        return QStringLiteral("about %1 min left").arg(s / 60);
    return QStringLiteral("about %1h %2m left").arg(s / 3600).arg((s / 60) % 60);
}

std::optional<QString> ConversionEngine::reportedWriteFailure(const QString &standardError)
{
    // The system's words for a failed write, and ffmpeg's for an output it could not finish.
    static const std::array<QLatin1StringView, 6> patterns = {
        QLatin1StringView("no space left on device"), QLatin1StringView("input/output error"),
        QLatin1StringView("disk quota exceeded"),     QLatin1StringView("file too large"),
        QLatin1StringView("error writing trailer"),   QLatin1StringView("error closing file"),
    };
    for (const QStringView line : QStringView(standardError).split(u'\n')) {
        for (const QLatin1StringView pattern : patterns) {
            if (line.contains(pattern, Qt::CaseInsensitive))
                return line.trimmed().toString();
        }
    }
    return std::nullopt;
}

std::optional<QString> ConversionEngine::sourceFailure(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Only a regular file is opened: opening a device can act on it.
    struct stat status = {};
    if (::stat(name.constData(), &status) == 0 && !S_ISREG(status.st_mode))
        return QStringLiteral("file could not be read");
    // Without blocking: a FIFO put in the file's place after the check would otherwise hang the
    // caller.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES ? QStringLiteral("permission denied")
                               : QStringLiteral("file could not be read");
    const bool statted = ::fstat(fd, &status) == 0;
    ::close(fd);
    if (!statted || !S_ISREG(status.st_mode))
        return QStringLiteral("file could not be read");
    if (status.st_size == 0)
        return QStringLiteral("file is empty");
    return std::nullopt;
}

QString ConversionEngine::runFailure(const FFmpegRunResult &result)
{
    switch (result.end) {
    case FFmpegRunResult::End::notStarted:
        return FailureReason::ffmpegCouldNotStart;
    case FFmpegRunResult::End::crashed:
        return FailureReason::ffmpegStoppedUnexpectedly;
    case FFmpegRunResult::End::exited:
        break;
    }
    // ffmpeg's own way out after SIGINT, SIGTERM or SIGQUIT; -v error keeps its note quiet.
    constexpr int stoppedBySignalExitCode = 255;
    if (result.exitCode == stoppedBySignalExitCode &&
        simplifiedErrorReason(result.standardError) == FailureReason::conversionFailed)
        return FailureReason::ffmpegStoppedUnexpectedly;
    return simplifiedErrorReason(result.standardError);
}

std::optional<QString>
ConversionEngine::streamCheckFailure(ConversionMode mode,
                                     const std::optional<MediaMetadata> &metadata)
{
    if (!metadata || !metadata->didProbeStreams)
        return std::nullopt;
    if (mode == ConversionMode::videoToVideo && !metadata->hasVideo)
        return FailureReason::noVideoTrack;
    if (mode == ConversionMode::videoToAudio && !metadata->hasAudio)
        return FailureReason::noAudioTrack;
    return std::nullopt;
}

} // namespace pelko

#include "ConversionEngine.moc"
