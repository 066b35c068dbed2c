#pragma once

#include <QString>

namespace pelko {

// A text from outside the program (a file or folder name, a path, a reason, a codec name)
// as the views show it, always as plain text: line breaks and other control characters
// become spaces, and explicit direction controls are dropped, so a name cannot pose as
// another (U+202E turned "gpj.wav" into "vaw.jpg"). A text with right-to-left letters is
// isolated (U+2068 … U+2069), so it cannot reorder the words around it.
[[nodiscard]] QString shownOutsideText(const QString &text);

} // namespace pelko
