#pragma once

#include "ConversionJob.h"
#include "FileIdentity.h"
#include "model/ConversionSettings.h"
#include "toolchain/FFmpegInstallation.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace pelko {

class TemporaryOutput;

struct FFmpegRunResult {
    enum class End {
        exited,
        // Killed by a signal; `exitCode` is the signal's number.
        crashed,
        // Never ran: `standardError` is the system's description.
        notStarted,
    };

    int exitCode = 0;
    QString standardError;
    End end = End::exited;

    friend bool operator==(const FFmpegRunResult &, const FFmpegRunResult &) = default;
};

// Owns the current batch: its jobs, their ffmpeg processes and temporary files. Runs a
// bounded number of jobs at a time, cancels, re-runs failed jobs and derives the figures
// the interface shows. Main thread only; every change is announced by a signal.
class ConversionEngine : public QObject {
    Q_OBJECT

public:
    using ProgressSink =
        std::function<void(std::optional<double> progress, std::optional<QString> speed)>;

    static constexpr int maxConcurrency = 8;
    static constexpr std::chrono::milliseconds forcedStopDelay{1500};

    explicit ConversionEngine(QObject *parent = nullptr);
    // Stops every running ffmpeg at once and removes the temporary files.
    ~ConversionEngine() override;

    // Runs the batch to its end. Ignored while a batch is running.
    QCoro::Task<> executeJobs(QList<ConversionJob> jobs, ConversionSettings settings,
                              FFmpegInstallation installation, bool skipAlreadyDone = false);
    // Stops the running processes (SIGTERM, SIGKILL after `forcedStopDelay`); jobs not yet
    // started end as "cancelled before it started".
    void cancel();
    // Cancels a running batch, waits for it, then runs every failed job again.
    QCoro::Task<> retryFailed(ConversionSettings settings, FFmpegInstallation installation);
    // Cancels and forgets the batch; the running batch task ends on its own.
    void reset();

    // Carries the job at `index` from pending to done or failed.
    QCoro::Task<> runJob(qsizetype index, ConversionSettings settings,
                         FFmpegInstallation installation);
    // One ffmpeg run without a time limit, keeping `inheritedDescriptor` open in it. Exit code
    // -1 with the system's description when it cannot start; the last 256 KiB of standard
    // error otherwise.
    QCoro::Task<FFmpegRunResult> runFFmpeg(QUuid jobID, QString ffmpegPath, QStringList arguments,
                                           double duration, ProgressSink onProgress,
                                           int inheritedDescriptor = -1);

    [[nodiscard]] const QList<ConversionJob> &jobs() const { return m_jobs; }
    [[nodiscard]] bool isRunning() const { return m_isRunning; }
    [[nodiscard]] bool isCancelRequested() const { return m_cancelRequested; }
    [[nodiscard]] double overallProgress() const { return overallProgress(m_jobs); }
    [[nodiscard]] qsizetype completedCount() const;
    // The jobs pending or running.
    [[nodiscard]] qsizetype unfinishedCount() const;
    [[nodiscard]] QList<ConversionJob> failedJobs() const;
    [[nodiscard]] bool isFinished() const;
    // The alphabetically first input being converted now.
    [[nodiscard]] std::optional<QString> currentFileName() const;
    [[nodiscard]] qint64 totalInputBytesCompleted() const;
    [[nodiscard]] qint64 totalOutputBytesCompleted() const;
    [[nodiscard]] std::optional<QString> estimatedTimeRemainingLabel() const;
    [[nodiscard]] qsizetype activeProcessCount() const { return m_activeProcesses.size(); }

    // Pure decisions, public for tests.
    [[nodiscard]] static int recommendedConcurrency(const ConversionSettings &settings,
                                                    int coreCount);
    // With the core count of this machine.
    [[nodiscard]] static int recommendedConcurrency(const ConversionSettings &settings);
    [[nodiscard]] static double overallProgress(const QList<ConversionJob> &jobs);
    [[nodiscard]] static std::optional<QString> remainingTimeLabel(double progress,
                                                                   double elapsedSeconds);
    [[nodiscard]] static QString formatDuration(double seconds);
    // The line of ffmpeg's error text that reports a failed write (a full disk, an I/O
    // error, an unfinished trailer): such a run is cut short even when it exits with 0.
    [[nodiscard]] static std::optional<QString> reportedWriteFailure(const QString &standardError);
    // Why the source cannot be converted before ffmpeg even starts (gone, unreadable, no
    // regular file, empty); absent when it can be read. Never blocks nor opens anything
    // but a regular file.
    [[nodiscard]] static std::optional<QString> sourceFailure(const QString &path);
    // Absent when the probed streams fit the mode (or were not probed).
    [[nodiscard]] static std::optional<QString>
    streamCheckFailure(ConversionMode mode, const std::optional<MediaMetadata> &metadata);
    // The reason a run that did not succeed gives, read from how it ended and its error text.
    [[nodiscard]] static QString runFailure(const FFmpegRunResult &result);

Q_SIGNALS:
    // The list was replaced (new batch, retry, reset).
    void jobsReset();
    // Status, progress, speed or output size of one job changed.
    void jobChanged(qsizetype index);
    void isRunningChanged();
    void currentFileNameChanged();
    // overallProgress, the counts, the byte totals or the remaining time may have changed.
    void figuresChanged();

private:
    struct WorkList;

    QCoro::Task<> runWorker(std::shared_ptr<WorkList> work, ConversionSettings settings,
                            FFmpegInstallation installation);
    void finishJob(qsizetype index, const ConversionJob &job, const ConversionSettings &settings,
                   TemporaryOutput &temporary, const FFmpegRunResult &result);
    // Moves the finished file onto the job's output, or the next free name; the name used.
    [[nodiscard]] std::optional<QString>
    placeOutput(TemporaryOutput &temporary, const ConversionJob &job, FileLookup &lookup) const;
    // Whether a file stands at `path` that is provably none of the batch's sources.
    [[nodiscard]] bool isReplaceable(const QString &path, FileLookup &lookup) const;
    [[nodiscard]] bool isOutputOfAnotherJob(const QString &path, const QUuid &id,
                                            FileLookup &lookup) const;
    [[nodiscard]] bool isJobAt(qsizetype index, const QUuid &id) const;
    void updateJob(qsizetype index, const std::function<void(ConversionJob &)> &change);
    void failJob(qsizetype index, const QString &reason);
    void applyProgress(qsizetype index, const QUuid &id, std::optional<double> progress,
                       std::optional<QString> speed);
    [[nodiscard]] bool isSourceOfBatch(const QString &path, FileLookup &lookup) const;
    void setRunning(bool running);
    void addCurrentlyConverting(const QString &name);
    void removeCurrentlyConverting(const QString &name);

    QList<ConversionJob> m_jobs;
    bool m_isRunning = false;
    // Names of the inputs being converted, with how many jobs convert a file of that name.
    QMap<QString, int> m_currentlyConverting;
    QHash<QUuid, QProcess *> m_activeProcesses;
    QHash<QUuid, QString> m_activeTempURLs;
    // The batch's sources as the file system knows them.
    FileSet m_sources;
    bool m_cancelRequested = false;
    std::optional<std::chrono::steady_clock::time_point> m_startedAt;
};

} // namespace pelko
