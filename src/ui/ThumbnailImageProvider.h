#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>
#include <QUuid>

namespace pelko {

class AppState;

// Serves the queue's thumbnails as "image://thumbnail/<file id>?v=<version>". The QML engine
// may ask from its loader threads, so the provider answers from its own copy of the
// pictures, refreshed on the main thread whenever the state's pictures change.
class ThumbnailImageProvider : public QQuickImageProvider {
public:
    static constexpr const char *providerId = "thumbnail";

    explicit ThumbnailImageProvider(AppState &state);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    QMutex m_lock;
    QHash<QUuid, QImage> m_thumbnails;
};

} // namespace pelko
