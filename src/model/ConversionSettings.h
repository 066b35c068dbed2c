#pragma once

#include "AudioCodec.h"
#include "ConversionOptions.h"

#include <QtGlobal>

namespace pelko {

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

    friend bool operator==(const ConversionSettings &, const ConversionSettings &) = default;
};

} // namespace pelko
