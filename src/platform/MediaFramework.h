#pragma once

#include "Picture.h"
#include "ReadBudget.h"

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

namespace pelko {

// What the desktop's own media stack reports about one file.
struct MediaAssetInfo {
    enum class TrackType { video, audio, other };
    struct Track {
        TrackType type = TrackType::other;
        // Natural (stored, unrotated) picture size; absent when it could not be read.
        std::optional<double> width;
        std::optional<double> height;
        // Nominal frames per second; absent or 0 when unknown.
        std::optional<double> frameRate;

        friend bool operator==(const Track &, const Track &) = default;
    };

    // Seconds; absent when the duration could not be loaded.
    std::optional<double> duration;
    // False when the track list could not be loaded at all.
    bool tracksLoaded = false;
    QList<Track> tracks;

    friend bool operator==(const MediaAssetInfo &, const MediaAssetInfo &) = default;
};

// The platform's media framework. Calls block; callers run them on the thread pool. Each
// ends within its budget, and within half a second of the budget's stop.
// Implementations must be safe to call from several threads at once.
class MediaFramework {
public:
    virtual ~MediaFramework() = default;

    [[nodiscard]] virtual MediaAssetInfo probe(const QString &path,
                                               const ReadBudget &budget = {}) const = 0;

    // The frame shown at `seconds`, upright (the orientation tag applied) and scaled down
    // to fit `maxSize` keeping its aspect ratio, never converted at a larger size than
    // that; absent when no frame can be decoded there.
    [[nodiscard]] virtual std::optional<Picture> frameAt(const QString &path, double seconds,
                                                         QSize maxSize,
                                                         const ReadBudget &budget = {}) const = 0;
};

} // namespace pelko
