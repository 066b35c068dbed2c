#pragma once

#include "platform/Picture.h"

#include <QByteArray>

namespace pelko {

// A queued video's picture, kept compressed: ten thousand decoded ones would take more
// memory than all the rest of the program. Immutable; copies share the bytes.
class QueueThumbnail {
public:
    QueueThumbnail() = default;
    explicit QueueThumbnail(const Picture &picture);

    [[nodiscard]] bool isNull() const { return m_bytes.isEmpty(); }
    // Decoded again; thread-safe.
    [[nodiscard]] Picture picture() const;
    // Differs between any two pictures made in this process, as QImage::cacheKey does.
    [[nodiscard]] qint64 version() const { return m_version; }
    [[nodiscard]] qsizetype byteCount() const { return m_bytes.size(); }

private:
    QByteArray m_bytes;
    qint64 m_version = 0;
};

} // namespace pelko
