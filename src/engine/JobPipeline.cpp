#include "JobPipeline.h"

#include "FailureReason.h"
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
#include <QScopedPointer>
#include <QTimer>

#include <array>
#include <cmath>
#include <memory>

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
    FFmpegProcess(double duration, JobPipeline::ProgressSink onProgress, int inheritedDescriptor)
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
    JobPipeline::ProgressSink m_onProgress;
    std::optional<FFmpegRunResult> m_result;
    // Last, so it goes first: anything it still reports finds the rest intact.
    QProcess m_process;
};

void failJob(JobPipeline::Batch &batch, qsizetype index, const ConversionJob &job,
             const QString &reason)
{
    qCDebug(lcEngine) << job.file.url << "failed:" << reason;
    batch.update(index, [&](ConversionJob &failed) {
        failed.status = ConversionJob::Status::failed(reason);
    });
}

void resetProgress(ConversionJob &job)
{
    job.progress = 0;
    job.speedLabel.reset();
}

// The part of a job's progress its loudness measuring run takes: it decodes only the audio,
// so half of an audio job or a remux, less beside a video's encoding.
double loudnessMeasuringShare(const ConversionSettings &settings)
{
    const bool encodesVideo = settings.mode == ConversionMode::videoToVideo &&
                              settings.videoFormat != VideoFormat::remuxMP4;
    return encodesVideo ? 0.2 : 0.5;
}

} // namespace

JobPipeline::JobPipeline(QObject *parent)
    : QObject(parent)
{
}

JobPipeline::~JobPipeline()
{
    // The delayed forced stop would die with this object, so stop hard now.
    for (QProcess *process : std::as_const(m_activeProcesses))
        process->kill();
    for (const QString &path : std::as_const(m_activeTempURLs))
        removeTemporaryOutput(path);
}

void JobPipeline::begin(const QList<ConversionJob> &jobs)
{
    m_sources = {};
    FileLookup lookup;
    for (const ConversionJob &job : jobs)
        m_sources.add(lookup(job.file.url));
    m_outputs = OutputIndex(jobs);
    // A batch's own token: a cancel of the one before stays with it.
    m_cancel = std::make_shared<CancelToken>();
}

