#pragma once

#include "FileIntakeService.h"

#include <QString>

#include <optional>

// The one-line texts that intake shows above the queue.
namespace pelko::IntakeNotice {

inline const QString conversionRunning =
    QStringLiteral("Finish or cancel the current conversion before adding files.");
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

} // namespace pelko::IntakeNotice
