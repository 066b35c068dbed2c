#pragma once

#include "FFmpegFactsCache.h"
#include "FFmpegInstallation.h"
#include "platform/ReadBudget.h"

#include <QCoroTask>
#include <QStringList>
#include <QThreadPool>

#include <QHash>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class QProcess;

namespace pelko {

class PreferenceStore;

// The GPU encoders that trial encodes confirmed, per ffmpeg path and version; kept while
// the program runs, so that a search after the first starts no trial. Thread-safe.
class GpuTrialCache {
public:
    [[nodiscard]] std::optional<QList<GpuEncoder>> find(const QString &ffmpegPath,
                                                        const QString &version) const;
    void insert(const QString &ffmpegPath, const QString &version, QList<GpuEncoder> confirmed);

private:
    mutable std::mutex m_mutex;
    QHash<QString, QList<GpuEncoder>> m_confirmed;
};

// How the search confirms the GPU encoders that ffmpeg lists.
struct GpuTrials {
    // Holds the render nodes (renderD128, …) that VA-API encoders are tried on, in
    // name order.
    QString renderNodeFolder;
    // The NVIDIA driver's control node: NVENC encoders are tried only where it exists,
    // as they cannot work without it and each trial costs an ffmpeg start.
    QString nvidiaControlNode;
    std::shared_ptr<GpuTrialCache> cache = std::make_shared<GpuTrialCache>();
};

// Where the search looks, in order after the custom path. Tests point it at
// temporary folders; the application uses platformDefault().
struct FFmpegSearchPaths {
    std::optional<QString> resourcesFolder;
    QStringList ffmpegCandidates;
    QStringList ffprobeCandidates;
    QString loginShell;
    // Bounds every child of the search; a child over its limit is killed and counts
    // as a failed run.
    std::chrono::milliseconds childTimeLimit{10'000};
    // When it turns true the search is abandoned: the running child is killed and
    // nothing is found. Read from the search's thread.
    std::shared_ptr<const std::atomic<bool>> abandoned = nullptr;
    // Absent: no GPU encoder is tried, so none counts as present.
    std::optional<GpuTrials> gpuTrials = std::nullopt;
    // Absent: every search asks ffmpeg for its version and encoders.
    std::shared_ptr<const FFmpegFactsCache> factsCache = nullptr;

    // The machine's own places, with GPU trials cached for the whole program and the
    // facts of each ffmpeg executable in the user's cache folder.
    [[nodiscard]] static FFmpegSearchPaths platformDefault();
};

// Finds ffmpeg and ffprobe and reads the version and encoder list. Keeps nothing
// between calls but what the search paths' caches hold, so every search sees the
// machine afresh.
class FFmpegLocator {
public:
    static constexpr const char *customPathKey = "customFFmpegPath";

    // `stop` abandons the search as the paths' own flag does: its owner's cancel token.
    explicit FFmpegLocator(FFmpegSearchPaths paths = FFmpegSearchPaths::platformDefault(),
                           ReadBudget::Stop stop = {});

    // The custom path stored under "customFFmpegPath", if any.
    [[nodiscard]] static std::optional<QString> storedCustomPath(const PreferenceStore &store);

    // Runs the search on `pool`, never Qt's global one, where the window's painting waits
    // for its helpers; the caller's thread is not blocked.
    [[nodiscard]] QCoro::Task<std::optional<FFmpegInstallation>>
    locate(std::optional<QString> customPath, QThreadPool &pool) const;
    [[nodiscard]] std::optional<FFmpegInstallation>
    locateSync(const std::optional<QString> &customPath) const;

    [[nodiscard]] std::optional<QString>
    findExecutableSync(const QString &named, const std::optional<QString> &customPath,
                       const QStringList &candidates) const;
    [[nodiscard]] std::optional<QString> findFFprobeSync(const QString &nextTo) const;
    [[nodiscard]] std::optional<QString> resolveViaLoginShell(const QString &named) const;
    // Absent when `ffmpeg -version` overruns the time limit: no working FFmpeg.
    [[nodiscard]] std::optional<QString> readVersionSync(const QString &ffmpegPath) const;
    // The child's standard output, or empty text on any failure or when it overruns
    // its time limit.
    [[nodiscard]] QString runCaptureSync(const QString &executable,
                                         const QStringList &arguments) const;
    // The listed GPU encoders that one trial encode each confirmed, all tried at once,
    // each trial under the child time limit; a VA-API encoder on the first render node
    // that accepts it, an NVENC encoder only with the NVIDIA control node. Absent when
    // the search was abandoned.
    [[nodiscard]] std::optional<QList<GpuEncoder>>
    confirmGpuEncodersSync(const QString &ffmpegPath,
                           const QList<EncoderCapabilities::GpuKind> &listed) const;

    [[nodiscard]] static bool isExecutable(const QString &path);
    // The version display text from `ffmpeg -version` output.
    [[nodiscard]] static QString versionFromOutput(const QString &output);

private:
    struct BoundedRun;

    [[nodiscard]] BoundedRun runBounded(QProcess &process) const;
    [[nodiscard]] QStringList renderNodes() const;
    [[nodiscard]] bool isAbandoned() const;

    FFmpegSearchPaths m_paths;
    ReadBudget::Stop m_stop;
};

} // namespace pelko
