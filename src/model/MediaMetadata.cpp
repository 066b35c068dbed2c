/*
 * Derives from a probed file's facts its streams of one kind, whether its colour is high dynamic
 * range, and short labels for display. Each label gives no value when its facts are missing,
 * unusable or not worth showing, so callers must be ready to leave it out. The methods only read
 * the metadata and can be called in any order; extraStreamsLabel does its counting through
 * streamsOf.
 */
#include "MediaMetadata.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace pelko {

namespace {

// Beyond it a figure is a broken header, not a fact worth showing; the bound also keeps
// the rounding cast below defined.
constexpr double highestFrameRate = 100'000;

} // namespace

QList<MediaStream> MediaMetadata::streamsOf(MediaStream::Kind kind) const
{
    QList<MediaStream> found;
    std::copy_if(streams.cbegin(), streams.cend(), std::back_inserter(found),
                 [kind](const MediaStream &stream) { return stream.kind == kind; });
    return found;
}

bool MediaMetadata::isHighDynamicRange() const
{
    // These are ffprobe's names for PQ and HLG. An absent transfer equals neither, so a file that
    // leaves it unspecified counts as standard range.
    return colorTransfer == QLatin1String("smpte2084") ||
           colorTransfer == QLatin1String("arib-std-b67");
}

std::optional<QString> MediaMetadata::resolutionLabel() const
{
    if (!width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    return QStringLiteral("%1\u00d7%2").arg(*width).arg(*height);
}

std::optional<QString> MediaMetadata::frameRateLabel() const
{
    if (!frameRate || !std::isfinite(*frameRate) || *frameRate <= 0 ||
        *frameRate > highestFrameRate)
        return std::nullopt;
    const double rounded = std::round(*frameRate);
    // Rates close to a whole number show as that number: 23.976 is 0.024 away from 24 and gives
    // "24 fps", while 59.94 is 0.06 away from 60 and stays "59.94 fps".
    if (std::abs(*frameRate - rounded) < 0.05)
        return QStringLiteral("%1 fps").arg(static_cast<long long>(rounded));
    return QString::asprintf("%.2f fps", *frameRate);
}

std::optional<QString> MediaMetadata::sampleRateLabel() const
{
    if (!audioSampleRate || *audioSampleRate < 1)
        return std::nullopt;
    // Dividing by 1000.0 keeps the fraction: 44100 gives "44.1 kHz", while 48000 comes out whole
    // as "48 kHz".
    const double k = *audioSampleRate / 1000.0;
    const double rounded = std::round(k);
    if (std::abs(k - rounded) < 0.01)
        return QStringLiteral("%1 kHz").arg(static_cast<long long>(rounded));
    return QString::asprintf("%.1f kHz", k);
}

std::optional<QString> MediaMetadata::channelLabel() const
{
    if (!audioChannels || *audioChannels < 1)
        return std::nullopt;
    // Only the number of channels is known here, not their layout, so 6 is taken as 5.1 and 8 as
    // 7.1; a count without a usual name, such as 4, gives "4ch".
    switch (*audioChannels) {
    case 1:
        return QStringLiteral("Mono");
    case 2:
        return QStringLiteral("Stereo");
    case 6:
        return QStringLiteral("5.1");
    case 8:
        return QStringLiteral("7.1");
    default:
        return QStringLiteral("%1ch").arg(*audioChannels);
    }
}

std::optional<QString> MediaMetadata::extraStreamsLabel() const
{
    struct Part {
        MediaStream::Kind kind;
        // Shown from this many on.
        qsizetype shownFrom;
        const char *one;
        const char *many;
    };
    static constexpr std::array<Part, 4> parts = {{
        {MediaStream::Kind::video, 2, "%1 video", "%1 video"},
        {MediaStream::Kind::audio, 2, "%1 audio", "%1 audio"},
        {MediaStream::Kind::subtitle, 1, "%1 subtitle", "%1 subtitles"},
        {MediaStream::Kind::attachment, 1, "%1 attachment", "%1 attachments"},
    }};
    QStringList shown;
    for (const Part &part : parts) {
        const qsizetype count = streamsOf(part.kind).size();
        // With one video, two audio and one subtitle stream, the video stays below its limit of 2
        // and is left out, the audio reaches it, and the subtitle shows from the first one on.
        if (count >= part.shownFrom)
            shown << QString::fromLatin1(count == 1 ? part.one : part.many).arg(count);
    }
    if (shown.isEmpty())
        return std::nullopt;
    return shown.join(QStringLiteral(" \u2022 "));
}

} // namespace pelko
