/*
 * Words a finished batch's figures: the output size with its change against the input, the
 * converted count and the failed count.
 */
#include "SummaryTexts.h"

#include "model/Labels.h"

namespace pelko::SummaryTexts {

SavingsInfo savingsInfo(qint64 inputBytes, qint64 outputBytes)
{
    SavingsInfo info{.outputSize = Labels::byteCount(outputBytes),
                     .deltaLabel = std::nullopt,
                     .isSmaller = true};
    const std::optional<qint64> saved = Labels::savedPercent(inputBytes, outputBytes);
    // Without a percentage or any output bytes the label stays absent and isSmaller stays true.
    if (!saved || outputBytes < 1)
        return info;
    if (*saved >= 1) {
        info.deltaLabel = QStringLiteral("Saved %1%").arg(*saved);
    } else if (*saved == 0) {
        info.deltaLabel = QStringLiteral("Same size");
    } else {
        // The percentage is negative here, so its sign is flipped: -12 gives "+12% size".
        info.deltaLabel = QStringLiteral("+%1% size").arg(-*saved);
        info.isSmaller = false;
    }
    return info;
}

QString title(qsizetype completed, qsizetype total)
{
    return QStringLiteral("%1 of %2 file%3 converted")
        .arg(completed)
        .arg(total)
        .arg(total == 1 ? QString() : QStringLiteral("s"));
}

QString failedBadge(qsizetype failed)
{
    return QStringLiteral("%1 failed").arg(failed);
}

} // namespace pelko::SummaryTexts
