#pragma once

#include "ConversionSettings.h"

namespace pelko {

// The arguments of one conversion run: the fixed leading options, the input, the
// builder's options for the settings' mode, and last the output path. `loudness` holds what
// the measuring pass found, where the settings even out the loudness.
[[nodiscard]] QStringList ffmpegCommandLine(const ConversionSettings &settings,
                                            const QString &inputPath,
                                            const std::optional<MediaMetadata> &metadata,
                                            const EncoderCapabilities &capabilities,
                                            const QString &outputPath,
                                            const LoudnessMeasurements &loudness = {});

// The run before a conversion that measures the loudness of the streams it evens out, each
// printed by loudnorm as JSON on standard error; empty when the settings need none.
[[nodiscard]] QStringList
loudnessMeasuringCommandLine(const ConversionSettings &settings, const QString &inputPath,
                             const std::optional<MediaMetadata> &metadata);

} // namespace pelko
