/*
 * Words the result of a finished batch, with the change in size rounded by QueueTexts::percent()
 * just as in the queue rows.
 */
#include "SummaryTexts.h"

#include "QueueTexts.h"
#include "state/AppState.h"

namespace pelko::SummaryTexts {

SavingsInfo savingsInfo(qint64 inputBytes, qint64 outputBytes)
{
    SavingsInfo info{.outputSize = QueueStore::byteCountLabel(outputBytes),
                     .deltaLabel = std::nullopt,
                     .isSmaller = true};
    // Without both counts there is nothing to compare or divide by, and only the output size is
    // reported.
    if (inputBytes < 1 || outputBytes < 1)
        return info;
    const qint64 saved = QueueTexts::percent(1.0 - static_cast<double>(outputBytes) /
                                                       static_cast<double>(inputBytes));
    if (saved >= 1) {
        info.deltaLabel = QStringLiteral("Saved %1%").arg(saved);
    } else if (saved == 0) {
        // Covers changes that round to zero: 1000 bytes to 999 is 0.1%.
        info.deltaLabel = QStringLiteral("Same size");
    } else {
        // From 200 bytes to 260, `saved` is -30, negated for "+30% size".
        info.deltaLabel = QStringLiteral("+%1% size").arg(-saved);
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
