#pragma once

#include <QString>

#include <optional>

// The texts of the banner shown once a batch has finished.
namespace pelko::SummaryTexts {

struct SavingsInfo {
    QString outputSize;
    // "Saved 40%", "Same size" or "+12% size"; absent without both byte counts.
    std::optional<QString> deltaLabel;
    bool isSmaller = true;

    friend bool operator==(const SavingsInfo &, const SavingsInfo &) = default;
};

[[nodiscard]] SavingsInfo savingsInfo(qint64 inputBytes, qint64 outputBytes);
// The plural follows the number of jobs, not the number converted.
[[nodiscard]] QString title(qsizetype completed, qsizetype total);
[[nodiscard]] QString failedBadge(qsizetype failed);

} // namespace pelko::SummaryTexts
