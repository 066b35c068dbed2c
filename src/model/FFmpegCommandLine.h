#pragma once

#include "ConversionSettings.h"

namespace pelko {

// The arguments of one conversion run: the fixed leading options, the input, the
// builder's options for the settings' mode, and last the output path.
[[nodiscard]] QStringList ffmpegCommandLine(const ConversionSettings &settings,
                                            const QString &inputPath,
                                            const std::optional<MediaMetadata> &metadata,
                                            const EncoderCapabilities &capabilities,
                                            const QString &outputPath);

} // namespace pelko
