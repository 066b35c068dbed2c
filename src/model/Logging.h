#pragma once

#include <QLoggingCategory>

// One category per area, for the developer diagnostics a bug report needs; all are off
// unless QT_LOGGING_RULES turns them on (for example "pelko.*.debug=true").
namespace pelko {

Q_DECLARE_LOGGING_CATEGORY(lcLocate) // pelko.locate: which ffmpeg and ffprobe, and why
Q_DECLARE_LOGGING_CATEGORY(lcProbe)  // pelko.probe: which step gave a file's facts
Q_DECLARE_LOGGING_CATEGORY(lcIntake) // pelko.intake: what a drop took, skipped or switched
Q_DECLARE_LOGGING_CATEGORY(lcEngine) // pelko.engine: command lines, outcomes, retries
Q_DECLARE_LOGGING_CATEGORY(lcUpdate) // pelko.update: checks, downloads, refusals
Q_DECLARE_LOGGING_CATEGORY(lcUi)     // pelko.ui: the window's screens and panels
Q_DECLARE_LOGGING_CATEGORY(lcState)  // pelko.state: the session kept for the next start
// Defined in the libraries below this one, at the same level:
// pelko.platform.media: GStreamer's fallback reading (platform/GStreamerMediaFramework.cpp)
// pelko.ui.symbols: icons missing from the symbol font (ui/style/SymbolGlyphs.cpp)

} // namespace pelko
