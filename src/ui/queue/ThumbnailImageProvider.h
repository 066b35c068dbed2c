#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>
#include <QUuid>

namespace pelko {

class AppState;

// Serves the queue's thumbnails as "image://thumbnail/<file id>?v=<version>". On the main
// thread the state answers; the QML engine's loader threads get the provider's own copy of
// the pictures, refreshed on the main thread whenever the state's pictures change.
class ThumbnailImageProvider : public QQuickImageProvider {
public:
    static constexpr const char *providerId = "thumbnail";

    explicit ThumbnailImageProvider(AppState &state);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    AppState &m_state;
    QMutex m_lock;
    QHash<QUuid, QImage> m_thumbnails;
};

} // namespace pelko
