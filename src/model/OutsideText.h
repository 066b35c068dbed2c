#pragma once

#include <QString>

namespace pelko {

// A text from outside the program (a file or folder name, a path, a reason, a codec name)
// as the views show it, always as plain text: line breaks and other control characters
// become spaces, and explicit direction controls are dropped, so a name cannot pose as
// another (U+202E turned "gpj.wav" into "vaw.jpg"). A text with right-to-left letters is
// isolated (U+2068 … U+2069), so it cannot reorder the words around it.
[[nodiscard]] QString shownOutsideText(const QString &text);

// The same text as the command line prints it, to a terminal or into a file: each control
// character (C0, DEL, C1) becomes \xNN and each line or paragraph separator \uNNNN, so no
// name can move the cursor, retitle the window or write the clipboard; a backslash becomes
// \\, so names that differ print differently. Direction controls are dropped as in the
// views, and a broken UTF-16 sequence becomes U+FFFD.
[[nodiscard]] QString printedOutsideText(const QString &text);

} // namespace pelko
