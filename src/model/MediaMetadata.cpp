/*
 * Turns probed numbers into short display labels. Each method first rejects absent or implausible
 * values by returning nothing, then rounds and picks a format. The methods only read the struct,
 * so they can be called in any order.
 */
#include "MediaMetadata.h"

#include <cmath>

namespace pelko {

namespace {

// Beyond these a figure is a broken header, not a fact worth showing; the bounds also
// keep the rounding casts below defined.
constexpr double longestDuration = 100.0 * 365 * 24 * 3600;
constexpr double highestFrameRate = 100'000;

} // namespace

std::optional<QString> MediaMetadata::durationFormatted() const
{
    // NaN compares false with everything and would pass both range checks, hence the separate
    // finiteness test.
    if (!std::isfinite(duration) || duration <= 0 || duration > longestDuration)
        return std::nullopt;
    // Rounding comes before the choice of format, so 3599.6 becomes 3600 and prints "1:00:00"
    // instead of "60:00".
    const long long s = std::llround(duration);
    if (s < 3600)
        return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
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
    // Near-whole rates lose their decimals: 29.97 is 0.03 from 30 and shows "30 fps", while 12.5
    // shows "12.50 fps".
    if (std::abs(*frameRate - rounded) < 0.05)
        return QStringLiteral("%1 fps").arg(static_cast<long long>(rounded));
    return QString::asprintf("%.2f fps", *frameRate);
}

std::optional<QString> MediaMetadata::sampleRateLabel() const
{
    if (!audioSampleRate || *audioSampleRate < 1)
        return std::nullopt;
    const double k = *audioSampleRate / 1000.0;
    const double rounded = std::round(k);
    // 48000 gives "48 kHz"; 44100 is 0.1 away from 44 and gives "44.1 kHz".
    if (std::abs(k - rounded) < 0.01)
        return QStringLiteral("%1 kHz").arg(static_cast<long long>(rounded));
    return QString::asprintf("%.1f kHz", k);
}

std::optional<QString> MediaMetadata::channelLabel() const
{
    if (!audioChannels || *audioChannels < 1)
        return std::nullopt;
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

} // namespace pelko
