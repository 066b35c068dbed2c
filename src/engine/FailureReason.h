#pragma once

#include <QString>

namespace pelko {

// Every reason a job can fail with, apart from those read from ffmpeg's error text.
namespace FailureReason {
inline const QString cancelledBeforeStart = QStringLiteral("cancelled before it started");
inline const QString fileCouldNotBeRead = QStringLiteral("file could not be read");
inline const QString permissionDenied = QStringLiteral("permission denied");
inline const QString fileIsEmpty = QStringLiteral("file is empty");
inline const QString noVideoTrack = QStringLiteral("no video track found");
inline const QString noAudioTrack = QStringLiteral("no audio track found");
inline const QString couldNotCreateOutputFolder = QStringLiteral("could not create output folder");
inline const QString conversionCanceled = QStringLiteral("conversion canceled");
inline const QString couldNotSaveOutputFile = QStringLiteral("could not save output file");
inline const QString ffmpegCouldNotStart = QStringLiteral("FFmpeg could not be started");
inline const QString ffmpegStoppedUnexpectedly = QStringLiteral("FFmpeg stopped unexpectedly");
inline const QString conversionFailed = QStringLiteral("conversion failed");
inline const QString loudnessNotMeasured = QStringLiteral("loudness could not be measured");
} // namespace FailureReason

// ffmpeg's error text as one short reason: a known cause, else its last non-empty line,
// else "conversion failed".
[[nodiscard]] QString simplifiedErrorReason(const QString &standardError);

} // namespace pelko
