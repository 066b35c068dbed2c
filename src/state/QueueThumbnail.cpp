#include "QueueThumbnail.h"

#include <QBuffer>

#include <atomic>

namespace pelko {

namespace {

std::atomic<qint64> lastVersion{0};

// A frame of a video has no transparency to lose, and at this size the compression
// artefacts are below what the row shows.
constexpr int jpegQuality = 90;

} // namespace

QueueThumbnail::QueueThumbnail(const QImage &image)
{
    if (image.isNull())
        return;
    QBuffer buffer(&m_bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", jpegQuality)) {
        // Without Qt's JPEG plugin, lossless and larger.
        buffer.seek(0);
        m_bytes.clear();
        image.save(&buffer, "PNG");
    }
    buffer.close();
    m_bytes.squeeze();
    if (!m_bytes.isEmpty())
        m_version = ++lastVersion;
}

QImage QueueThumbnail::image() const
{
    return isNull() ? QImage() : QImage::fromData(m_bytes);
}

} // namespace pelko
