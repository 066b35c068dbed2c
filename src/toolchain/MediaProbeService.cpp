/*
 * Reads a media file's facts and makes its thumbnail by asking several readers in turn until one
 * answers or the time runs out. Lists go through forEachFile, which gives files a short first try
 * and returns later to those that ran out of it, while eachFileOnce limits how many are in
 * progress. For one file, probe and thumbnail build a JSON request, and read passes it to a reader
 * process or the thread pool; either way the answer is a frame with a header and a payload. The
 * token in m_stop links the work begun since the last cancel, and coroutines check it or a
 * QPointer after a wait, because the service may be gone by then.
 */
#include "MediaProbeService.h"

#include "ChildProcess.h"
#include "FFprobeOutput.h"
#include "LibavInput.h"
#include "LibavProbe.h"
#include "LibavThumbnail.h"
#include "PngPicture.h"
#include "model/Logging.h"
#include "platform/ThreadPriority.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>

#include <cmath>
#include <limits>

namespace pelko {

namespace {

// Shared by the work of one round over the files; main thread only.
class FileBatch : public QObject {
    Q_OBJECT

public:
    QList<MediaFile> files;
    // Asked just before a file starts, so the answer can change while the file waits. An empty
    // function lets each file through.
    std::function<bool(const QUuid &)> wanted;
    // Returns true to have the file put in `deferred` for another try. The batch owns this
    // function because a coroutine lambda keeps its captures in the function object, which must
    // outlive the calls still suspended in it.
    std::function<QCoro::Task<bool>(MediaFile, ReadBudget, bool)> work;
    // Called once per started file, so that each gets its own budget and not one shared by the
    // round.
    std::function<ReadBudget()> budget;
    std::shared_ptr<CancelToken> stop;
    bool lastTry = false;
    // The files that ran out of their first try.
    QList<MediaFile> deferred;
    // Index of the first file neither started nor skipped; it only moves forward, so no entry
    // starts twice in a round.
    qsizetype next = 0;
    // Files started and not yet done; `finished` is emitted when this falls back to zero.
    qsizetype running = 0;

Q_SIGNALS:
    void finished();
};

// Whole pixels of a size given as a floating-point number, without its sign: -1920.0 gives 1920
// and 1079.9 gives 1079. Absent for a missing, infinite or NaN size.
std::optional<int> pixelCount(const std::optional<double> &size)
{
    if (!size || !std::isfinite(*size))
        return std::nullopt;
    const double magnitude = std::trunc(std::abs(*size));
    // Converting a double beyond int's range is undefined behaviour, so the range is checked
    // before the cast.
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
    // The program is looked up beside the application's own, which needs the QCoreApplication to
    // exist before this service does.
    setReaderProgram(installedReaderProgram());
}

MediaProbeService::~MediaProbeService()
{
    // Coroutines still suspended hold their own reference to this token. Seeing it stopped, they
    // end without calling back, which is why the callbacks below need no second look at `self`
    // after their wait.
    m_stop->stop();
}

ReadBudget MediaProbeService::budgetOf(std::chrono::milliseconds length) const
{
    return ReadBudget(length, m_stop->flag());
}

// Runs `work` over the files in two rounds, so that a few slow files do not hold up the rest. If
// firstTry were 2 s and the budget 10 s, a file would get 2 s in the first round and, if it ran
// out, 8 s in the last.
QCoro::Task<> MediaProbeService::forEachFile(QList<MediaFile> files,
                                             std::function<bool(const QUuid &)> wanted,
                                             std::chrono::milliseconds budget, FileWork work)
{
    QPointer self(this);
    // Kept from before the first wait: cancel() puts a new token in m_stop, and asking that one
    // would let a cancelled run go on to its second round.
    const std::shared_ptr<CancelToken> stop = m_stop;
    QCoro::Task<QList<MediaFile>> first =
        eachFileOnce(std::move(files), wanted, std::min(firstTry, budget), false, work);
    QList<MediaFile> deferred = co_await first;
    if (!self || stop->isStopped() || deferred.isEmpty())
        co_return;
    qCDebug(lcProbe) << deferred.size() << "files ran out of their first try; reading them last";
    // The last round's own list of deferred files is not looked at, so `work` must settle a file
    // for good when `lastTry` is true.
    QCoro::Task<QList<MediaFile>> last = self->eachFileOnce(
        std::move(deferred), wanted, budget - std::min(self->firstTry, budget), true, work);
    co_await last;
}

// One round: up to maxConcurrentProbes files in progress, each finished file making room for the
// next. Returns the files whose work asked for another try, once nothing is running any more, also
// after a stop.
QCoro::Task<QList<MediaFile>>
MediaProbeService::eachFileOnce(QList<MediaFile> files, std::function<bool(const QUuid &)> wanted,
                                std::chrono::milliseconds budget, bool lastTry, FileWork work)
{
    if (files.isEmpty())
        co_return QList<MediaFile>();
    auto batch = std::make_shared<FileBatch>();
    batch->files = std::move(files);
    batch->wanted = std::move(wanted);
    batch->work = std::move(work);
    batch->stop = m_stop;
    batch->lastTry = lastTry;
    batch->budget = [budget, flag = m_stop->flag()] { return ReadBudget(budget, flag); };

    // Each file's work reports, then hands its slot to the next file; all on this thread,
    // so the next start always follows the report's return.
    const auto startNext = [self = QPointer(this)](std::shared_ptr<FileBatch> shared,
                                                   auto &&again) -> void {
        // After a stop no further file starts; those in progress still run to their end and count
        // down `running`.
        if (!self || shared->stop->isStopped())
            return;
        // Unwanted files are passed over without a report and without being deferred.
        while (shared->next < shared->files.size() && shared->wanted &&
               !shared->wanted(shared->files[shared->next].id))
            ++shared->next;
        if (shared->next >= shared->files.size())
            return;
        const MediaFile file = shared->files[shared->next++];
        ++shared->running;
        // The lambda captures nothing and takes all it needs as parameters, which are copied into
        // the coroutine's frame. Captures would be lost with the temporary lambda at the first
        // suspension.
        [](std::shared_ptr<FileBatch> shared, MediaFile file, auto again) -> QCoro::Task<> {
            QCoro::Task<bool> working = shared->work(file, shared->budget(), shared->lastTry);
            if (co_await working)
                shared->deferred.append(file);
            --shared->running;
            // The next file starts before `running` is compared with zero. The other way round, a
            // round with one slot busy would announce its end while files were still waiting.
            again(shared, again);
            if (shared->running == 0)
                Q_EMIT shared->finished();
        }(shared, file, again);
    };
    // Calls beyond the number of files find nothing left and do nothing: with two files, only the
    // first two can start one.
    for (int i = 0; i < maxConcurrentProbes; ++i)
        startNext(batch, startNext);
    // Work that never had to wait is already done here and its `finished` already emitted; waiting
    // for the signal then would never end.
    if (batch->running > 0) {
        auto allFinished = qCoro(batch.get(), &FileBatch::finished);
        co_await allFinished;
    }
    co_return batch->deferred;
}

// Reports each wanted file's facts through `onEach`, once per file, failures included. A file that
// runs out of its first try is reported only after its second, and nothing is reported after a
// cancel.
QCoro::Task<> MediaProbeService::probeFiles(QList<MediaFile> files,
                                            std::optional<QString> ffprobePath,
                                            ProbeCallback onEach,
                                            std::function<bool(const QUuid &)> wanted)
{
    QCoro::Task<> probing =
        forEachFile(std::move(files), std::move(wanted), factsBudget,
                    [self = QPointer(this), stop = m_stop, ffprobePath = std::move(ffprobePath),
                     onEach = std::move(onEach)](MediaFile file, ReadBudget budget,
                                                 bool lastTry) -> QCoro::Task<bool> {
                        if (!self)
                            co_return false;
                        QCoro::Task<Facts> reading = self->probe(file.url, ffprobePath, budget);
                        const Facts facts = co_await reading;
                        if (stop->isStopped())
                            co_return false;
                        // On the last try the timeout itself is the result, so it goes to `onEach`
                        // as a failed reading.
                        if (!lastTry && facts.outOfTime)
                            co_return true;
                        onEach(file.id, facts.metadata);
                        co_return false;
                    });
    co_await probing;
}

// Like probeFiles, but for videos only, and a file without a picture is not reported at all:
// `onEach` is called only with a picture.
QCoro::Task<> MediaProbeService::thumbnailFiles(QList<MediaFile> files,
                                                std::optional<QString> ffmpegPath,
                                                ThumbnailCallback onEach,
                                                std::function<bool(const QUuid &)> wanted)
{
    files.removeIf([](const MediaFile &file) { return file.kind != MediaKind::video; });
    QCoro::Task<> rendering =
        forEachFile(std::move(files), std::move(wanted), pictureBudget,
                    [self = QPointer(this), stop = m_stop, ffmpegPath = std::move(ffmpegPath),
                     onEach = std::move(onEach)](MediaFile file, ReadBudget budget,
                                                 bool lastTry) -> QCoro::Task<bool> {
                        if (!self)
                            co_return false;
                        QCoro::Task<std::optional<Picture>> making =
                            self->thumbnail(file, ffmpegPath, budget);
                        const std::optional<Picture> image = co_await making;
                        if (stop->isStopped())
                            co_return false;
                        // A missing picture earns a second try only when time was the reason; a
                        // file that no reader could decode in time to spare would fail again.
                        if (!image && !lastTry && budget.isSpent())
                            co_return true;
                        if (image)
                            onEach(file.id, *image);
                        co_return false;
                    });
    co_await rendering;
}

// For a single file: the whole factsBudget at once, without the short first try of a list.
QCoro::Task<MediaMetadata> MediaProbeService::probe(QString path,
                                                    std::optional<QString> ffprobePath)
{
    QCoro::Task<Facts> reading =
        probe(std::move(path), std::move(ffprobePath), budgetOf(factsBudget));
    const Facts facts = co_await reading;
    co_return facts.metadata;
}

// Asks the libraries, then ffprobe, then the media framework, and returns at the first usable
// answer. All three share one budget, so a slow reader leaves less time for those after it.
QCoro::Task<MediaProbeService::Facts>
MediaProbeService::probe(QString path, std::optional<QString> ffprobePath, ReadBudget budget)
{
    // A FIFO or device would block whatever reads it, a child as much as the libraries.
    if (!isRegularFile(path))
        co_return Facts();
    QPointer<MediaProbeService> self(this);
    // FFmpeg's libraries first, in a reader process or on the thread pool: no program to
    // start for a file that they read. Where they stopped at their limits, ffprobe would
    // read on without any.
    bool cutShort = false;
    if (m_readsInProcess) {
        QCoro::Task<Reading> reading = read(
            {{QStringLiteral("read"), QStringLiteral("facts")}, {QStringLiteral("path"), path}},
            budget);
        const Reading read = co_await reading;
        // A file that brought down the reader is given to no other reader; the failure is final.
        if (read.unsafe)
            co_return Facts{failedReading(MediaMetadata::notSafeToRead)};
        cutShort = read.cutShort;
        if (read.answer) {
            // An answer that cannot be parsed counts as none, and the next reader is asked.
            if (std::optional<MediaMetadata> facts = FFprobeOutput::parse(read.answer->payload))
                co_return Facts{*facts};
        }
    }
    // The service may have been destroyed during the wait, so `self` is checked before a member is
    // used again.
    if (!self)
        co_return Facts();
    if (budget.isSpent())
        co_return outOfTime(budget);
    // A reading cut short rules out only ffprobe; the media framework below is still asked.
    if (ffprobePath && !cutShort) {
        QCoro::Task<std::optional<MediaMetadata>> probing =
            self->runFFprobe(path, *ffprobePath, budget);
        const std::optional<MediaMetadata> probed = co_await probing;
        if (probed)
            co_return Facts{*probed};
        qCDebug(lcProbe) << "ffprobe could not read" << path << "; asking the media framework";
    }
    if (!self)
        co_return Facts();
    if (budget.isSpent())
        co_return outOfTime(budget);
    QCoro::Task<MediaMetadata> falling = self->fallbackProbe(path, budget);
    const MediaMetadata fallback = co_await falling;
    // Streams found just as the time ran out are still worth keeping; only a result without them
    // is turned into a timeout.
    if (!fallback.didProbeStreams && budget.isSpent())
        co_return outOfTime(budget);
    co_return Facts{fallback};
}

MediaMetadata MediaProbeService::failedReading(const char *reason)
{
    MediaMetadata metadata;
    metadata.readFailure = QString::fromLatin1(reason);
    return metadata;
}

MediaProbeService::Facts MediaProbeService::outOfTime(const ReadBudget &budget)
{
    // A cancel is no failure of the file's.
    if (budget.isStopped())
        return Facts();
    // The `true` marks the facts as out of time, which is what makes probeFiles defer the file on
    // its first try.
    return Facts{failedReading(MediaMetadata::tookTooLong), true};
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

// The run gets the smaller of its own limit and what is left of the file's budget. A non-zero exit
// code discards the output even when there is some.
QCoro::Task<std::optional<MediaMetadata>>
MediaProbeService::runFFprobe(QString path, QString ffprobePath, ReadBudget budget)
{
    QCoro::Task<std::optional<CapturedRun>> running =
        runAndCapture(ffprobePath, ffprobeArguments(path),
                      std::min(ffprobeTimeLimit, budget.remaining()), m_stop, readerDataLimit);
    const std::optional<CapturedRun> run = co_await running;
    if (!run || run->exitCode != 0)
        co_return std::nullopt;
    co_return FFprobeOutput::parse(run->standardOutput);
}

// Sends the same kind of request as probe does, with "by" set to "framework", which
// readInThisProcess checks first. The answer holds the asset's properties in its header, not
// ffprobe's JSON.
QCoro::Task<MediaMetadata> MediaProbeService::fallbackProbe(QString path, ReadBudget budget)
{
    QCoro::Task<Reading> reading = read({{QStringLiteral("read"), QStringLiteral("facts")},
                                         {QStringLiteral("by"), QStringLiteral("framework")},
                                         {QStringLiteral("path"), path}},
                                        budget);
    const Reading asked = co_await reading;
    if (asked.unsafe)
        co_return failedReading(MediaMetadata::notSafeToRead);
    co_return asked.answer ? metadataFromAsset(assetOf(*asked.answer)) : MediaMetadata();
}

// Translates the framework's view of a file into the same metadata that ffprobe's output gives.
// The first video track supplies size and frame rate and later ones are ignored; one audio track
// is enough to set hasAudio.
MediaMetadata MediaProbeService::metadataFromAsset(const MediaAssetInfo &asset)
{
    MediaMetadata metadata;
    if (asset.duration && std::isfinite(*asset.duration) && *asset.duration > 0)
        metadata.duration = *asset.duration;
    // The duration stands even when the tracks did not load, but nothing is then said about
    // streams.
    if (!asset.tracksLoaded)
        return metadata;
    // A file whose track list loaded empty does not count as probed, so probe can still call it a
    // timeout if the budget is spent.
    metadata.didProbeStreams = !asset.tracks.isEmpty();
    for (const MediaAssetInfo::Track &track : asset.tracks) {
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

QCoro::Task<std::optional<Picture>> MediaProbeService::thumbnail(MediaFile file,
                                                                 std::optional<QString> ffmpegPath)
{
    QCoro::Task<std::optional<Picture>> making =
        thumbnail(std::move(file), std::move(ffmpegPath), budgetOf(pictureBudget));
    co_return co_await making;
}

// Asks the libraries, then the media framework, and ffmpeg last, unlike probe, which runs its
// program before the framework. Whichever reader delivers, the picture is scaled to the target and
// cached under it.
QCoro::Task<std::optional<Picture>>
MediaProbeService::thumbnail(MediaFile file, std::optional<QString> ffmpegPath, ReadBudget budget)
{
    if (file.kind != MediaKind::video || !isRegularFile(file.url))
        co_return std::nullopt;
    const QString key = file.url;
    // Box and fit are copied before the first wait, because setThumbnailTarget can change the
    // members while this coroutine is suspended.
    const QSize box = m_thumbnailBox;
    const LibavThumbnail::Fit fit = m_thumbnailFit;
    // Made for one target: a picture still being made when the target changes is kept
    // for its own.
    const QString cacheKey = QStringLiteral("%1x%2 %3 ")
                                 .arg(box.width())
                                 .arg(box.height())
                                 .arg(fit == LibavThumbnail::Fit::cover ? 'c' : 'i') +
                             key;
    if (const Picture *cached = m_thumbnailCache.object(cacheKey))
        co_return *cached;

    QPointer<MediaProbeService> self(this);
    // Without metadata the duration counts as 0, and the thumbnail is then the first frame.
    const double duration = file.metadata ? file.metadata->duration : 0;
    std::optional<Picture> image;
    // FFmpeg's libraries first: no program to start, and the frame is scaled once, to its
    // size.
    bool cutShort = false;
    if (m_readsInProcess) {
        QCoro::Task<Reading> decoding = read(
            {{QStringLiteral("read"), QStringLiteral("picture")},
             {QStringLiteral("path"), key},
             {QStringLiteral("seconds"), thumbnailSeekSeconds(duration)},
             {QStringLiteral("width"), box.width()},
             {QStringLiteral("height"), box.height()},
             {QStringLiteral("fit"), fit == LibavThumbnail::Fit::cover ? QStringLiteral("cover")
                                                                       : QStringLiteral("inside")}},
            budget);
        const Reading decoded = co_await decoding;
        if (decoded.unsafe)
            co_return std::nullopt;
        cutShort = decoded.cutShort;
        if (decoded.answer)
            image = pictureOf(*decoded.answer, box);
    }
    if (!image && self && !budget.isSpent()) {
        QCoro::Task<Reading> grabbing =
            self->read({{QStringLiteral("read"), QStringLiteral("picture")},
                        {QStringLiteral("by"), QStringLiteral("framework")},
                        {QStringLiteral("path"), key}},
                       budget);
        const Reading grabbed = co_await grabbing;
        if (grabbed.unsafe)
            co_return std::nullopt;
        // Checked against thumbnailBox and not `box`, since readInThisProcess asks the framework
        // for that fixed size. The scaling below brings the picture to the real target.
        if (grabbed.answer)
            image = pictureOf(*grabbed.answer, thumbnailBox);
    }
    // A picture that arrived as the time ran out is still used; only the search for another one
    // ends here.
    if (budget.isSpent() && !image)
        co_return std::nullopt;
    if (!image && ffmpegPath && self && !cutShort) {
        qCDebug(lcProbe) << "no frame from the libraries or the media framework for" << key
                         << "; asking ffmpeg";
        QCoro::Task<std::optional<Picture>> rendering =
            self->generateFFmpegThumbnail(key, duration, *ffmpegPath, budget);
        image = co_await rendering;
    }
    // Unlike a timeout, a cancel discards even a finished picture, so it is neither returned nor
    // cached.
    if (!image || budget.isStopped())
        co_return std::nullopt;
    // Only ever scales down. A 240x180 picture for a 120x120 box becomes 120x90 with `inside` and
    // 160x120 with `cover`.
    image = image->scaledDown(LibavThumbnail::scaledSize(image->size(), box, fit));
    if (self)
        self->m_thumbnailCache.insert(cacheKey, new Picture(*image));
    co_return image;
}

// Carries out one request in a reader process if there is a pool of them, otherwise on the thread
// pool, and gives both results the same form. Callers must look at `unsafe` first: it means that
// no other reader may have the file.
QCoro::Task<MediaProbeService::Reading> MediaProbeService::read(QJsonObject request,
                                                                ReadBudget budget)
{
    if (m_readerPool) {
        QCoro::Task<MediaReaderPool::Answer> asking = m_readerPool->ask(request, budget, m_stop);
        MediaReaderPool::Answer answer = co_await asking;
        switch (answer.end) {
        case MediaReaderPool::Answer::End::answered:
            break;
        case MediaReaderPool::Answer::End::died:
            qCWarning(lcProbe).noquote() << "the media reader died reading"
                                         << request.value(QStringLiteral("path")).toString()
                                         << "; it is not read any further";
            co_return Reading{std::nullopt, false, true};
        // Neither ending says anything about the file, so the reading is empty and not unsafe;
        // callers learn the cause from their budget.
        case MediaReaderPool::Answer::End::outOfTime:
        case MediaReaderPool::Answer::End::stopped:
            co_return Reading();
        }
        // Taken out of the header before the frame is moved into the result below.
        const bool cutShort = answer.frame.header.value(QStringLiteral("cutShort")).toBool();
        // The reader is well but could not read the file, so the caller may go on to the next one.
        if (!answer.frame.header.value(QStringLiteral("read")).toBool())
            co_return Reading{std::nullopt, cutShort, false};
        co_return Reading{std::move(answer.frame), cutShort, false};
    }
    // Without a reader process, the same reading on the thread pool.
    QFuture<Reading> reading =
        ThreadPriority::inBackground(&m_readers, [request, budget, framework = m_mediaFramework] {
            // The job holds copies of the request and the budget and a share of the framework, so
            // it depends on nothing in the suspended coroutine.
            return readInThisProcess(request, budget, *framework);
        });
    const Reading read = co_await reading;
    co_return read;
}

// Answers a request by its keys: "by" chooses the framework over the libraries, "read" chooses
// facts over a picture. Library facts travel as JSON in the payload, framework facts in the
// header, and pictures as a size in the header with the pixels in the payload.
MediaProbeService::Reading MediaProbeService::readInThisProcess(const QJsonObject &request,
                                                                const ReadBudget &budget,
                                                                const MediaFramework &framework)
{
    const QString path = request.value(QStringLiteral("path")).toString();
    const bool facts = request.value(QStringLiteral("read")) == QLatin1String("facts");
    if (request.value(QStringLiteral("by")) == QLatin1String("framework")) {
        if (facts)
            return {assetFrame(framework.probe(path, budget)), false, false};
        // A clip shorter than a second has no frame there; its first one serves.
        std::optional<Picture> image = framework.frameAt(path, 1.0, thumbnailBox, budget);
        // Position 0 is tried only with time left, as an empty result at one second may just mean
        // that the budget ran out.
        if (!image && !budget.isSpent())
            image = framework.frameAt(path, 0.0, thumbnailBox, budget);
        if (!image)
            return {};
        return {pixelsOf(*image), false, false};
    }
    bool cutShort = false;
    if (facts) {
        const std::optional<QByteArray> json = LibavProbe::ffprobeJson(path, budget, cutShort);
        // `cutShort` goes along with the empty answer, so that probe knows not to start ffprobe on
        // this file.
        if (!json)
            return {std::nullopt, cutShort, false};
        return {MediaReaderFrame::Frame{{{QStringLiteral("read"), true}}, *json}, cutShort, false};
    }
    const QSize box(request.value(QStringLiteral("width")).toInt(),
                    request.value(QStringLiteral("height")).toInt());
    const std::optional<Picture> image =
        LibavThumbnail::frameAt(path, request.value(QStringLiteral("seconds")).toDouble(), box,
                                request.value(QStringLiteral("fit")) == QLatin1String("cover")
                                    ? LibavThumbnail::Fit::cover
                                    : LibavThumbnail::Fit::inside,
                                budget, &cutShort);
    if (!image)
        return {std::nullopt, cutShort, false};
    return {pixelsOf(*image), cutShort, false};
}

MediaReaderFrame::Frame MediaProbeService::pixelsOf(const Picture &picture)
{
    return {{{QStringLiteral("read"), true},
             {QStringLiteral("width"), picture.width()},
             {QStringLiteral("height"), picture.height()}},
            picture.bytes()};
}

// The reverse of pixelsOf, with the header's numbers checked before they are used. A missing width
// or height reads as 0, and a picture that comes out null is refused.
std::optional<Picture> MediaProbeService::pictureOf(const MediaReaderFrame::Frame &frame, QSize box)
{
    const int width = frame.header.value(QStringLiteral("width")).toInt();
    const int height = frame.header.value(QStringLiteral("height")).toInt();
    // A reader's picture is no larger than the box it was asked for, nor than its bytes.
    if (width > box.width() || height > box.height())
        return std::nullopt;
    Picture picture(QSize(width, height), frame.payload);
    if (picture.isNull())
        return std::nullopt;
    return picture;
}

// Puts an asset into a frame's header for assetOf to read back. Absent values are left out instead
// of written as 0, so "unknown" survives the trip. Track types travel as the enum's numbers, which
// both ends must therefore agree on.
MediaReaderFrame::Frame MediaProbeService::assetFrame(const MediaAssetInfo &asset)
{
    QJsonArray tracks;
    for (const MediaAssetInfo::Track &track : asset.tracks) {
        QJsonObject entry{{QStringLiteral("type"), static_cast<int>(track.type)}};
        if (track.width)
            entry.insert(QStringLiteral("width"), *track.width);
        if (track.height)
            entry.insert(QStringLiteral("height"), *track.height);
        if (track.frameRate)
            entry.insert(QStringLiteral("frameRate"), *track.frameRate);
        tracks.append(entry);
    }
    QJsonObject header{{QStringLiteral("read"), true},
                       {QStringLiteral("tracksLoaded"), asset.tracksLoaded},
                       {QStringLiteral("tracks"), tracks}};
    if (asset.duration)
        header.insert(QStringLiteral("duration"), *asset.duration);
    return {header, {}};
}

MediaAssetInfo MediaProbeService::assetOf(const MediaReaderFrame::Frame &frame)
{
    const auto number = [](const QJsonObject &object, QLatin1StringView key) {
        const QJsonValue value = object.value(key);
        return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
    };
    MediaAssetInfo asset;
    asset.duration = number(frame.header, QLatin1StringView("duration"));
    asset.tracksLoaded = frame.header.value(QStringLiteral("tracksLoaded")).toBool();
    for (const QJsonValue &value : frame.header.value(QStringLiteral("tracks")).toArray()) {
        const QJsonObject entry = value.toObject();
        MediaAssetInfo::Track track;
        // A missing type reads as -1 and not as 0, which could be a real one. A number that
        // matches neither case leaves the track's default type.
        switch (entry.value(QStringLiteral("type")).toInt(-1)) {
        case static_cast<int>(MediaAssetInfo::TrackType::video):
            track.type = MediaAssetInfo::TrackType::video;
            break;
        case static_cast<int>(MediaAssetInfo::TrackType::audio):
            track.type = MediaAssetInfo::TrackType::audio;
            break;
        default:
            break;
        }
        track.width = number(entry, QLatin1StringView("width"));
        track.height = number(entry, QLatin1StringView("height"));
        track.frameRate = number(entry, QLatin1StringView("frameRate"));
        asset.tracks.append(track);
    }
    return asset;
}

// An empty name removes the pool, and read then works on the thread pool instead. probeFiles and
// thumbnailFiles running side by side can have maxConcurrentProbes files each in progress,
// together the doubled number passed here.
void MediaProbeService::setReaderProgram(const QString &program)
{
    m_readerPool.reset(
        program.isEmpty() ? nullptr
                          : new MediaReaderPool(program, 2 * maxConcurrentProbes, readerDataLimit));
}

// From an application in /opt/app/bin this looks under /opt/app/libexec. The path is returned
// without its ".." and symbolic links, and is empty when there is no executable there.
QString MediaProbeService::installedReaderProgram()
{
    const QFileInfo program(QCoreApplication::applicationDirPath() +
                            QStringLiteral("/../libexec/pelko-converter/pelko-media-reader"));
    return program.isExecutable() ? program.canonicalFilePath() : QString();
}

void MediaProbeService::setThumbnailTarget(QSize box, LibavThumbnail::Fit fit)
{
    m_thumbnailBox = box;
    m_thumbnailFit = fit;
    // Old entries could not be mistaken for new ones, as box and fit are part of their keys;
    // clearing them frees room that the new target would not use.
    clearThumbnailCache();
}

void MediaProbeService::clearThumbnailCache()
{
    m_thumbnailCache.clear();
}

// Stops what is in progress without blocking later work. The fresh token is in place before the
// old one is stopped and before `cancelled` is emitted, so work started from a slot of that signal
// is not stopped with the rest.
void MediaProbeService::cancel()
{
    std::exchange(m_stop, std::make_shared<CancelToken>())->stop();
    Q_EMIT cancelled();
}

// A tenth of the way in, at most 3 seconds: 20 s gives 2.0, 60 s gives 3.0. Videos of 2 s or less,
// or of unknown length (0), use their start.
double MediaProbeService::thumbnailSeekSeconds(double duration)
{
    return duration > 2 ? std::min(duration / 10, 3.0) : 0.0;
}

// Written with a point whatever the user's locale, as ffmpeg expects: 60 s gives "3.00".
QString MediaProbeService::thumbnailSeekPosition(double duration)
{
    return QString::asprintf("%.2f", thumbnailSeekSeconds(duration));
}

// With -ss before -i, ffmpeg seeks in the input instead of decoding all that precedes the
// position. The picture is 240 wide whatever the target, with the height following (1920x1080
// gives 240x135), and goes as PNG to standard output, where generateFFmpegThumbnail picks it up.
QStringList MediaProbeService::thumbnailArguments(const QString &path, double duration)
{
    return {QStringLiteral("-v"),        QStringLiteral("error"),
            QStringLiteral("-ss"),       thumbnailSeekPosition(duration),
            QStringLiteral("-i"),        path,
            QStringLiteral("-frames:v"), QStringLiteral("1"),
            QStringLiteral("-vf"),       QStringLiteral("scale=240:-1"),
            QStringLiteral("-f"),        QStringLiteral("image2pipe"),
            QStringLiteral("-vcodec"),   QStringLiteral("png"),
            QStringLiteral("pipe:1")};
}

QCoro::Task<std::optional<Picture>> MediaProbeService::generateFFmpegThumbnail(QString path,
                                                                               double duration,
                                                                               QString ffmpegPath,
                                                                               ReadBudget budget)
{
    QCoro::Task<std::optional<CapturedRun>> running =
        runAndCapture(ffmpegPath, thumbnailArguments(path, duration),
                      std::min(thumbnailTimeLimit, budget.remaining()), m_stop, readerDataLimit);
    const std::optional<CapturedRun> run = co_await running;
    // ffmpeg can end with exit code 0 without having written a frame, so empty output is checked
    // as well.
    if (!run || run->exitCode != 0 || run->standardOutput.isEmpty())
        co_return std::nullopt;
    co_return PngPicture::read(run->standardOutput);
}

} // namespace pelko

#include "MediaProbeService.moc"
