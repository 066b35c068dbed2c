#pragma once

#include "AudioCodec.h"
#include "ConversionOptions.h"
#include "EncoderCapabilities.h"
#include "MediaMetadata.h"

#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace pelko {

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
    bool useHardwareAcceleration = true;
    AudioCodec audioCodec = AudioCodec::mp3;
    AudioQualityTier audioQuality = AudioQualityTier::best;
    AudioCompressionTier audioCompression = AudioCompressionTier::balanced;
    AudioSampleRate audioSampleRate = AudioSampleRate::keepOriginal;
    AudioChannelMode audioChannels = AudioChannelMode::keepOriginal;
    bool keepMetadata = true;
    // 0 or negative: the scheduler chooses; positive: an explicit limit.
    qint64 maxConcurrentJobs = 0;

    [[nodiscard]] QString targetFileExtension() const;

    // The ffmpeg output options of a job, placed between the input and the output path.
    // Absent metadata means the input was never probed. Pure: no files, no state.
    [[nodiscard]] QStringList videoFFmpegArguments(const std::optional<MediaMetadata> &metadata,
                                                   const EncoderCapabilities &capabilities) const;
    [[nodiscard]] QStringList audioFFmpegArguments(ConversionMode mode,
                                                   const std::optional<MediaMetadata> &metadata,
                                                   const EncoderCapabilities &capabilities) const;

    // The ffmpeg options placed before the input, for sources and devices that need them.
    [[nodiscard]] QStringList inputFFmpegArguments(const std::optional<MediaMetadata> &metadata,
                                                   const EncoderCapabilities &capabilities) const;

    // The GPU encoder a video job of these settings runs on, if any.
    [[nodiscard]] std::optional<GpuEncoder>
    chosenGpuEncoder(const EncoderCapabilities &capabilities) const;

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
                                                   const EncoderCapabilities &capabilities) const;
    [[nodiscard]] QStringList metadataMappingArguments() const;
    [[nodiscard]] QString aacEncoder(const EncoderCapabilities &capabilities) const;
};

} // namespace pelko
