/*
 * Gathers metadata and thumbnails for lists of files, running a limited number at once and
 * reporting each result through a callback. probeFiles() and thumbnailFiles() both hand their
 * per-file work to forEachFile(), which starts the next file as one finishes. Each file goes
 * through a chain of readers until one succeeds: FFmpeg's libraries in process, then the ffprobe
 * program and the media framework for metadata, or the media framework and the ffmpeg program for
 * pictures. Work keeps the stop token it started with, and cancel() stops that token and puts a
 * new one in its place.
 */
#include "MediaProbeService.h"

#include "ChildProcess.h"
#include "FFprobeOutput.h"
#include "LibavProbe.h"
#include "LibavThumbnail.h"
#include "model/Logging.h"
#include "platform/ThreadPriority.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QPointer>

#include <cmath>
#include <limits>

namespace pelko {

namespace {

// Shared by the work of one forEachFile call; main thread only.
class FileBatch : public QObject {
    Q_OBJECT

public:
    QList<MediaFile> files;
    // Asked just before a file starts; an empty function means that every file is wanted.
    std::function<bool(const QUuid &)> wanted;
    std::function<QCoro::Task<>(MediaFile)> work;
    std::shared_ptr<ChildStop> stop;
    // Index of the next file not yet handed out. It only grows, so no file is started twice.
    qsizetype next = 0;
    // Files started and not yet finished; forEachFile() waits only while this is above zero.
    qsizetype running = 0;

Q_SIGNALS:
    void finished();
};

// A track size as whole pixels: the sign is dropped and the fraction cut, so -1920.7 gives 1920.
// Missing, non-finite or too large values give nothing, since casting them to int would be
// undefined.
std::optional<int> pixelCount(const std::optional<double> &size)
{
    if (!size || !std::isfinite(*size))
        return std::nullopt;
    const double magnitude = std::trunc(std::abs(*size));
    if (magnitude > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(magnitude);
}

} // namespace

MediaProbeService::MediaProbeService(std::shared_ptr<const MediaFramework> mediaFramework,
                                     QObject *parent)
    : QObject(parent)
    , m_mediaFramework(std::move(mediaFramework))
{
}

QCoro::Task<> MediaProbeService::forEachFile(QList<MediaFile> files,
                                             std::function<bool(const QUuid &)> wanted,
                                             std::function<QCoro::Task<>(MediaFile)> work)
{
    if (files.isEmpty())
        co_return;
    // Shared ownership keeps the batch alive for work still running after the service or the
    // waiting coroutine is gone.
    auto batch = std::make_shared<FileBatch>();
    batch->files = std::move(files);
    batch->wanted = std::move(wanted);
    batch->work = std::move(work);
    // The token is copied now, so a later cancel() stops this batch without touching batches
    // started afterwards.
    batch->stop = m_stop;

    // Each file's work reports, then hands its slot to the next file; all on this thread,
    // so the next start always follows the report's return.
    const auto startNext = [self = QPointer(this)](std::shared_ptr<FileBatch> shared,
                                                   auto &&again) -> void {
        // Stopping only prevents new starts; work already under way runs to its own end.
        if (!self || shared->stop->isStopped())
            return;
        // Asking this late lets a file that lost interest while queued be skipped without using a
        // slot or reporting.
        while (shared->next < shared->files.size() && shared->wanted &&
               !shared->wanted(shared->files[shared->next].id))
            ++shared->next;
        if (shared->next >= shared->files.size())
            return;
        const MediaFile file = shared->files[shared->next++];
        ++shared->running;
        // The coroutine captures nothing and receives all it needs as parameters, which are copied
        // into its frame. Captures would die with this temporary lambda at the first suspension.
        [](std::shared_ptr<FileBatch> shared, MediaFile file, auto again) -> QCoro::Task<> {
            QCoro::Task<> working = shared->work(file);
            co_await working;
            // The order matters: the slot is given up, the next file may take it, and only then is
            // the count tested. Testing before the next start could announce the end with files
            // still waiting.
            --shared->running;
            again(shared, again);
            if (shared->running == 0)
                Q_EMIT shared->finished();
        }(shared, file, again);
    };
    // Fills the slots at the start; with fewer files than slots, the extra calls find nothing left
    // and return.
    for (int i = 0; i < maxConcurrentProbes; ++i)
        startNext(batch, startNext);
    // If all files were skipped or finished without suspending, no further signal would come, and
    // waiting for one would never end.
    if (batch->running > 0) {
        auto allFinished = qCoro(batch.get(), &FileBatch::finished);
        co_await allFinished;
    }
}

QCoro::Task<> MediaProbeService::probeFiles(QList<MediaFile> files,
                                            std::optional<QString> ffprobePath,
                                            ProbeCallback onEach,
                                            std::function<bool(const QUuid &)> wanted)
{
    // Each file is probed in turn by probe(). The callback gets a result even when every reader
    // failed, in which case the metadata holds little or nothing.
    QCoro::Task<> probing =
        forEachFile(std::move(files), std::move(wanted),
                    [self = QPointer(this), stop = m_stop, ffprobePath = std::move(ffprobePath),
                     onEach = std::move(onEach)](MediaFile file) -> QCoro::Task<> {
                        if (!self)
                            co_return;
                        QCoro::Task<MediaMetadata> reading = self->probe(file.url, ffprobePath);
                        const MediaMetadata metadata = co_await reading;
                        // The token is checked after the wait, because a cancel during reading
                        // must keep the late result from being reported.
                        if (!stop->isStopped())
                            onEach(file.id, metadata);
                    });
    co_await probing;
}

QCoro::Task<> MediaProbeService::thumbnailFiles(QList<MediaFile> files,
                                                std::optional<QString> ffmpegPath,
                                                ThumbnailCallback onEach,
                                                std::function<bool(const QUuid &)> wanted)
{
    // Files other than videos are removed first, so they take no slot.
    files.removeIf([](const MediaFile &file) { return file.kind != MediaKind::video; });
    QCoro::Task<> rendering =
        forEachFile(std::move(files), std::move(wanted),
                    [self = QPointer(this), stop = m_stop, ffmpegPath = std::move(ffmpegPath),
                     onEach = std::move(onEach)](MediaFile file) -> QCoro::Task<> {
                        if (!self)
                            co_return;
                        QCoro::Task<std::optional<QImage>> making =
                            self->thumbnail(file, ffmpegPath);
                        const std::optional<QImage> image = co_await making;
                        // A file without a picture is not reported, unlike in probeFiles(), where
                        // empty metadata still reaches the callback.
                        if (image && !stop->isStopped())
                            onEach(file.id, *image);
                    });
    co_await rendering;
}

QCoro::Task<MediaMetadata> MediaProbeService::probe(QString path,
                                                    std::optional<QString> ffprobePath)
{
    // The service may be destroyed during any wait. The guarded pointer shows that, and the copied
    // token stays readable without touching a member.
    QPointer<MediaProbeService> self(this);
    const std::shared_ptr<ChildStop> stop = m_stop;
    // In process first, on the thread pool: no program to start for a file that FFmpeg's
    // libraries read.
    if (m_readsInProcess) {
        // The path is captured by value, since the worker thread may outlast this coroutine's
        // caller.
        QFuture<std::optional<MediaMetadata>> reading =
            ThreadPriority::inBackground(&m_readers, [path] { return LibavProbe::probe(path); });
        const std::optional<MediaMetadata> read = co_await reading;
        if (read)
            co_return *read;
        // Checked again after the wait, before members are used and a program is started.
        if (!self || stop->isStopped())
            co_return MediaMetadata();
    }
    if (ffprobePath) {
        QCoro::Task<std::optional<MediaMetadata>> probing = runFFprobe(path, *ffprobePath);
        const std::optional<MediaMetadata> probed = co_await probing;
        if (probed)
            co_return *probed;
        qCDebug(lcProbe) << "ffprobe could not read" << path << "; asking the media framework";
    }
    // Reached when no program path was given or ffprobe failed; a stopped or orphaned probe ends
    // with empty metadata rather than starting another reader.
    if (!self || stop->isStopped())
        co_return MediaMetadata();
    QCoro::Task<MediaMetadata> falling = self->fallbackProbe(path);
    const MediaMetadata fallback = co_await falling;
    co_return fallback;
}

QStringList MediaProbeService::ffprobeArguments(const QString &path)
{
    return {QStringLiteral("-v"),
            QStringLiteral("quiet"),
            QStringLiteral("-print_format"),
            QStringLiteral("json"),
            QStringLiteral("-show_format"),
            QStringLiteral("-show_streams"),
            path};
}

// A program that did not complete, a nonzero exit code and output the parser rejects all give an
// absent result, which sends probe() on to the media framework.
QCoro::Task<std::optional<MediaMetadata>> MediaProbeService::runFFprobe(QString path,
                                                                        QString ffprobePath)
{
    QCoro::Task<std::optional<CapturedRun>> running =
        runAndCapture(ffprobePath, ffprobeArguments(path), ffprobeTimeLimit, m_stop);
    const std::optional<CapturedRun> run = co_await running;
    if (!run || run->exitCode != 0)
        co_return std::nullopt;
    co_return FFprobeOutput::parse(run->standardOutput);
}

QCoro::Task<MediaMetadata> MediaProbeService::fallbackProbe(QString path)
{
    // The worker holds its own share of the framework, so that object lives until the call returns
    // even if the service is destroyed.
    QFuture<MediaAssetInfo> probing = ThreadPriority::inBackground(
        &m_readers, [framework = m_mediaFramework, path] { return framework->probe(path); });
    const MediaAssetInfo asset = co_await probing;
    co_return metadataFromAsset(asset);
}

MediaMetadata MediaProbeService::metadataFromAsset(const MediaAssetInfo &asset)
{
    MediaMetadata metadata;
    // The duration is taken before the tracks are looked at, so it survives when they could not be
    // loaded. Zero, negative and non-finite values are ignored.
    if (asset.duration && std::isfinite(*asset.duration) && *asset.duration > 0)
        metadata.duration = *asset.duration;
    if (!asset.tracksLoaded)
        return metadata;
    // An empty track list counts as streams not probed.
    metadata.didProbeStreams = !asset.tracks.isEmpty();
    for (const MediaAssetInfo::Track &track : asset.tracks) {
        // Only the first video track supplies the size and frame rate; later ones are passed over,
        // while any audio track sets the audio flag.
        if (track.type == MediaAssetInfo::TrackType::video && !metadata.hasVideo) {
            metadata.hasVideo = true;
            metadata.width = pixelCount(track.width);
            metadata.height = pixelCount(track.height);
            if (track.frameRate && *track.frameRate > 0)
                metadata.frameRate = track.frameRate;
        } else if (track.type == MediaAssetInfo::TrackType::audio) {
            metadata.hasAudio = true;
        }
    }
    return metadata;
}

QCoro::Task<std::optional<QImage>> MediaProbeService::thumbnail(MediaFile file,
                                                                std::optional<QString> ffmpegPath)
{
    if (file.kind != MediaKind::video)
        co_return std::nullopt;
    const QString key = file.url;
    // The key is the path alone, without the target size. The caller gets a copy, because the
    // cache owns its image and may drop it.
    if (const QImage *cached = m_thumbnailCache.object(key))
        co_return *cached;

    QPointer<MediaProbeService> self(this);
    const std::shared_ptr<ChildStop> stop = m_stop;
    // Without metadata the duration counts as 0, which makes the seek position the very start.
    const double duration = file.metadata ? file.metadata->duration : 0;
    // The box and fit are copied before the first wait, so one thumbnail is made to one target
    // even if setThumbnailTarget() runs meanwhile.
    const QSize box = m_thumbnailBox;
    const LibavThumbnail::Fit fit = m_thumbnailFit;
    std::optional<QImage> image;
    // In process first: no program to start, and the frame is scaled once, to its size.
    if (m_readsInProcess) {
        QFuture<std::optional<QImage>> decoding = ThreadPriority::inBackground(
            &m_readers, [key, seconds = thumbnailSeekSeconds(duration), box, fit] {
                return LibavThumbnail::frameAt(key, seconds, box, fit);
            });
        image = co_await decoding;
    }
    if (!image && self && !stop->isStopped()) {
        QCoro::Task<std::optional<QImage>> grabbing = self->generatePlatformThumbnail(key);
        image = co_await grabbing;
    }
    // A cancelled request yields nothing and stores nothing, even if a picture was already made.
    if (stop->isStopped())
        co_return std::nullopt;
    if (!image && ffmpegPath && self) {
        qCDebug(lcProbe) << "no frame from the libraries or the media framework for" << key
                         << "; asking ffmpeg";
        QCoro::Task<std::optional<QImage>> rendering =
            self->generateFFmpegThumbnail(key, duration, *ffmpegPath);
        image = co_await rendering;
    }
    if (!image)
        co_return std::nullopt;
    // The framework and ffmpeg deliver pictures at sizes of their own, so the result is brought to
    // the target here. It is never enlarged: a 240x135 picture stays that size in a larger box.
    const QSize size = LibavThumbnail::scaledSize(image->size(), box, fit);
    if (size != image->size())
        image = image->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The cache takes ownership of the new QImage, which shares its pixels with the one returned.
    if (self)
        self->m_thumbnailCache.insert(key, new QImage(*image));
    co_return image;
}

void MediaProbeService::setThumbnailTarget(QSize box, LibavThumbnail::Fit fit)
{
    m_thumbnailBox = box;
    m_thumbnailFit = fit;
    // Cached pictures were made for the previous target and the key would not tell them apart, so
    // they are dropped.
    clearThumbnailCache();
}

void MediaProbeService::clearThumbnailCache()
{
    m_thumbnailCache.clear();
}

void MediaProbeService::cancel()
{
    // The new token is in place before the old one is stopped, so anything started in response to
    // the stop or to the signal below is not cancelled along with it.
    std::exchange(m_stop, std::make_shared<ChildStop>())->stop();
    Q_EMIT cancelled();
}

QCoro::Task<std::optional<QImage>> MediaProbeService::generatePlatformThumbnail(QString path)
{
    QFuture<std::optional<QImage>> grabbing =
        ThreadPriority::inBackground(&m_readers, [framework = m_mediaFramework, path] {
            // A clip shorter than a second has no frame there; its first one serves.
            std::optional<QImage> image = framework->frameAt(path, 1.0, thumbnailBox);
            return image ? image : framework->frameAt(path, 0.0, thumbnailBox);
        });
    std::optional<QImage> frame = co_await grabbing;
    co_return frame;
}

double MediaProbeService::thumbnailSeekSeconds(double duration)
{
    // A tenth of the way in, at most 3 seconds: 12 s gives 1.2, 60 s gives 3. Videos of 2 s or
    // less, and unknown durations given as 0, use the first frame.
    return duration > 2 ? std::min(duration / 10, 3.0) : 0.0;
}

QString MediaProbeService::thumbnailSeekPosition(double duration)
{
    // Two decimals as text for the command line: a 12 s video gives "1.20".
    return QString::asprintf("%.2f", thumbnailSeekSeconds(duration));
}

QStringList MediaProbeService::thumbnailArguments(const QString &path, double duration)
{
    // Placed before -i, -ss seeks in the input instead of decoding everything up to the position.
    // The width is fixed at 240 and the height follows the picture's shape; the single PNG goes to
    // standard output, so no temporary file is needed.
    return {QStringLiteral("-v"),        QStringLiteral("error"),
            QStringLiteral("-ss"),       thumbnailSeekPosition(duration),
            QStringLiteral("-i"),        path,
            QStringLiteral("-frames:v"), QStringLiteral("1"),
            QStringLiteral("-vf"),       QStringLiteral("scale=240:-1"),
            QStringLiteral("-f"),        QStringLiteral("image2pipe"),
            QStringLiteral("-vcodec"),   QStringLiteral("png"),
            QStringLiteral("pipe:1")};
}

QCoro::Task<std::optional<QImage>>
MediaProbeService::generateFFmpegThumbnail(QString path, double duration, QString ffmpegPath)
{
    QCoro::Task<std::optional<CapturedRun>> running =
        runAndCapture(ffmpegPath, thumbnailArguments(path, duration), thumbnailTimeLimit, m_stop);
    const std::optional<CapturedRun> run = co_await running;
    // A zero exit code alone does not prove that a picture was written, so empty output counts as
    // failure too.
    if (!run || run->exitCode != 0 || run->standardOutput.isEmpty())
        co_return std::nullopt;
    // The format is named to match the PNG that thumbnailArguments() asks for; data that does not
    // decode as PNG gives a null image.
    QImage image = QImage::fromData(run->standardOutput, "PNG");
    if (image.isNull())
        co_return std::nullopt;
    co_return image;
}

} // namespace pelko

#include "MediaProbeService.moc"
