#include "QueueStore.h"

#include "ChainedRun.h"
#include "model/Labels.h"
#include "toolchain/MediaProbeService.h"

#include <QCoroTimer>
#include <QPointer>

#include <chrono>

namespace pelko {

QueueStore::QueueStore(MediaProbeService *probeService, bool showsQueue, QObject *parent)
    : QObject(parent)
    , m_probeService(probeService)
    , m_showsQueue(showsQueue)
{
    // A cancel of the service (a Clear, an interrupt) also ends the intakes still waiting.
    if (m_probeService)
        connect(m_probeService, &MediaProbeService::cancelled, this, [this] {
            if (m_probeTask)
                m_probeTask->token.stop();
        });
}

void QueueStore::indexFrom(qsizetype first)
{
    m_indexOfFile.reserve(m_files.size());
    for (qsizetype i = first; i < m_files.size(); ++i)
        m_indexOfFile.insert(m_files[i].id, i);
}

void QueueStore::setProbing(bool probing)
{
    if (m_isProbing == probing)
        return;
    m_isProbing = probing;
    Q_EMIT isProbingChanged();
}

qsizetype QueueStore::indexOf(const QUuid &id) const
{
    return m_indexOfFile.value(id, -1);
}

qsizetype QueueStore::add(const QList<MediaFile> &files, const std::optional<QString> &ffprobePath,
                          const std::optional<QString> &ffmpegPath)
{
    // Appended in place: an intake arrives in many batches, and copying the queue for each
    // one made a large intake quadratic.
    const qsizetype first = m_files.size();
    QList<MediaFile> added;
    for (const MediaFile &file : files) {
        if (m_queuedUrls.contains(file.url))
            continue;
        m_queuedUrls.insert(file.url);
        added.append(file);
    }
    if (added.isEmpty())
        return 0;
    Q_EMIT aboutToAppend(first, first + added.size() - 1);
    m_files.append(added);
    indexFrom(first);
    Q_EMIT appended();
    Q_EMIT filesChanged();
    chainRun(added, true, ffprobePath, ffmpegPath);
    return added.size();
}

void QueueStore::chainRun(QList<MediaFile> files, bool probe,
                          const std::optional<QString> &ffprobePath,
                          const std::optional<QString> &ffmpegPath)
{
    setProbing(true);
    std::shared_ptr<ChainedRun> previous = m_probeTask;
    m_probeTask = std::make_shared<ChainedRun>();
    // Stopping the newest run stops those it waits for.
    if (previous)
        connect(&m_probeTask->token, &CancelToken::stopped, &previous->token, &CancelToken::stop);
    runProbe(m_probeTask, previous, std::move(files), probe, ffprobePath, ffmpegPath);
}

void QueueStore::setThumbnailTarget(QSize box, LibavThumbnail::Fit fit,
                                    const std::optional<QString> &ffmpegPath)
{
    if (m_thumbnailTarget == std::pair(box, fit))
        return;
    const bool changed = m_thumbnailTarget.has_value();
    m_thumbnailTarget = std::pair(box, fit);
    if (m_probeService)
        m_probeService->setThumbnailTarget(box, fit);
    if (!changed)
        return;
    ++m_targetChanges;
    if (m_showsQueue && !m_files.isEmpty())
        chainRun(m_files, false, std::nullopt, ffmpegPath);
}

qsizetype QueueStore::removeIf(const std::function<bool(const MediaFile &)> &drop)
{
    QList<bool> drops;
    drops.reserve(m_files.size());
    for (const MediaFile &file : std::as_const(m_files))
        drops.append(drop(file));
    // From the back, so the runs still to go keep the indexes they had.
    QList<QUuid> thumbnailsDropped;
    qsizetype dropped = 0;
    for (qsizetype last = m_files.size() - 1; last >= 0;) {
        if (!drops[last]) {
            --last;
            continue;
        }
        qsizetype first = last;
        while (first > 0 && drops[first - 1])
            --first;
        Q_EMIT aboutToRemove(first, last);
        for (qsizetype i = first; i <= last; ++i) {
            const MediaFile &file = m_files[i];
            m_indexOfFile.remove(file.id);
            m_queuedUrls.remove(file.url);
            if (m_thumbnails.remove(file.id) > 0)
                thumbnailsDropped.append(file.id);
        }
        m_files.remove(first, last - first + 1);
        indexFrom(first);
        Q_EMIT removed();
        dropped += last - first + 1;
        last = first - 1;
    }
    if (dropped > 0)
        Q_EMIT filesChanged();
    if (!thumbnailsDropped.isEmpty())
        Q_EMIT thumbnailsChanged(thumbnailsDropped);
    return dropped;
}

void QueueStore::clear()
{
    if (m_probeTask)
        m_probeTask->token.stop();
    // Stops the children probing what is dropped, so the next intake does not wait for
    // them.
    if (m_probeService)
        m_probeService->cancel();
    const QList<QUuid> thumbnailsDropped = m_thumbnails.keys();
    if (!m_files.isEmpty()) {
        Q_EMIT aboutToClear();
        m_files.clear();
        m_indexOfFile.clear();
        m_queuedUrls.clear();
        m_thumbnails.clear();
        Q_EMIT cleared();
        Q_EMIT filesChanged();
    }
    if (!thumbnailsDropped.isEmpty())
        Q_EMIT thumbnailsChanged(thumbnailsDropped);
    setProbing(false);
    QPointer<MediaProbeService> service(m_probeService);
    QMetaObject::invokeMethod(
        this,
        [service] {
            if (service)
                service->clearThumbnailCache();
        },
        Qt::QueuedConnection);
}

QCoro::Task<> QueueStore::runProbe(std::shared_ptr<ChainedRun> run,
                                   std::shared_ptr<ChainedRun> previous, QList<MediaFile> added,
                                   bool probe, std::optional<QString> ffprobePath,
                                   std::optional<QString> ffmpegPath)
{
    QPointer<QueueStore> self(this);
    QPointer<MediaProbeService> service(m_probeService);
    const auto stopped = [&] { return !self || !service || run->token.isStopped(); };
    // The window draws the new rows before the readers take every core: its painting waits
    // for helper threads, which then queue behind the readers. Runs chained behind a
    // reading one have waited long enough.
    const auto rowsDrawn =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_showsQueue ? 100 : 0);
    QCoro::Task<> waitingForPrevious = ChainedRun::waitFor(previous);
    co_await waitingForPrevious;
    if (const auto now = std::chrono::steady_clock::now(); now < rowsDrawn && !stopped()) {
        QCoro::Task<> waitingForRows = QCoro::sleepFor(rowsDrawn - now);
        co_await waitingForRows;
    }
    if (probe && !stopped()) {
        QCoro::Task<> probing = service->probeFiles(
            added, ffprobePath,
            [self](const QUuid &id, const MediaMetadata &metadata) {
                if (!self)
                    return;
                const qsizetype index = self->indexOf(id);
                if (index < 0)
                    return;
                self->m_files[index].metadata = metadata;
                Q_EMIT self->updated(index, index);
            },
            // A file removed while it waited is not probed.
            [self](const QUuid &id) { return self && self->indexOf(id) >= 0; });
        co_await probing;
    }
    if (!stopped() && self->m_showsQueue) {
        // With their facts: the picture's position depends on the length.
        QList<MediaFile> probed;
        for (const MediaFile &file : std::as_const(added)) {
            if (const qsizetype index = self->indexOf(file.id); index >= 0)
                probed.append(self->m_files[index]);
        }
        // A change of the target queues a run that makes every picture again: those begun
        // before it are not taken.
        const quint64 targetChanges = self->m_targetChanges;
        QCoro::Task<> rendering = service->thumbnailFiles(
            probed, ffmpegPath,
            [self, targetChanges](const QUuid &id, const Picture &picture) {
                if (!self || self->indexOf(id) < 0 || self->m_targetChanges != targetChanges)
                    return;
                self->m_thumbnails.insert(id, QueueThumbnail(picture));
                Q_EMIT self->thumbnailsChanged({id});
            },
            [self](const QUuid &id) { return self && self->indexOf(id) >= 0; });
        co_await rendering;
    }
    // A later intake chained behind this one keeps the flag up until it ends too.
    if (self && self->m_probeTask == run)
        self->setProbing(false);
    run->finish();
}

QCoro::Task<> QueueStore::waitForProbing() const
{
    std::shared_ptr<ChainedRun> newest = m_probeTask;
    QCoro::Task<> waiting = ChainedRun::waitFor(newest);
    co_await waiting;
}

double QueueStore::totalDuration() const
{
    double total = 0;
    for (const MediaFile &file : m_files)
        total += file.metadata ? file.metadata->duration : 0;
    return total;
}

QString QueueStore::durationLabel(double totalSeconds, bool isProbing)
{
    return Labels::totalDuration(totalSeconds)
        .value_or(isProbing ? QStringLiteral("Scanning\u2026") : QString());
}

QString QueueStore::totalSizeLabel() const
{
    qint64 total = 0;
    for (const MediaFile &file : m_files)
        total += file.fileSize;
    return Labels::byteCount(total);
}

} // namespace pelko
