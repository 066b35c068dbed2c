/*
 * Turns a number of seconds into words that get coarser as the time grows.
 */
#include "RemainingTime.h"

#include "Labels.h"

#include <algorithm>

namespace pelko {

QString formatDuration(double seconds)
{
    // The longest duration shown is as good as forever.
    const qint64 s = Labels::shownSeconds(std::min(seconds, Labels::longestDuration)).value_or(0);
    if (s < 60)
        return QStringLiteral("%1s left").arg(std::max<qint64>(s, 1));
    if (s < 120)
        return QStringLiteral("about 1 min left");
    if (s < 3600)
        return QStringLiteral("about %1 min left").arg(s / 60);
    // Whole minutes are cut, not rounded: 7384 s gives 2h and 123 % 60 = 3m.
    return QStringLiteral("about %1h %2m left").arg(s / 3600).arg((s / 60) % 60);
}

} // namespace pelko
