/*
 * Turns byte counts, durations and fractions into the figures shown to the user, and splits a path
 * at its extension. Both duration texts go through shownSeconds, both percentages through
 * roundedPercent and both path functions through extensionDot, so each pair shares its limits and
 * edge cases. No state is kept between calls. The path functions return views into the caller's
 * text, which must outlive them.
 */
#include "Labels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace pelko::Labels {

namespace {

// Whole percent of a figure already in percent.
qint64 roundedPercent(double value)
{
    constexpr double largest = 1e15;
    // Tested before the clamp, which would let a NaN through to llround, where the result is
    // unspecified.
    if (std::isnan(value))
        return 0;
    return std::llround(std::clamp(value, -largest, largest));
}

// Where the extension's dot stands in `path`, or -1.
qsizetype extensionDot(QStringView path)
{
    // Without a slash lastIndexOf gives -1, so the name starts at 0. In "a.b/clip" the name starts
    // at 4 and the last dot is at 1, so a folder's dot is not taken for an extension's.
    const qsizetype nameStart = path.lastIndexOf(u'/') + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > nameStart ? dot : -1;
}

} // namespace

QString byteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    // Compared rather than made positive: the lowest qint64 has no positive.
    if (bytes > -1000 && bytes < 1000) {
        return QString::number(bytes) +
               (bytes == 1 || bytes == -1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    static constexpr std::array<std::pair<QLatin1String, int>, 6> units = {{
        {QLatin1String("KB"), 0},
        {QLatin1String("MB"), 1},
        {QLatin1String("GB"), 2},
        {QLatin1String("TB"), 2},
        {QLatin1String("PB"), 2},
        {QLatin1String("EB"), 2},
    }};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // Compares the value as it will be rounded for display, not as it is: 999,600 bytes is 999.6
    // KB, which would show as 1000, so it moves on to 0.9996 MB and prints as "1 MB". EB is the
    // last unit and keeps larger figures.
    while (unit + 1 < units.size() &&
           std::abs(std::round(value * std::pow(10, units[unit].second)) /
                    std::pow(10, units[unit].second)) >= 1000) {
        value /= 1000;
        ++unit;
    }
    QString number = QString::number(value, 'f', units[unit].second);
    // Only a number with decimals is trimmed; otherwise "100" KB would lose its own zeros.
    if (number.contains(u'.')) {
        while (number.endsWith(u'0'))
            number.chop(1);
        if (number.endsWith(u'.'))
            number.chop(1);
    }
    return number + u' ' + units[unit].first;
}

std::optional<qint64> shownSeconds(double seconds)
{
    // Written as a negated range so that a NaN, which fails both comparisons, is turned away too.
    if (!(seconds > 0 && seconds <= longestDuration))
        return std::nullopt;
    return std::llround(seconds);
}

std::optional<QString> clockDuration(double seconds)
{
    const std::optional<qint64> shown = shownSeconds(seconds);
    if (!shown)
        return std::nullopt;
    // Splitting the already rounded seconds lets them carry: 3599.6 becomes 3600 and shows as
    // "1:00:00", not "59:60".
    const qint64 s = *shown;
    if (s < 3600)
        return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

std::optional<QString> totalDuration(double seconds)
{
    const std::optional<qint64> shown = shownSeconds(seconds);
    if (!shown)
        return std::nullopt;
    const qint64 s = *shown;
    // From an hour on the leftover seconds are dropped, not rounded: 3659 gives "1h 0m".
    if (s >= 3600)
        return QStringLiteral("%1h %2m").arg(s / 3600).arg((s % 3600) / 60);
    if (s >= 60)
        return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1s").arg(s);
}

qint64 percent(double fraction)
{
    // Infinities must stop here, since roundedPercent would clamp them to its largest figure
    // instead of giving 0.
    if (!std::isfinite(fraction))
        return 0;
    return roundedPercent(fraction * 100);
}

std::optional<qint64> savedPercent(qint64 inputBytes, qint64 outputBytes)
{
    if (inputBytes < 1 || outputBytes < 0)
        return std::nullopt;
    // The difference first: with the ratio first, 40 MB to 17 MB (57.5%) came out at 57.
    return roundedPercent(100.0 * static_cast<double>(inputBytes - outputBytes) /
                          static_cast<double>(inputBytes));
}

QStringView extension(QStringView path)
{
    const qsizetype dot = extensionDot(path);
    return dot < 0 ? QStringView() : path.sliced(dot + 1);
}

QStringView withoutExtension(QStringView path)
{
    const qsizetype dot = extensionDot(path);
    return dot < 0 ? path : path.first(dot);
}

} // namespace pelko::Labels
