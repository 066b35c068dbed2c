/*
 * Formats the progress of a running download; 0.999 gives 99, so 100 appears only once the
 * fraction reaches 1.
 */
#include "updates/UpdateState.h"

#include <cmath>

namespace pelko {

QString downloadProgressLine(const UpdateState &downloading)
{
    const auto percent = static_cast<long long>(std::trunc(downloading.progress * 100));
    return QStringLiteral("%1 of %2 (%3%)")
        .arg(downloading.receivedBytes, downloading.totalBytes)
        .arg(percent);
}

} // namespace pelko
