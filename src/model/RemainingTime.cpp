#include "RemainingTime.h"

#include <algorithm>
#include <cmath>

namespace pelko {

QString formatDuration(double seconds)
{
    // A century is as good as forever, and keeps the cast below defined.
    constexpr double longest = 100.0 * 365 * 24 * 3600;
    const double bounded = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, longest);
    const auto s = static_cast<qint64>(std::round(bounded));
    if (s < 60)
        return QStringLiteral("%1s left").arg(std::max<qint64>(s, 1));
    if (s < 120)
        return QStringLiteral("about 1 min left");
    if (s < 3600)
        return QStringLiteral("about %1 min left").arg(s / 60);
    return QStringLiteral("about %1h %2m left").arg(s / 3600).arg((s / 60) % 60);
}

} // namespace pelko
