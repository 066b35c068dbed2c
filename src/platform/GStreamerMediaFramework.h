#pragma once

#include "platform/MediaFramework.h"

namespace pelko {

// The media framework over GStreamer: the discoverer for probing, a short decoding pipeline
// for single frames. Every call builds its own pipeline, so calls may overlap freely.
// GStreamer starts at the first call: most files never fall back this far, and its start
// (reading the plugin registry) would otherwise delay every run of the CLI.
class GStreamerMediaFramework final : public MediaFramework {
public:
    [[nodiscard]] MediaAssetInfo probe(const QString &path,
                                       const ReadBudget &budget = {}) const override;
    [[nodiscard]] std::optional<Picture> frameAt(const QString &path, double seconds, QSize maxSize,
                                                 const ReadBudget &budget = {}) const override;
};

} // namespace pelko
