/*
 * Packs a JSON header and a payload of bytes into one message, and takes such messages off the
 * front of a growing buffer. A message is the header's length, the compact JSON, the payload's
 * length and the payload; both lengths are 32-bit little-endian. Taking may be retried after each
 * arrival of bytes, since the buffer changes only when a whole message is removed.
 */
#include "MediaReaderFrame.h"

#include <QJsonDocument>
#include <QtEndian>

namespace pelko::MediaReaderFrame {

namespace {

constexpr qsizetype lengthSize = sizeof(quint32);

void appendLength(QByteArray &out, qsizetype length)
{
    const quint32 little = qToLittleEndian(static_cast<quint32>(length));
    out.append(reinterpret_cast<const char *>(&little), lengthSize);
}

std::optional<qint64> lengthAt(const QByteArray &buffer, qsizetype at)
{
    if (buffer.size() < at + lengthSize)
        return std::nullopt;
    return qFromLittleEndian<quint32>(buffer.constData() + at);
}

} // namespace

QByteArray encode(const QJsonObject &header, const QByteArray &payload)
{
    const QByteArray text = QJsonDocument(header).toJson(QJsonDocument::Compact);
    QByteArray out;
    out.reserve(2 * lengthSize + text.size() + payload.size());
    appendLength(out, text.size());
    out.append(text);
    appendLength(out, payload.size());
    out.append(payload);
    return out;
}

std::optional<Frame> take(QByteArray &buffer, bool &broken)
{
    broken = false;
    const std::optional<qint64> headerLength = lengthAt(buffer, 0);
    if (!headerLength)
        return std::nullopt;
    // Checked as soon as the length has arrived, so that an impossible length is refused at once
    // instead of being waited for.
    if (*headerLength > largestPayload) {
        broken = true;
        return std::nullopt;
    }
    const std::optional<qint64> payloadLength = lengthAt(buffer, lengthSize + *headerLength);
    if (!payloadLength)
        return std::nullopt;
    if (*payloadLength > largestPayload) {
        broken = true;
        return std::nullopt;
    }
    // A header of `{}` with 3 bytes of payload makes 2 * 4 + 2 + 3 = 13 bytes; a 14th byte belongs
    // to the next message and stays in the buffer.
    const qsizetype total = 2 * lengthSize + *headerLength + *payloadLength;
    if (buffer.size() < total)
        return std::nullopt;
    const QJsonDocument header =
        QJsonDocument::fromJson(buffer.mid(lengthSize, static_cast<qsizetype>(*headerLength)));
    if (!header.isObject()) {
        broken = true;
        return std::nullopt;
    }
    Frame frame{header.object(),
                buffer.mid(2 * lengthSize + *headerLength, static_cast<qsizetype>(*payloadLength))};
    buffer.remove(0, total);
    return frame;
}

} // namespace pelko::MediaReaderFrame
