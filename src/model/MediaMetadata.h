#pragma once

#include "EnumCatalog.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace pelko {

// One stream of a file that is not a cover picture: what the argument builders decide per
// stream, and what the queue counts.
struct MediaStream {
    enum class Kind { video, audio, subtitle, attachment };
    Kind kind = Kind::audio;
    // The codec's name as the probe gives it, lower case; empty when unknown.
    QString codec;
    std::optional<int> sampleRate;
    // The tags that tell a stream apart, keys in lower case: "language" and "title", and an
    // attachment's "filename" and "mimetype".
    QList<std::pair<QString, QString>> names;

    friend bool operator==(const MediaStream &, const MediaStream &) = default;
};
template <> struct EnumCases<MediaStream::Kind> {
    static constexpr RawValueKind rawKind = RawValueKind::text;
    static constexpr std::array names = {"video", "audio", "subtitle", "attachment"};
};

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
    // The first video stream's colour, by ffprobe's names ("bt2020", "smpte2084",
    // "bt2020nc", "tv"); absent where the file leaves it unspecified.
    std::optional<QString> colorPrimaries;
    std::optional<QString> colorTransfer;
    std::optional<QString> colorSpace;
    std::optional<QString> colorRange;
    // Every video, audio, subtitle and attachment stream, in the file's order; empty where
    // the probe could not list them.
    QList<MediaStream> streams;
    // Why nothing could be read, where the reading was stopped rather than found nothing.
    std::optional<QString> readFailure;

    // The reasons a reading gives up with.
    static constexpr const char *tookTooLong = "took too long to read";
    static constexpr const char *notSafeToRead = "could not be read safely";

    // The streams of one kind, in the file's order: the n-th is ffmpeg's "0:a:n" and so on.
    [[nodiscard]] QList<MediaStream> streamsOf(MediaStream::Kind kind) const;
    // Whether the first video's transfer is high dynamic range: PQ or HLG.
    [[nodiscard]] bool isHighDynamicRange() const;

    // Absent means there is nothing to show.
    [[nodiscard]] std::optional<QString> resolutionLabel() const;
    [[nodiscard]] std::optional<QString> frameRateLabel() const;
    [[nodiscard]] std::optional<QString> sampleRateLabel() const;
    [[nodiscard]] std::optional<QString> channelLabel() const;
    // What the file holds beyond one video and one audio stream: "2 audio • 1 subtitle".
    [[nodiscard]] std::optional<QString> extraStreamsLabel() const;

    friend bool operator==(const MediaMetadata &, const MediaMetadata &) = default;
};

} // namespace pelko
