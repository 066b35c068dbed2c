#include "ThumbnailImageProvider.h"

#include "platform/desktop/PictureImage.h"
#include "state/QueueStore.h"

#include <QMutexLocker>
#include <QThread>

#include <algorithm>

namespace pelko {

ThumbnailImageProvider::ThumbnailImageProvider(const QueueStore &queue)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_queue(queue)
    , m_thumbnails(queue.thumbnails())
{
    connect(&queue, &QueueStore::thumbnailsChanged, this,
            [this, &queue](const QList<QUuid> &fileIDs) {
                const QMutexLocker locker(&m_lock);
                for (const QUuid &id : fileIDs) {
                    const auto shown = queue.thumbnails().constFind(id);
                    if (shown == queue.thumbnails().cend())
                        m_thumbnails.remove(id);
                    else
                        m_thumbnails.insert(id, *shown);
                }
            });
}

QSize ThumbnailImageProvider::pictureBox(qreal devicePixelRatio)
{
    return rowTile * std::clamp(devicePixelRatio, 1.0, 2.0);
}

QImage ThumbnailImageProvider::requestImage(const QString &id, QSize *size,
                                            const QSize &requestedSize)
{
    // The version after "?" only makes a new picture a new address.
    const QUuid fileId = QUuid::fromString(QStringView(id).left(id.indexOf(u'?')));
    QueueThumbnail thumbnail;
    if (QThread::currentThread() == m_queue.thread()) {
        // A row may ask while the queue's announcement has yet to reach the copy.
        thumbnail = m_queue.thumbnails().value(fileId);
    } else {
        const QMutexLocker locker(&m_lock);
        thumbnail = m_thumbnails.value(fileId);
    }
    const QImage image = imageOf(thumbnail.picture());
    if (size)
        *size = image.size();
    if (image.isNull() || requestedSize.width() <= 0 || requestedSize.height() <= 0)
        return image;
    // Made for the tile already: only a larger picture is scaled, and only down.
    const QSize covering = image.size().scaled(requestedSize, Qt::KeepAspectRatioByExpanding);
    if (covering.width() >= image.width())
        return image;
    return image.scaled(covering, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace pelko
