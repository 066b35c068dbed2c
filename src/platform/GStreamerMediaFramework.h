#pragma once

#include "platform/MediaFramework.h"

namespace pelko {

// The media framework over GStreamer: the discoverer for probing, a short decoding pipeline
// for single frames. Every call builds its own pipeline, so calls may overlap freely.
class GStreamerMediaFramework final : public MediaFramework {
public:
    GStreamerMediaFramework();

    [[nodiscard]] MediaAssetInfo probe(const QString &path) const override;
    [[nodiscard]] std::optional<QImage> frameAt(const QString &path, double seconds,
                                                QSize maxSize) const override;
};

} // namespace pelko
