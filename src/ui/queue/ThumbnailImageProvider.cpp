#include "ThumbnailImageProvider.h"

#include "state/AppState.h"

#include <QMutexLocker>
#include <QThread>

namespace pelko {

ThumbnailImageProvider::ThumbnailImageProvider(AppState &state)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_state(state)
    , m_thumbnails(state.thumbnails())
{
    // A copy of the hash shares its data until the state next writes to it.
    connect(&state, &AppState::thumbnailsChanged, this, [this, &state] {
        const QMutexLocker locker(&m_lock);
        m_thumbnails = state.thumbnails();
    });
}

QImage ThumbnailImageProvider::requestImage(const QString &id, QSize *size,
                                            const QSize &requestedSize)
{
    // The version after "?" only makes a new picture a new address.
    const QUuid fileId = QUuid::fromString(QStringView(id).left(id.indexOf(u'?')));
    QImage image;
    if (QThread::currentThread() == m_state.thread()) {
        // A row may ask while the state's announcement has yet to reach the copy.
        image = m_state.thumbnails().value(fileId);
    } else {
        const QMutexLocker locker(&m_lock);
        image = m_thumbnails.value(fileId);
    }
    if (size)
        *size = image.size();
    if (image.isNull() || requestedSize.width() <= 0 || requestedSize.height() <= 0 ||
        requestedSize == image.size())
        return image;
    return image.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

} // namespace pelko
