/*
 * Turns ffprobe's JSON into MediaMetadata in two passes: parse first decodes each element of
 * "streams" into a Stream of optional values, then walks that list in order to fill the stream
 * list and the summary of the first video, audio and cover picture. The small readers at the top
 * tell a missing or null key, which leaves a field absent, from a wrongly typed one, which throws
 * WrongType and makes parse reject the whole response. Numbers that ffprobe writes as text stay
 * text in Stream and go through the strict decimal parsers when used. The container's duration is
 * read before the streams, because a stream's duration counts only while none is known.
 */
#include "FFprobeOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace pelko::FFprobeOutput {

namespace {

// Thrown only inside this file, to abandon a decode on the first wrongly typed key.
struct WrongType {};

// QJsonObject gives an undefined value for a missing key, so testing for undefined and null
// together lets the readers below treat both as absent.
std::optional<QJsonValue> present(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

// The JSON type must match exactly: "48000" is text, while a bare 48000 throws instead of being
// converted.
std::optional<QString> text(const QJsonObject &object, QLatin1String key)
{
    const std::optional<QJsonValue> value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        throw WrongType{};
    return value->toString();
}

std::optional<double> number(const QJsonObject &object, QLatin1String key)
{
    const std::optional<QJsonValue> value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isDouble())
        throw WrongType{};
    return value->toDouble();
}

// A JSON integer; a value beyond `int` is kept out rather than wrapped.
std::optional<int> integer(const QJsonObject &object, QLatin1String key)
{
    const std::optional<double> value = number(object, key);
    if (!value)
        return std::nullopt;
    // 1920.0 passes as a whole number; 1920.5 counts as a wrong type and ends the decode.
    if (std::trunc(*value) != *value)
        throw WrongType{};
    // The comparison is made in double, which holds both limits of a 32-bit int exactly, so the
    // cast below cannot overflow.
    if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<QJsonObject> object(const QJsonObject &parent, QLatin1String key)
{
    const std::optional<QJsonValue> value = present(parent, key);
    if (!value)
        return std::nullopt;
    if (!value->isObject())
        throw WrongType{};
    return value->toObject();
}

// Every element must be an object.
std::optional<QList<QJsonObject>> objects(const QJsonObject &parent, QLatin1String key)
{
    const std::optional<QJsonValue> value = present(parent, key);
    if (!value)
        return std::nullopt;
    if (!value->isArray())
        throw WrongType{};
    QList<QJsonObject> list;
    for (const QJsonValue &element : value->toArray()) {
        // One element of another type rejects the whole response, not just that element.
        if (!element.isObject())
            throw WrongType{};
        list.append(element.toObject());
    }
    return list;
}

// One element of "streams" as decoded, before anything is interpreted. Each optional is empty when
// its key was missing or null, or when an integer did not fit in int.
struct Stream {
    std::optional<int> index;
    std::optional<QString> codecType;
    std::optional<QString> codecName;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<QString> avgFrameRate;
    std::optional<QString> rFrameRate;
    std::optional<QString> sampleRate;
    std::optional<int> channels;
    std::optional<QString> duration;
    // 1 marks a cover picture; when absent or another number, a video stream counts as real video.
    std::optional<int> attachedPic;
    std::optional<QString> rotateTag;
    // Takes precedence over rotateTag; see rotation().
    std::optional<double> sideDataRotation;
    std::optional<QString> colorPrimaries;
    std::optional<QString> colorTransfer;
    std::optional<QString> colorSpace;
    std::optional<QString> colorRange;
    // Tag name in lower case, then the value as the file has it. Spellings that differ only in
    // case each get their own entry.
    QList<std::pair<QString, QString>> names;
};

// The tags that tell streams apart, as MediaStream keeps them.
const QStringList nameTags = {QStringLiteral("language"), QStringLiteral("title"),
                              QStringLiteral("filename"), QStringLiteral("mimetype")};

Stream decodeStream(const QJsonObject &json)
{
    Stream stream;
    stream.index = integer(json, QLatin1String("index"));
    stream.codecType = text(json, QLatin1String("codec_type"));
    stream.codecName = text(json, QLatin1String("codec_name"));
    stream.width = integer(json, QLatin1String("width"));
    stream.height = integer(json, QLatin1String("height"));
    stream.avgFrameRate = text(json, QLatin1String("avg_frame_rate"));
    stream.rFrameRate = text(json, QLatin1String("r_frame_rate"));
    stream.sampleRate = text(json, QLatin1String("sample_rate"));
    stream.channels = integer(json, QLatin1String("channels"));
    stream.duration = text(json, QLatin1String("duration"));
    stream.colorPrimaries = text(json, QLatin1String("color_primaries"));
    stream.colorTransfer = text(json, QLatin1String("color_transfer"));
    stream.colorSpace = text(json, QLatin1String("color_space"));
    stream.colorRange = text(json, QLatin1String("color_range"));
    if (const auto disposition = object(json, QLatin1String("disposition")))
        stream.attachedPic = integer(*disposition, QLatin1String("attached_pic"));
    if (const auto tags = object(json, QLatin1String("tags"))) {
        for (auto it = tags->begin(); it != tags->end(); ++it) {
            // Checked for every tag, including those that are not kept, so one non-string tag
            // rejects the response.
            if (!it.value().isString())
                throw WrongType{};
            // Matroska spells some tags in capitals; FFmpeg matches them in any case.
            if (const QString key = it.key().toLower(); nameTags.contains(key))
                stream.names.append({key, it.value().toString()});
        }
        // The loop has shown every tag to be a string, so this lookup cannot throw.
        stream.rotateTag = text(*tags, QLatin1String("rotate"));
    }
    if (const auto sideData = objects(json, QLatin1String("side_data_list"))) {
        for (const QJsonObject &entry : *sideData) {
            const std::optional<double> rotation = number(entry, QLatin1String("rotation"));
            // The first entry with a rotation wins, but the loop goes on, so the type of later
            // rotations is still checked.
            if (rotation && !stream.sideDataRotation)
                stream.sideDataRotation = rotation;
        }
    }
    return stream;
}

// The rotation in degrees, from the side data if there is any, otherwise from the "rotate" tag.
// Side data that is out of range gives no rotation at all; the tag is not consulted then.
std::optional<qint64> rotation(const Stream &stream)
{
    if (stream.sideDataRotation) {
        // Rounds to the nearest whole degree, so -89.6 becomes -90 and matches the quarter-turn
        // test in parse.
        const double rounded = std::round(*stream.sideDataRotation);
        // Both bounds exclusive: 2^63 does not fit, and -2^63 has no absolute value.
        if (!std::isfinite(rounded) || rounded <= -9223372036854775808.0 ||
            rounded >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<qint64>(rounded);
    }
    if (stream.rotateTag)
        return parseDecimalInteger(*stream.rotateTag);
    return std::nullopt;
}

double positiveDuration(const std::optional<QString> &text)
{
    const std::optional<double> seconds = text ? parseDecimalNumber(*text) : std::nullopt;
    return seconds && std::isfinite(*seconds) && *seconds > 0 ? *seconds : 0;
}

std::optional<QString> upper(const std::optional<QString> &name)
{
    return name ? std::optional(name->toUpper()) : std::nullopt;
}

// Leaves a value beyond int absent rather than wrapped: 4294967296 would otherwise become 0.
std::optional<int> intFrom(std::optional<qint64> value)
{
    if (!value || *value < std::numeric_limits<int>::min() ||
        *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<int> sampleRate(const Stream &stream)
{
    return intFrom(stream.sampleRate ? parseDecimalInteger(*stream.sampleRate) : std::nullopt);
}

// How the stream list counts a stream; cover pictures and data streams are not listed.
std::optional<MediaStream::Kind> listedKind(const Stream &stream)
{
    // An absent codec type equals none of these names, so such a stream falls through to the end
    // and is not listed.
    if (stream.codecType == QLatin1String("video"))
        return stream.attachedPic == 1 ? std::nullopt : std::optional(MediaStream::Kind::video);
    if (stream.codecType == QLatin1String("audio"))
        return MediaStream::Kind::audio;
    if (stream.codecType == QLatin1String("subtitle"))
        return MediaStream::Kind::subtitle;
    if (stream.codecType == QLatin1String("attachment"))
        return MediaStream::Kind::attachment;
    return std::nullopt;
}

} // namespace

std::optional<double> parseDecimalNumber(const QString &text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<qint64> parseDecimalInteger(const QString &text)
{
    // \z matches only at the very end, whereas $ would let a trailing newline through. Only ASCII
    // digits count.
    static const QRegularExpression digits(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // The pattern does not limit the length: 9223372036854775808 matches it but is one too large
    // for qint64, so the conversion fails and the result is absent.
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<double> frameRate(const std::optional<QString> &rate)
{
    if (!rate || rate->isEmpty())
        return std::nullopt;
    // Both comparisons are false for NaN, so it is refused as well.
    const auto acceptable = [](double fps) { return fps > 0 && fps <= 240; };
    const QStringList pieces = rate->split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() == 2) {
        const std::optional<double> numerator = parseDecimalNumber(pieces[0]);
        const std::optional<double> denominator = parseDecimalNumber(pieces[1]);
        // "30000/1001" gives about 29.97. "0/0" fails the denominator test and falls through to
        // the plain parse, which refuses the slash, so the rate is absent.
        if (numerator && denominator && *denominator > 0) {
            const double fps = *numerator / *denominator;
            // A well-formed fraction is decided here: "90000/1" is above 240 and gives no rate.
            return acceptable(fps) ? std::optional(fps) : std::nullopt;
        }
    }
    const std::optional<double> plain = parseDecimalNumber(*rate);
    return plain && acceptable(*plain) ? plain : std::nullopt;
}

std::optional<MediaMetadata> parse(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A document may also be a top-level array, which is valid JSON but no ffprobe response.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;

    MediaMetadata metadata;
    // Set even if the response lists no streams: it says that a probe succeeded, not that it found
    // something.
    metadata.didProbeStreams = true;
    try {
        const QJsonObject root = document.object();
        if (const auto format = object(root, QLatin1String("format"))) {
            // Must come before the stream loop, whose durations are used only while this one is 0.
            metadata.duration = positiveDuration(text(*format, QLatin1String("duration")));
            metadata.containerFormat = text(*format, QLatin1String("format_name"));
            if (const auto bitRate = text(*format, QLatin1String("bit_rate")))
                metadata.bitRate = parseDecimalInteger(*bitRate);
        }
        QList<Stream> streams;
        for (const QJsonObject &json :
             objects(root, QLatin1String("streams")).value_or(QList<QJsonObject>{}))
            streams.append(decodeStream(json));

        for (const Stream &stream : streams) {
            // Listing is separate from the summary below: a second audio track is listed here but
            // changes no summary field.
            if (const std::optional<MediaStream::Kind> kind = listedKind(stream))
                metadata.streams.append({*kind, stream.codecName.value_or(QString()).toLower(),
                                         sampleRate(stream), stream.names});
            if (stream.codecType == QLatin1String("video")) {
                if (stream.attachedPic == 1) {
                    // Keeps the first cover picture that has an index, along with its codec.
                    if (!metadata.attachedPicStreamIndex) {
                        metadata.attachedPicStreamIndex = stream.index;
                        metadata.attachedPicCodec = stream.codecName;
                    }
                } else if (!metadata.hasVideo) {
                    // Only the first real video stream describes the picture; later ones are
                    // skipped by this flag.
                    metadata.hasVideo = true;
                    metadata.videoCodec = upper(stream.codecName);
                    metadata.width = stream.width;
                    metadata.height = stream.height;
                    const std::optional<qint64> degrees = rotation(stream);
                    // A quarter turn exchanges the sides: 1920x1080 with -90 is stored as
                    // 1080x1920, while 180 leaves it alone.
                    if (degrees && (std::abs(*degrees) == 90 || std::abs(*degrees) == 270))
                        std::swap(metadata.width, metadata.height);
                    metadata.frameRate = frameRate(stream.avgFrameRate);
                    // Reached when the average rate is missing, such as "0/0", or outside the
                    // accepted range.
                    if (!metadata.frameRate)
                        metadata.frameRate = frameRate(stream.rFrameRate);
                    if (metadata.duration == 0)
                        metadata.duration = positiveDuration(stream.duration);
                    metadata.colorPrimaries = stream.colorPrimaries;
                    metadata.colorTransfer = stream.colorTransfer;
                    metadata.colorSpace = stream.colorSpace;
                    metadata.colorRange = stream.colorRange;
                }
            } else if (stream.codecType == QLatin1String("audio") && !metadata.hasAudio) {
                metadata.hasAudio = true;
                metadata.audioCodec = upper(stream.codecName);
                metadata.audioSampleRate = sampleRate(stream);
                metadata.audioChannels = stream.channels;
                // The streams are walked in order, so the first video or audio stream, whichever
                // comes earlier with a usable duration, supplies it.
                if (metadata.duration == 0)
                    metadata.duration = positiveDuration(stream.duration);
            }
        }
    } catch (const WrongType &) {
        // Drops everything filled in so far, so a caller never gets a half-read response.
        return std::nullopt;
    }
    return metadata;
}

} // namespace pelko::FFprobeOutput
