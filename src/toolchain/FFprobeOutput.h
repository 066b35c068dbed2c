#pragma once

#include "model/MediaMetadata.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Reading `ffprobe -print_format json -show_format -show_streams` output.
namespace pelko::FFprobeOutput {

// Absent when the text is not a valid response: not JSON, or a known key holding a
// value of the wrong JSON type. Missing or null keys only leave fields absent.
[[nodiscard]] std::optional<MediaMetadata> parse(const QByteArray &json);

// The whole text as a floating-point number, nothing around it.
[[nodiscard]] std::optional<double> parseDecimalNumber(const QString &text);
// The whole text as an optionally signed run of digits that fits in 64 bits.
[[nodiscard]] std::optional<qint64> parseDecimalInteger(const QString &text);
// "30000/1001", "25/1" or "24"; accepted above 0 and up to 240 frames per second.
[[nodiscard]] std::optional<double> frameRate(const std::optional<QString> &rate);

} // namespace pelko::FFprobeOutput
