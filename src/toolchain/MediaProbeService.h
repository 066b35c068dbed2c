#pragma once

#include "ChildProcess.h"
#include "LibavThumbnail.h"
#include "MediaReaderPool.h"
#include "model/MediaFile.h"
#include "platform/MediaFramework.h"

#include <QCache>
#include <QCoroTask>
#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>

namespace pelko {

// Probes queued files for their stream facts and makes their thumbnails. Lives on the
// main thread; child processes are driven from its event loop; the libraries and the
// platform media framework read in a reader process, or else on the thread pool.
class MediaProbeService : public QObject {
    Q_OBJECT

public:
    using ProbeCallback = std::function<void(const QUuid &fileID, const MediaMetadata &metadata)>;
    using ThumbnailCallback = std::function<void(const QUuid &fileID, const Picture &picture)>;

    static constexpr int maxConcurrentProbes = 6;
    static constexpr int thumbnailCacheLimit = 250;
    static constexpr QSize thumbnailBox{240, 180};

    explicit MediaProbeService(std::shared_ptr<const MediaFramework> mediaFramework,
                               QObject *parent = nullptr);
    // Stops what is being read, so that the program ends without waiting for it.
    ~MediaProbeService() override;

    // Off: the facts come from ffprobe or the platform framework alone, the pictures from
    // the framework or ffmpeg.
    void setReadsInProcess(bool reads) { m_readsInProcess = reads; }
    // The media reader that FFmpeg's libraries and the platform's framework read files in,
    // by default the one installed beside the program (installedReaderProgram); empty: on a
    // thread pool in this process, with the framework given here, where a library's fault
    // would be the program's.
    void setReaderProgram(const QString &program);
    [[nodiscard]] static QString installedReaderProgram();
    // The size pictures are made for; by default they fit in `thumbnailBox`.
    void setThumbnailTarget(QSize box, LibavThumbnail::Fit fit);

    // Probes every file, at most six at a time; `onEach` runs once per file, in completion
    // order, and the next file starts only after it has returned. A file that `wanted`
    // refuses when its turn comes is skipped without a callback (it was dropped meanwhile).
    // A file still unread after `firstTry` waits until every other file had its turn, so
    // that bad files hold up no good one. A cancel ends it early.
    [[nodiscard]] QCoro::Task<> probeFiles(QList<MediaFile> files,
                                           std::optional<QString> ffprobePath, ProbeCallback onEach,
                                           std::function<bool(const QUuid &)> wanted = {});

    // FFmpeg's libraries in this process; where they cannot read the file, ffprobe when a
    // path is given and it answers, else the platform framework; all within one budget of
    // `factsBudget`. Only a regular file is read at all.
    [[nodiscard]] QCoro::Task<MediaMetadata> probe(QString path,
                                                   std::optional<QString> ffprobePath);
    // What a reading within a budget gave; out of time when it stopped for lack of it.
    struct Facts {
        MediaMetadata metadata;
        bool outOfTime = false;
    };
    [[nodiscard]] QCoro::Task<Facts> probe(QString path, std::optional<QString> ffprobePath,
                                           ReadBudget budget);
    [[nodiscard]] QCoro::Task<std::optional<MediaMetadata>>
    runFFprobe(QString path, QString ffprobePath, ReadBudget budget);
    [[nodiscard]] QCoro::Task<MediaMetadata> fallbackProbe(QString path, ReadBudget budget);

    // The pictures of the video files, as probeFiles does the facts; `onEach` runs only for
    // the files that got one.
    [[nodiscard]] QCoro::Task<> thumbnailFiles(QList<MediaFile> files,
                                               std::optional<QString> ffmpegPath,
                                               ThumbnailCallback onEach,
                                               std::function<bool(const QUuid &)> wanted = {});

    // Decoded in process; where the libraries cannot, by the platform framework, then by
    // ffmpeg when a path is given; all within one budget of `pictureBudget`. Scaled down to
    // the target set. Only a regular file is read at all.
    [[nodiscard]] QCoro::Task<std::optional<Picture>> thumbnail(MediaFile file,
                                                                std::optional<QString> ffmpegPath);
    [[nodiscard]] QCoro::Task<std::optional<Picture>>
    thumbnail(MediaFile file, std::optional<QString> ffmpegPath, ReadBudget budget);
    void clearThumbnailCache();
    // Ends the probes and thumbnails under way at once: their children are killed, files
    // not yet probed are dropped without a callback and no fallback is tried (one already
    // running on the thread pool ends on its own). Later calls work as usual.
    void cancel();

