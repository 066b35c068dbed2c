#pragma once

#include "model/MediaMetadata.h"
#include "platform/ReadBudget.h"

#include <QString>

#include <optional>

// A file's facts read with FFmpeg's own libraries in this process, without starting
// ffprobe: the fields that `ffprobe -show_format -show_streams` prints, written as its
// JSON, so that one parser reads both and both give the same facts. Thread-safe.
namespace pelko::LibavProbe {

// The file's facts; absent when the libraries cannot open it or read its streams within
// the budget and LibavInput's limits.
[[nodiscard]] std::optional<MediaMetadata> probe(const QString &path,
                                                 const ReadBudget &budget = {});

// ffprobe's JSON for the file, as probe reads it; `cutShort` says whether the libraries
// stopped at those limits: such a file is no better read by a program without them.
[[nodiscard]] std::optional<QByteArray> ffprobeJson(const QString &path, const ReadBudget &budget,
                                                    bool &cutShort);

// Keeps the libraries from printing to standard error, as `-v quiet` does for the programs.
void quietLibraries();

} // namespace pelko::LibavProbe
