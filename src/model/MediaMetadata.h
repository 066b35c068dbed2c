#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace pelko {

// Facts about one input, read by the media probe.
struct MediaMetadata {
    bool didProbeStreams = false;
    // ffprobe's format name: "ogg", "wav", "avi", "matroska,webm", …
    std::optional<QString> containerFormat;
    double duration = 0;
    bool hasVideo = false;
    bool hasAudio = false;
    std::optional<int> attachedPicStreamIndex;
    std::optional<QString> attachedPicCodec;
    std::optional<QString> videoCodec;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<double> frameRate;
    std::optional<QString> audioCodec;
    std::optional<int> audioSampleRate;
    std::optional<int> audioChannels;
    std::optional<qint64> bitRate;
    // Why nothing could be read, where the reading was stopped rather than found nothing.
    std::optional<QString> readFailure;

    // The reasons a reading gives up with.
    static constexpr const char *tookTooLong = "took too long to read";
    static constexpr const char *notSafeToRead = "could not be read safely";

    // Absent means there is nothing to show.
    [[nodiscard]] std::optional<QString> durationFormatted() const;
    [[nodiscard]] std::optional<QString> resolutionLabel() const;
    [[nodiscard]] std::optional<QString> frameRateLabel() const;
    [[nodiscard]] std::optional<QString> sampleRateLabel() const;
    [[nodiscard]] std::optional<QString> channelLabel() const;

    friend bool operator==(const MediaMetadata &, const MediaMetadata &) = default;
};

} // namespace pelko