void JobPipeline::cancel()
{
    m_cancel->stop();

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

QCoro::Task<> JobPipeline::run(Batch &batch, qsizetype index, ConversionJob job,
                               ConversionSettings settings, FFmpegInstallation installation)
{
    if (m_cancel->isStopped()) {
        failJob(batch, index, job, FailureReason::cancelledBeforeStart);
        co_return;
    }
    if (std::optional<QString> failure = sourceFailure(job.file.url)) {
        failJob(batch, index, job, *failure);
        co_return;
    }
    if (const std::optional<QString> mismatch =
            streamCheckFailure(settings.mode, job.file.metadata)) {
        failJob(batch, index, job, *mismatch);
        co_return;
    }

    batch.update(index, [](ConversionJob &running) {
        running.status = ConversionJob::Status::running();
        resetProgress(running);
    });
    const QString inputName = QFileInfo(job.file.url).fileName();
    batch.convertingStarted(inputName);
    if (!QDir().mkpath(QFileInfo(job.outputURL).absolutePath())) {
        failJob(batch, index, job, FailureReason::couldNotCreateOutputFolder);
        batch.convertingEnded(inputName);
        co_return;
    }
    TemporaryOutput temporary(job.outputURL);
    if (const std::optional<QString> &failure = temporary.failure()) {
        failJob(batch, index, job, simplifiedErrorReason(*failure));
        batch.convertingEnded(inputName);
        co_return;
    }
    m_activeTempURLs.insert(job.id, temporary.path());

    // The batch belongs to whoever owns this pipeline: while the pipeline lives, so does it.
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
    const auto progressFrom = [self, &batch, index, id = job.id](double start,
                                                                 double span) -> ProgressSink {
        return [=, &batch](std::optional<double> progress, std::optional<QString> speed) {
            if (!self || !batch.holds(index, id))
                return;
            batch.update(index, [&](ConversionJob &running) {
                const std::optional<double> overall =
                    progress ? std::optional(start + *progress * span) : std::nullopt;
                // Small steps are not worth a redraw; the end always is.
                if (overall && (std::abs(*overall - running.progress) >= 0.005 || *overall >= 1.0))
                    running.progress = *overall;
                if (speed)
                    running.speedLabel = std::move(speed);
            });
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

    if (self && measured && result.exitCode != 0 && !self->m_cancel->isStopped() &&
        settings.useHardwareAcceleration && batch.holds(index, job.id)) {
        ConversionSettings software = settings;
        software.useHardwareAcceleration = false;
        const QStringList softwareArguments = commandLine(software);
        // Without a hardware encoder on the line the same run would fail the same way.
        if (softwareArguments != arguments) {
            qCDebug(lcEngine) << "hardware run failed; running" << job.file.url
                              << "again in software";
            // Emptied, not removed: the file stays the one this run holds.
            temporary.truncate();
            batch.update(index, [measuringShare](ConversionJob &restarted) {
                resetProgress(restarted);
                restarted.progress = measuringShare;
            });
            QCoro::Task<FFmpegRunResult> retry =
                self->runFFmpeg(job.id, installation.ffmpegPath, softwareArguments, duration,
                                onProgress, temporary.inheritedDescriptor());
            result = co_await retry;
        }
    }

    if (!self)
        co_return;
    if (batch.holds(index, job.id)) {
        // A measuring run that ended well but printed no figures.
        if (result.exitCode == 0 && !measured && !self->m_cancel->isStopped())
            failJob(batch, index, job, FailureReason::loudnessNotMeasured);
        else
            self->finish(batch, index, job, settings, temporary, result);
    }
    self->m_activeTempURLs.remove(job.id);
    batch.convertingEnded(inputName);
}

void JobPipeline::finish(Batch &batch, qsizetype index, const ConversionJob &job,
                         const ConversionSettings &settings, TemporaryOutput &temporary,
                         const FFmpegRunResult &result)
{
    if (m_cancel->isStopped()) {
        failJob(batch, index, job, FailureReason::conversionCanceled);
        return;
    }
    // The temporary file exists from the start; ffmpeg that wrote nothing left it empty.
    if (result.exitCode != 0 || result.end != FFmpegRunResult::End::exited ||
        temporary.size() == 0) {
        failJob(batch, index, job, runFailure(result));
        return;
    }
    if (const std::optional<QString> failure = reportedWriteFailure(result.standardError)) {
        failJob(batch, index, job, simplifiedErrorReason(*failure));
        return;
    }
    // Naming keeps outputs off the sources; this holds even for a batch named otherwise.
    // One lookup for the whole placing: what it learns of the output's folder holds.
    FileLookup lookup;
    const std::optional<QString> placed =
        isSourceOfBatch(job.outputURL, lookup) ? std::nullopt : placeOutput(temporary, job, lookup);
    if (!placed) {
        failJob(batch, index, job, FailureReason::couldNotSaveOutputFile);
        return;
    }
    m_outputs.move(job.id, *placed);
    // The file's own metadata includes its date: the output keeps its source's.
    if (settings.keepMetadata && !temporary.takeModificationTime(job.file.url))
        qCDebug(lcEngine) << "could not give" << *placed << "the time of" << job.file.url;
    const QFileInfo output(*placed);
    batch.update(index,
                 [&placed, size = output.exists() ? std::optional(output.size()) : std::nullopt,
                  note = settings.leftOutNote(job.file.metadata)](ConversionJob &done) {
                     done.outputURL = *placed;
                     done.outputFileSize = size;
                     done.note = note;
                     done.progress = 1.0;
                     done.status = ConversionJob::Status::done();
                 });
}

std::optional<QString> JobPipeline::placeOutput(TemporaryOutput &temporary,
                                                const ConversionJob &job, FileLookup &lookup)
{
    // What appeared at the planned name while the job ran is kept unless the user chose to
    // overwrite and it is provably no source and no other job's output; the next free name
    // must be none of these either.
    return firstFreeName(job.outputURL, false, [&](const QString &candidate) {
        const bool planned = candidate == job.outputURL;
        if (!planned && (isSourceOfBatch(candidate, lookup) ||
                         m_outputs.isOutputOfAnotherJob(candidate, job.id)))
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

bool JobPipeline::isReplaceable(const QString &path, FileLookup &lookup) const
{
    const FileLookup::Answer answer = lookup(path);
    return answer.isPresent() && m_sources.isComplete() && !m_sources.contains(answer);
}

bool JobPipeline::isSourceOfBatch(const QString &path, FileLookup &lookup) const
{
    return m_sources.contains(lookup(path));
}

QCoro::Task<FFmpegRunResult> JobPipeline::runFFmpeg(QUuid jobID, QString ffmpegPath,
                                                    QStringList arguments, double duration,
                                                    ProgressSink onProgress,
                                                    int inheritedDescriptor)
{
    if (m_cancel->isStopped())
        co_return FFmpegRunResult{canceledExitCode, FailureReason::conversionCanceled};

    QPointer self(this);
    // Deleted from the event loop: this coroutine may be resumed from inside one of its signals.
    const std::unique_ptr<FFmpegProcess, QScopedPointerDeleteLater> run(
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

std::optional<QString> JobPipeline::reportedWriteFailure(const QString &standardError)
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

std::optional<QString> JobPipeline::sourceFailure(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Only a regular file is opened: opening a device can act on it.
    struct stat status = {};
    if (::stat(name.constData(), &status) == 0 && !S_ISREG(status.st_mode))
        return FailureReason::fileCouldNotBeRead;
    // Without blocking: a FIFO put in the file's place after the check would otherwise hang the
    // caller.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES ? FailureReason::permissionDenied
                               : FailureReason::fileCouldNotBeRead;
    const bool statted = ::fstat(fd, &status) == 0;
    ::close(fd);
    if (!statted || !S_ISREG(status.st_mode))
        return FailureReason::fileCouldNotBeRead;
    if (status.st_size == 0)
        return FailureReason::fileIsEmpty;
    return std::nullopt;
}

QString JobPipeline::runFailure(const FFmpegRunResult &result)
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

std::optional<QString> JobPipeline::streamCheckFailure(ConversionMode mode,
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

#include "JobPipeline.moc"
