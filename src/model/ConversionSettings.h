#pragma once

#include "AudioCodec.h"
#include "ConversionOptions.h"
#include "EncoderCapabilities.h"
#include "Loudness.h"
#include "MediaMetadata.h"

#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace pelko {

struct VideoStreamPlan;

// The figures of the measuring pass, one per stream it measured.
using LoudnessMeasurements = QList<LoudnessMeasurement>;

// The codec a GPU encoder would write for the format; none for formats without one.
[[nodiscard]] std::optional<GpuCodec> gpuCodec(VideoFormat format);
// The encoder and quality options of a GPU encoder at a tier.
[[nodiscard]] QStringList gpuEncoderArguments(const GpuEncoder &encoder, VideoQualityTier tier);
// A few frames of a generated picture through the encoder to the null muxer: it exits 0
// only where the device and its driver really encode.
[[nodiscard]] QStringList gpuTrialArguments(const GpuEncoder &encoder);

// Every option the user can pick. The initialisers are the values of a fresh launch;
// useHardwareAcceleration is then replaced by its stored preference.
struct ConversionSettings {
    ConversionMode mode = ConversionMode::videoToVideo;
    VideoFormat videoFormat = VideoFormat::mp4H264;
    VideoQualityTier videoQuality = VideoQualityTier::high;
    VideoResolution videoResolution = VideoResolution::keepOriginal;
    VideoFrameRate videoFrameRate = VideoFrameRate::keepOriginal;
    VideoAudioHandling videoAudioHandling = VideoAudioHandling::aacStereo;
    ProResProfile proresProfile = ProResProfile::standard;
    TrackSelection tracks = TrackSelection::first;
    bool useHardwareAcceleration = true;
    AudioCodec audioCodec = AudioCodec::mp3;
    AudioQualityTier audioQuality = AudioQualityTier::best;
    AudioCompressionTier audioCompression = AudioCompressionTier::balanced;
    AudioSampleRate audioSampleRate = AudioSampleRate::keepOriginal;
    AudioChannelMode audioChannels = AudioChannelMode::keepOriginal;
    LoudnessTarget loudness = LoudnessTarget::off;
    bool keepMetadata = true;
    // 0 or negative: the scheduler chooses; positive: an explicit limit.
    qint64 maxConcurrentJobs = 0;

    [[nodiscard]] QString targetFileExtension() const;

    // The ffmpeg output options of a job, placed between the input and the output path.
    // Absent metadata means the input was never probed. `loudness` holds the measuring
    // pass's figures of the streams loudnessMeasuringArguments measures. Pure: no files, no
    // state.
    [[nodiscard]] QStringList videoFFmpegArguments(const std::optional<MediaMetadata> &metadata,
                                                   const EncoderCapabilities &capabilities,
                                                   const LoudnessMeasurements &loudness = {}) const;
    [[nodiscard]] QStringList audioFFmpegArguments(ConversionMode mode,
                                                   const std::optional<MediaMetadata> &metadata,
                                                   const EncoderCapabilities &capabilities,
                                                   const LoudnessMeasurements &loudness = {}) const;

    // The input's streams whose loudness is evened out, as ffmpeg's stream specifiers
    // ("0:a:0", "0:a:1"), in the order of the output's audio; empty when none is.
    [[nodiscard]] QStringList
    loudnessMeasuredStreams(const std::optional<MediaMetadata> &metadata) const;
    // What a finished output of the input leaves out that the settings would keep: the
    // subtitles its container cannot hold. Absent when nothing is.
    [[nodiscard]] std::optional<QString>
    leftOutNote(const std::optional<MediaMetadata> &metadata) const;

    // The ffmpeg options placed before the input, for sources and devices that need them.
    [[nodiscard]] QStringList inputFFmpegArguments(const std::optional<MediaMetadata> &metadata,
                                                   const EncoderCapabilities &capabilities) const;

    // The GPU encoder a video job of these settings runs on for the input, if any.
    [[nodiscard]] std::optional<GpuEncoder>
    chosenGpuEncoder(const EncoderCapabilities &capabilities,
                     const std::optional<MediaMetadata> &metadata) const;

    // The channel count and sample rate forced onto an audio output; absent leaves the
    // choice to ffmpeg.
    [[nodiscard]] std::optional<int>
    resolvedAudioChannels(AudioCodec codec, const std::optional<MediaMetadata> &metadata,
                          const EncoderCapabilities &capabilities) const;
    [[nodiscard]] std::optional<int>
    resolvedSampleRateHz(AudioCodec codec, const std::optional<MediaMetadata> &metadata) const;

    friend bool operator==(const ConversionSettings &, const ConversionSettings &) = default;

private:
    [[nodiscard]] QStringList
    gifFFmpegArguments(const std::optional<MediaMetadata> &metadata) const;
    [[nodiscard]] QStringList remuxFFmpegArguments(const std::optional<MediaMetadata> &metadata,
                                                   const EncoderCapabilities &capabilities,
                                                   const LoudnessMeasurements &loudness) const;
    // Which streams beside the first video a video job keeps, and how it writes them.
    [[nodiscard]] VideoStreamPlan
    videoStreamPlan(const std::optional<MediaMetadata> &metadata) const;
    // The options of those streams: audio encoders (AAC at `aacBitrate` where the audio is
    // encoded by choice) and loudness, subtitle formats, attachments and the streams' names.
    [[nodiscard]] QStringList videoStreamArguments(const VideoStreamPlan &plan,
                                                   const EncoderCapabilities &capabilities,
                                                   const LoudnessMeasurements &loudness,
                                                   const char *aacBitrate) const;
    [[nodiscard]] QStringList metadataMappingArguments() const;
    [[nodiscard]] QString aacEncoder(const EncoderCapabilities &capabilities) const;
};

} // namespace pelko
