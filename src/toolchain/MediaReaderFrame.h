#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

// The messages between the program and its media reader processes: a JSON header and a
// payload of bytes (ffprobe's JSON, a picture's pixels), each after its length.
namespace pelko::MediaReaderFrame {

struct Frame {
    QJsonObject header;
    QByteArray payload;
};

// The largest message either side takes: a picture of the largest tile with room.
inline constexpr qint64 largestPayload = 64LL * 1024 * 1024;

[[nodiscard]] QByteArray encode(const QJsonObject &header, const QByteArray &payload = {});

// Takes the first whole message off the front of `buffer`; absent while it is not whole.
// `broken` is set when what is there can be no message.
[[nodiscard]] std::optional<Frame> take(QByteArray &buffer, bool &broken);

} // namespace pelko::MediaReaderFrame
