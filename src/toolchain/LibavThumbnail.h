#pragma once

#include "platform/Picture.h"
#include "platform/ReadBudget.h"

#include <QSize>
#include <QString>

#include <optional>

// A still picture of a video decoded with FFmpeg's own libraries in this process, without
// starting ffmpeg, and scaled straight from the decoded frame to the size it is drawn at.
// Thread-safe.
namespace pelko::LibavThumbnail {

// How the picture relates to the box it is made for.
enum class Fit {
    inside, // as large as fits in the box
    cover,  // as small as covers the box; the view crops the rest
};

// The frame shown at `seconds` from the start (the last one when the video ends sooner),
// upright, with square pixels, scaled down to `box` by `fit` (never up; what covers the
// box is cut to its shape first), never larger than `box`; absent when the file has no
// video stream the libraries can decode within the budget. An attached cover picture is
// not a video. `cutShort` as for LibavProbe::probe.
[[nodiscard]] std::optional<Picture> frameAt(const QString &path, double seconds, QSize box,
                                             Fit fit, const ReadBudget &budget = {},
                                             bool *cutShort = nullptr);

// The size a picture of `source` display pixels takes in `box`; never larger than the
// source, never empty.
[[nodiscard]] QSize scaledSize(QSize source, QSize box, Fit fit);

} // namespace pelko::LibavThumbnail
