#pragma once

#include "model/EncoderCapabilities.h"

#include <QString>

#include <optional>

namespace pelko {

// The ffmpeg and ffprobe executables found on this machine.
struct FFmpegInstallation {
    QString ffmpegPath;
    std::optional<QString> ffprobePath;
    QString version;
    EncoderCapabilities capabilities;

    friend bool operator==(const FFmpegInstallation &, const FFmpegInstallation &) = default;
};

} // namespace pelko
