#pragma once

#include "state/QueueThumbnail.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>
#include <QUuid>

namespace pelko {

class QueueStore;

// Serves the queue's thumbnails as "image://thumbnail/<file id>?v=<version>". On the main
// thread the queue answers; the QML engine's loader threads get the provider's own copy of
// the pictures, brought up to date on the main thread picture by picture.
class ThumbnailImageProvider : public QQuickImageProvider {
public:
    static constexpr const char *providerId = "thumbnail";
    // The tile a queue row draws its picture in (MediaQueueRow.qml), in logical pixels.
    static constexpr QSize rowTile{64, 42};

    // The box pictures are made to cover: the tile in the screen's pixels, at most twice.
    [[nodiscard]] static QSize pictureBox(qreal devicePixelRatio);

    // `queue` must outlive the provider.
    explicit ThumbnailImageProvider(const QueueStore &queue);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    const QueueStore &m_queue;
    QMutex m_lock;
    QHash<QUuid, QueueThumbnail> m_thumbnails;
};

} // namespace pelko
