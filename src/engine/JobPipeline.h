#pragma once

#include "ConversionJob.h"
#include "FileIdentity.h"
#include "OutputIndex.h"
#include "model/ConversionSettings.h"
#include "platform/CancelToken.h"
#include "toolchain/FFmpegInstallation.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>

#include <chrono>
#include <functional>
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

// Carries one job at a time from pending to done or failed: the checks before ffmpeg, the
// job's hidden temporary output, the ffmpeg run with its progress (once more in software
// when a hardware run fails), placing the result under the naming rule, and the reason of
// every failure. Holds what the running jobs hold, their processes and temporary files, so
// that a cancel reaches them all. Main thread only.
class JobPipeline : public QObject {
    Q_OBJECT

public:
    using ProgressSink =
        std::function<void(std::optional<double> progress, std::optional<QString> speed)>;

    // The list a job runs in, as its pipeline sees it. The list may be replaced while ffmpeg
    // runs (a new batch, a reset), so a job is named by its index and id, and nothing is
    // written for it once another job stands at its index.
    class Batch {
    public:
        [[nodiscard]] virtual bool holds(qsizetype index, const QUuid &id) const = 0;
        // Changes the job at `index`, which `holds` it.
        virtual void update(qsizetype index,
                            const std::function<void(ConversionJob &)> &change) = 0;
        // An input of that name is being converted from now until `convertingEnded`.
        virtual void convertingStarted(const QString &name) = 0;
        virtual void convertingEnded(const QString &name) = 0;

    protected:
        ~Batch() = default;
    };

    static constexpr std::chrono::milliseconds forcedStopDelay{1500};

    explicit JobPipeline(QObject *parent = nullptr);
    // Stops every running ffmpeg at once and removes the temporary files.
    ~JobPipeline() override;

    // The files of a new batch, which its outputs are told apart from: the sources, never
    // replaced, and every job's planned output. A cancel before no longer holds.
    void begin(const QList<ConversionJob> &jobs);
    // Carries `job`, at `index` of `batch`, from pending to done or failed.
    QCoro::Task<> run(Batch &batch, qsizetype index, ConversionJob job, ConversionSettings settings,
                      FFmpegInstallation installation);
    // Stops the running processes (SIGTERM, SIGKILL after `forcedStopDelay`) and removes
    // their temporary files; the jobs still to run end as "cancelled before it started".
    void cancel();
    [[nodiscard]] bool isCancelRequested() const { return m_cancel->isStopped(); }

    // One ffmpeg run without a time limit, keeping `inheritedDescriptor` open in it. Exit code
    // -1 with the system's description when it cannot start; the last 256 KiB of standard
    // error otherwise.
    QCoro::Task<FFmpegRunResult> runFFmpeg(QUuid jobID, QString ffmpegPath, QStringList arguments,
                                           double duration, ProgressSink onProgress,
                                           int inheritedDescriptor = -1);
    [[nodiscard]] qsizetype activeProcessCount() const { return m_activeProcesses.size(); }

    // Pure decisions, public for tests.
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

private:
    void finish(Batch &batch, qsizetype index, const ConversionJob &job,
                const ConversionSettings &settings, TemporaryOutput &temporary,
                const FFmpegRunResult &result);
    // Moves the finished file onto the job's output, or the next free name; the name used.
    [[nodiscard]] std::optional<QString> placeOutput(TemporaryOutput &temporary,
                                                     const ConversionJob &job, FileLookup &lookup);
    // Whether a file stands at `path` that is provably none of the batch's sources.
    [[nodiscard]] bool isReplaceable(const QString &path, FileLookup &lookup) const;
    [[nodiscard]] bool isSourceOfBatch(const QString &path, FileLookup &lookup) const;

    QHash<QUuid, QProcess *> m_activeProcesses;
    QHash<QUuid, QString> m_activeTempURLs;
    // The batch's sources as the file system knows them.
    FileSet m_sources;
    OutputIndex m_outputs;
    std::shared_ptr<CancelToken> m_cancel = std::make_shared<CancelToken>();
};

} // namespace pelko
