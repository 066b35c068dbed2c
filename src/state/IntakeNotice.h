#pragma once

#include "FileIntakeService.h"

#include <QString>

#include <optional>

// The one-line texts above the queue: intake's, a batch's files left out, and those of a
// finished batch's buttons whose effect would not show otherwise.
namespace pelko::IntakeNotice {

inline const QString conversionRunning =
    QStringLiteral("Finish or cancel the current conversion before adding files.");
inline const QString noFileManager = QStringLiteral("No file manager could show the folder.");
inline const QString switchedToVideo =
    QStringLiteral("Switched to Video → Video for your dropped video files.");
inline const QString switchedToAudio =
    QStringLiteral("Switched to Audio → Audio for your dropped audio files.");

// "Video → Video", "Video → Audio" or "Audio → Audio".
[[nodiscard]] QString modeName(ConversionMode mode);

// Skipped video, skipped audio and unsupported counts and the output folder left out,
// joined with " • "; absent when the scan skipped nothing.
[[nodiscard]] std::optional<QString> skippedItems(const IntakeScanResult &result);

// Files a mode switch removed from the queue.
[[nodiscard]] QString clearedByModeSwitch(qsizetype count, ConversionMode mode);

// Files that failed once more when the failed ones were run again.
[[nodiscard]] QString failedAgain(qsizetype count);

// Files a batch left out, their outputs already there and up to date.
[[nodiscard]] QString alreadyConverted(qsizetype count);

} // namespace pelko::IntakeNotice