    [[nodiscard]] QCoro::Task<std::optional<Picture>>
    generateFFmpegThumbnail(QString path, double duration, QString ffmpegPath, ReadBudget budget);

    // What FFmpeg's libraries or the framework made of a file: the answer when they read it
    // (ffprobe's JSON, the framework's facts, or a picture's pixels with its size), whether
    // they stopped at their limits, and whether the file took its reader down with it,
    // which no other reader is given.
    struct Reading {
        std::optional<MediaReaderFrame::Frame> answer;
        bool cutShort = false;
        bool unsafe = false;
    };
    // The reading a reader process does for `request`, done by the calling thread.
    [[nodiscard]] static Reading readInThisProcess(const QJsonObject &request,
                                                   const ReadBudget &budget,
                                                   const MediaFramework &framework);

    // Pure pieces, public for tests.
    [[nodiscard]] static QStringList ffprobeArguments(const QString &path);
    [[nodiscard]] static MediaMetadata metadataFromAsset(const MediaAssetInfo &asset);
    [[nodiscard]] static double thumbnailSeekSeconds(double duration);
    [[nodiscard]] static QString thumbnailSeekPosition(double duration);
    [[nodiscard]] static QStringList thumbnailArguments(const QString &path, double duration);

    // What reading one file may take, through every way of reading it together: untrusted
    // media gets no more.
    std::chrono::milliseconds factsBudget{5'000};
    std::chrono::milliseconds pictureBudget{5'000};
    // The part of it a file gets before the files after it had their turn.
    std::chrono::milliseconds firstTry{2'000};
    // What a media reader, ffprobe or ffmpeg child reading a file may hold; beyond it, it
    // fails.
    static constexpr qint64 readerDataLimit = 1024LL * 1024 * 1024;
    // Children over their limit (or the budget's end) are killed and count as failed runs.
    std::chrono::milliseconds ffprobeTimeLimit{30'000};
    std::chrono::milliseconds thumbnailTimeLimit{20'000};

Q_SIGNALS:
    // After a cancel, for those that queue work behind the work it ended.
    void cancelled();

private:
    // The work on one file within its part of the budget, told whether it is the file's
    // last try; true when it ran out of time before its last try, and reported nothing.
    using FileWork = std::function<QCoro::Task<bool>(MediaFile, ReadBudget, bool lastTry)>;

    // Runs `work` for every file `wanted` still takes when its turn comes, at most six at a
    // time, first within `firstTry`; the files that ran out of it go again, with the rest
    // of `budget`, after all the others. A cancel ends it early.
    [[nodiscard]] QCoro::Task<> forEachFile(QList<MediaFile> files,
                                            std::function<bool(const QUuid &)> wanted,
                                            std::chrono::milliseconds budget, FileWork work);
    [[nodiscard]] QCoro::Task<QList<MediaFile>>
    eachFileOnce(QList<MediaFile> files, std::function<bool(const QUuid &)> wanted,
                 std::chrono::milliseconds budget, bool lastTry, FileWork work);
    [[nodiscard]] ReadBudget budgetOf(std::chrono::milliseconds length) const;

    // In the reader process when there is one, else on the thread pool.
    [[nodiscard]] QCoro::Task<Reading> read(QJsonObject request, ReadBudget budget);
    [[nodiscard]] static MediaReaderFrame::Frame pixelsOf(const Picture &picture);
    [[nodiscard]] static MediaReaderFrame::Frame assetFrame(const MediaAssetInfo &asset);
    [[nodiscard]] static MediaAssetInfo assetOf(const MediaReaderFrame::Frame &frame);
    [[nodiscard]] static MediaMetadata failedReading(const char *reason);
    [[nodiscard]] static Facts outOfTime(const ReadBudget &budget);
    [[nodiscard]] static std::optional<Picture> pictureOf(const MediaReaderFrame::Frame &frame,
                                                          QSize box);

    bool m_readsInProcess = true;
    QSize m_thumbnailBox = thumbnailBox;
    LibavThumbnail::Fit m_thumbnailFit = LibavThumbnail::Fit::inside;
    std::shared_ptr<const MediaFramework> m_mediaFramework;
    QCache<QString, Picture> m_thumbnailCache{thumbnailCacheLimit};
    // Shared by the work started since the last cancel.
    std::shared_ptr<CancelToken> m_stop = std::make_shared<CancelToken>();
    std::unique_ptr<MediaReaderPool> m_readerPool;
    // The reading in process, at background priority. Last, so that it is the first to go
    // and waits for its work while the rest is still there.
    QThreadPool m_readers;
};

} // namespace pelko
