#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Byte sizes, durations and percentages as the window and the command line show them, and
// the extension of a file's name, one rule each.
namespace pelko::Labels {

// In decimal units, as desktop file managers show sizes: "Zero KB", "1 byte", "999 bytes",
// whole KB ("346 KB"), one decimal for MB ("12.3 MB"), two from GB on ("1.25 GB"), trailing
// zeros dropped; a size that rounds to 1000 of a unit shows in the next ("1 MB").
[[nodiscard]] QString byteCount(qint64 bytes);

// Beyond a century a duration is a broken header or garbage, not media nor a batch; the
// bound also keeps the rounding to whole seconds defined.
inline constexpr double longestDuration = 100.0 * 365 * 24 * 3600;

// The duration rounded to whole seconds, when there is one to show: more than zero and
// longestDuration at most (so not a number and the infinities have none).
[[nodiscard]] std::optional<qint64> shownSeconds(double seconds);

// A file's length as a clock shows it: "00:00" below half a second, "01:05", "1:02:05",
// the hours unbounded.
[[nodiscard]] std::optional<QString> clockDuration(double seconds);
// A total length: "59s", "2m 7s", "1h 5m".
[[nodiscard]] std::optional<QString> totalDuration(double seconds);

// A fraction as a whole percent, a half rounded away from zero (0.125 gives 13); not a
// number or an infinity gives 0, and the percent stays within ±10^15, which keeps the
// rounding defined.
[[nodiscard]] qint64 percent(double fraction);
// How much of `inputBytes` an output of `outputBytes` saved, in whole percent rounded as
// percent() does: 75 from 2000 to 500 bytes, -10 for an output a tenth larger, 0 for one
// within half a percent. Taken from the difference of the counts, so a half is exact below
// 90 TB; none without an input or with a negative output.
[[nodiscard]] std::optional<qint64> savedPercent(qint64 inputBytes, qint64 outputBytes);

// The extension of a path's last part, as written, without its dot: the text after the
// last dot. A dot that begins the name makes it hidden and is no extension's: ".mp4" has
// none, "a.tar.gz" has "gz", "clip." an empty one.
[[nodiscard]] QStringView extension(QStringView path);
// The path without that extension and its dot: "a.tar", "clip"; ".mp4" stays as it is.
[[nodiscard]] QStringView withoutExtension(QStringView path);

} // namespace pelko::Labels
