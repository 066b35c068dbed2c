#include "FailureReason.h"

#include <QStringList>

#include <array>
#include <utility>

namespace pelko {

QString simplifiedErrorReason(const QString &standardError)
{
    // Checked in this order; the first found decides.
    static const std::array<std::pair<QLatin1StringView, QLatin1StringView>, 5> knownCauses = {{
        {QLatin1StringView("invalid data found"),
         QLatin1StringView("unsupported or corrupted file")},
        {QLatin1StringView("no such file or directory"),
         QLatin1StringView("file could not be read")},
        {QLatin1StringView("permission denied"), QLatin1StringView("permission denied")},
        {QLatin1StringView("does not contain any stream"),
         QLatin1StringView("missing audio/video stream")},
        {QLatin1StringView("no space left"), QLatin1StringView("not enough disk space")},
    }};
    const QString lowered = standardError.toLower();
    for (const auto &[pattern, reason] : knownCauses) {
        if (lowered.contains(pattern))
            return reason;
    }
    const QStringList lines = standardError.split(u'\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString trimmed = line->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return FailureReason::conversionFailed;
}

} // namespace pelko
