#pragma once

#include <QString>

namespace pelko {

// The time a batch has left as the window's queue header and the command line's progress
// bar show it: "45s left" (never below 1s), "about 1 min left", "about 12 min left",
// "about 1h 2m left"; the seconds rounded to the nearest whole one.
[[nodiscard]] QString formatDuration(double seconds);

} // namespace pelko
