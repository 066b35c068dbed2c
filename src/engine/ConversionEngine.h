#pragma once

#include "ConversionJob.h"
#include "JobPipeline.h"
#include "model/ConversionSettings.h"
#include "toolchain/FFmpegInstallation.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelko {

// Owns the current batch and schedules it: which jobs run when and how many at once (each
// carried through the JobPipeline), cancel and retry, whether it runs, and the figures the
// interface shows, as numbers. Main thread only; every change is announced by a signal.
class ConversionEngine : public QObject, private JobPipeline::Batch {
    Q_OBJECT

public:
    static constexpr int maxConcurrency = 8;

    explicit ConversionEngine(QObject *parent = nullptr);

    // Runs the batch to its end. Ignored while a batch is running.
    QCoro::Task<> executeJobs(QList<ConversionJob> jobs, ConversionSettings settings,
                              FFmpegInstallation installation, bool skipAlreadyDone = false);
    // Stops the running jobs (JobPipeline::cancel); jobs not yet started end as "cancelled
    // before it started".
    void cancel();
    // Cancels a running batch, waits for it, then runs every failed job again.
    QCoro::Task<> retryFailed(ConversionSettings settings, FFmpegInstallation installation);
    // Cancels and forgets the batch; the running batch task ends on its own.
    void reset();

    [[nodiscard]] const QList<ConversionJob> &jobs() const { return m_jobs; }
    [[nodiscard]] bool isRunning() const { return m_isRunning; }
    [[nodiscard]] bool isCancelRequested() const { return m_pipeline.isCancelRequested(); }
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
    // The seconds the running batch will still take, once there is enough to tell.
    [[nodiscard]] std::optional<double> estimatedSecondsRemaining() const;
    // The ffmpeg processes running now.
    [[nodiscard]] qsizetype activeProcessCount() const { return m_pipeline.activeProcessCount(); }

    // Pure decisions, public for tests.
    [[nodiscard]] static int recommendedConcurrency(const ConversionSettings &settings,
                                                    int coreCount);
    // With the core count of this machine.
    [[nodiscard]] static int recommendedConcurrency(const ConversionSettings &settings);
    [[nodiscard]] static double overallProgress(const QList<ConversionJob> &jobs);
    // Absent before 2 % and in the first second, when the rate tells too little.
    [[nodiscard]] static std::optional<double> remainingSeconds(double progress,
                                                                double elapsedSeconds);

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
    void setRunning(bool running);

    // JobPipeline::Batch
    [[nodiscard]] bool holds(qsizetype index, const QUuid &id) const override;
    void update(qsizetype index, const std::function<void(ConversionJob &)> &change) override;
    void convertingStarted(const QString &name) override;
    void convertingEnded(const QString &name) override;

    QList<ConversionJob> m_jobs;
    bool m_isRunning = false;
    // Names of the inputs being converted, with how many jobs convert a file of that name.
    QMap<QString, int> m_currentlyConverting;
    std::optional<std::chrono::steady_clock::time_point> m_startedAt;
    JobPipeline m_pipeline;
};

} // namespace pelko
