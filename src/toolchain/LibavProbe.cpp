/*
 * Reads a file's facts with FFmpeg's libraries in place of an ffprobe process, yet hands them on
 * as ffprobe's JSON, so that FFprobeOutput::parse interprets both alike. probe() calls
 * ffprobeJson(), which opens the file through LibavInput, lets the libraries examine the streams,
 * and writes one object per stream and one for the container. Key names and JSON types must stay
 * as that parser expects, since one wrongly typed key makes it reject everything.
 */
#include "LibavProbe.h"

#include "FFprobeOutput.h"
#include "LibavInput.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace pelko::LibavProbe {

namespace {

// As ffprobe prints a time: seconds with six decimals; absent when unknown.
std::optional<QString> seconds(int64_t value, AVRational timeBase)
{
    if (value == AV_NOPTS_VALUE)
        return std::nullopt;
    // A value of 450450 in a time base of 1/90000 gives "5.005000".
    return QString::asprintf("%f", static_cast<double>(value) * av_q2d(timeBase));
}

// An unknown rate of 0/0 is written as it is; FFprobeOutput::frameRate turns it down and parse
// then tries the other rate.
QString rational(AVRational value)
{
    return QStringLiteral("%1/%2").arg(value.num).arg(value.den);
}

// Builds one element of "streams". What the libraries do not know is mostly left out rather than
// written as a placeholder, as the parser reads a missing key as absent.
QJsonObject streamObject(const AVStream &stream)
{
    const AVCodecParameters &parameters = *stream.codecpar;
    QJsonObject object{{QStringLiteral("index"), stream.index}};
    // Null for a type without a name; without the key, the parser does not list the stream.
    if (const char *type = av_get_media_type_string(parameters.codec_type))
        object.insert(QStringLiteral("codec_type"), QString::fromLatin1(type));
    if (const AVCodecDescriptor *descriptor = avcodec_descriptor_get(parameters.codec_id))
        object.insert(QStringLiteral("codec_name"), QString::fromLatin1(descriptor->name));
    if (parameters.codec_type == AVMEDIA_TYPE_VIDEO) {
        object.insert(QStringLiteral("width"), parameters.width);
        object.insert(QStringLiteral("height"), parameters.height);
        // As ffprobe prints them: by FFmpeg's names, left out where unspecified.
        const auto colour = [&object](const char *key, bool specified, const char *name) {
            if (specified && name)
                object.insert(QLatin1String(key), QString::fromLatin1(name));
        };
        colour("color_range", parameters.color_range != AVCOL_RANGE_UNSPECIFIED,
               av_color_range_name(parameters.color_range));
        colour("color_space", parameters.color_space != AVCOL_SPC_UNSPECIFIED,
               av_color_space_name(parameters.color_space));
        colour("color_transfer", parameters.color_trc != AVCOL_TRC_UNSPECIFIED,
               av_color_transfer_name(parameters.color_trc));
        colour("color_primaries", parameters.color_primaries != AVCOL_PRI_UNSPECIFIED,
               av_color_primaries_name(parameters.color_primaries));
    } else if (parameters.codec_type == AVMEDIA_TYPE_AUDIO) {
        // Written as text, unlike the channel count below, because the parser reads this key as a
        // string and would throw on a number.
        object.insert(QStringLiteral("sample_rate"), QString::number(parameters.sample_rate));
        object.insert(QStringLiteral("channels"), parameters.ch_layout.nb_channels);
    }
    object.insert(QStringLiteral("r_frame_rate"), rational(stream.r_frame_rate));
    object.insert(QStringLiteral("avg_frame_rate"), rational(stream.avg_frame_rate));
    if (const std::optional<QString> duration = seconds(stream.duration, stream.time_base))
        object.insert(QStringLiteral("duration"), *duration);
    QJsonObject tags;
    const AVDictionaryEntry *tag = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
    // back moves on to the next, until null ends the loop.
    while ((tag = av_dict_get(stream.metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
        tags.insert(QString::fromUtf8(tag->key), QString::fromUtf8(tag->value));
    if (!tags.isEmpty())
        object.insert(QStringLiteral("tags"), tags);
    // As ffprobe prints a display matrix: its rotation in whole degrees.
    size_t size = 0;
    // A display matrix is nine 32-bit integers, so fewer than 36 bytes are not read as one.
    if (const uint8_t *matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        matrix && size >= 9 * sizeof(int32_t)) {
        const double rotation = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
        // The parser prefers this rotation to a "rotate" tag, so a stream with both is turned by
        // its matrix.
        object.insert(QStringLiteral("side_data_list"),
                      QJsonArray{QJsonObject{
                          {QStringLiteral("side_data_type"), QStringLiteral("Display Matrix")},
                          {QStringLiteral("rotation"), static_cast<int>(rotation)}}});
    }
    object.insert(QStringLiteral("disposition"),
                  QJsonObject{{QStringLiteral("attached_pic"),
                               (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 ? 1 : 0}});
    return object;
}

} // namespace

// ffprobe's JSON for the file; absent when the libraries cannot open it or read its
// streams within the budget.
std::optional<QByteArray> ffprobeJson(const QString &path, const ReadBudget &budget, bool &cutShort)
{
    // Comes before the file is opened, so that opening it logs nothing either.
    quietLibraries();
    const std::unique_ptr<LibavInput> input =
        LibavInput::open(path, budget, LibavInput::factsByteLimit);
    if (!input)
        return std::nullopt;
    // Owned by `input`, and valid only as long as that lives.
    AVFormatContext *context = input->context();
    const bool found = avformat_find_stream_info(context, nullptr) >= 0;
    // Recorded before the return below, so the caller can tell a read that was cut short from a
    // file the libraries could not make out. When the open fails, the caller's value is left as it
    // was.
    cutShort = input->isCutShort();
    // Facts from a partial read are dropped even if the libraries reported success, as they may
    // not hold for the whole file.
    if (!found || cutShort)
        return std::nullopt;

    QJsonArray streams;
    for (unsigned int i = 0; i < context->nb_streams; ++i)
        streams.append(streamObject(*context->streams[i]));
    QJsonObject format;
    if (context->iformat && context->iformat->name)
        format.insert(QStringLiteral("format_name"), QString::fromLatin1(context->iformat->name));
    // The container's duration counts in AV_TIME_BASE units, microseconds: 12500000 becomes
    // "12.500000".
    if (const std::optional<QString> duration = seconds(context->duration, AV_TIME_BASE_Q))
        format.insert(QStringLiteral("duration"), *duration);
    // 0 means that the rate is unknown, so the key is left out.
    if (context->bit_rate > 0)
        format.insert(QStringLiteral("bit_rate"), QString::number(context->bit_rate));
    return QJsonDocument(QJsonObject{{QStringLiteral("streams"), streams},
                                     {QStringLiteral("format"), format}})
        .toJson(QJsonDocument::Compact);
}

void quietLibraries()
{
    static std::once_flag quiet;
    // The log level is one setting for the whole process, so it is set once, even if several
    // threads probe at the same time.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::optional<MediaMetadata> probe(const QString &path, const ReadBudget &budget)
{
    // Needed only for the call: a read that was cut short gives no JSON, so the result is absent
    // either way.
    bool cutShort = false;
    const std::optional<QByteArray> json = ffprobeJson(path, budget, cutShort);
    return json ? FFprobeOutput::parse(*json) : std::nullopt;
}

} // namespace pelko::LibavProbe
