/*
 * Declares the choices a conversion can be given, each as an enum paired with an EnumCases
 * specialisation. The specialisation lists the names of the cases and says whether their raw value
 * is text or an integer. Tables elsewhere are sized by and looked up with these enums, so a change
 * to a list of cases reaches beyond this header.
 */
#pragma once

#include "EnumCatalog.h"

namespace pelko {

// Only audioToAudio can carry a cover picture into the output; the audio recipe drops the picture
// in the other modes.
enum class ConversionMode { videoToVideo, videoToAudio, audioToAudio };
template <> struct EnumCases<ConversionMode> {
    static constexpr RawValueKind rawKind = RawValueKind::text;
    // Parallel to the enumerators: the same spelling, order and count. A case added to the enum
    // alone would leave the two out of step.
    static constexpr std::array names = {"videoToVideo", "videoToAudio", "audioToAudio"};
};

enum class DestinationMode { askEveryTime, sameAsSource, customFolder };
template <> struct EnumCases<DestinationMode> {
    static constexpr RawValueKind rawKind = RawValueKind::text;
    static constexpr std::array names = {"askEveryTime", "sameAsSource", "customFolder"};
};

enum class AppearanceMode { system, light, dark };
template <> struct EnumCases<AppearanceMode> {
    static constexpr RawValueKind rawKind = RawValueKind::text;
    static constexpr std::array names = {"system", "light", "dark"};
};

// Most names join a container and a codec, so mp4H264 and mkvH264 differ only in the container.
enum class VideoFormat {
    mp4H264,
    mp4HEVC,
    movProRes,
    mkvH264,
    mkvHEVC,
    webmVP9,
    mp4AV1,
    gif,
    remuxMP4
};
template <> struct EnumCases<VideoFormat> {
    static constexpr RawValueKind rawKind = RawValueKind::text;
    static constexpr std::array names = {"mp4H264", "mp4HEVC", "movProRes", "mkvH264", "mkvHEVC",
                                         "webmVP9", "mp4AV1",  "gif",       "remuxMP4"};
};

// The container a video format writes; also its file extension.
[[nodiscard]] QString containerExtension(VideoFormat format);

enum class VideoQualityTier { best, high, balanced, compact };
template <> struct EnumCases<VideoQualityTier> {
    // No enumerator sets its own value, so they count from 0 in declaration order: best is 0,
    // compact is 3. Inserting a case in the middle renumbers those after it.
    static constexpr RawValueKind rawKind = RawValueKind::integer;
    static constexpr std::array names = {"best", "high", "balanced", "compact"};
};

enum class VideoResolution { keepOriginal, uhd2160, fhd1080, hd720, sd480 };
template <> struct EnumCases<VideoResolution> {
    static constexpr RawValueKind rawKind = RawValueKind::integer;
    static constexpr std::array names = {"keepOriginal", "uhd2160", "fhd1080", "hd720", "sd480"};
};

enum class VideoFrameRate { keepOriginal, fps60, fps30, fps24, fps15 };
template <> struct EnumCases<VideoFrameRate> {
    static constexpr RawValueKind rawKind = RawValueKind::integer;
    static constexpr std::array names = {"keepOriginal", "fps60", "fps30", "fps24", "fps15"};
};

enum class VideoAudioHandling { aacStereo, copyOriginal, mute };
template <> struct EnumCases<VideoAudioHandling> {
    static constexpr RawValueKind rawKind = RawValueKind::integer;
    static constexpr std::array names = {"aacStereo", "copyOriginal", "mute"};
};

// Which streams of a video the output keeps: the first video and audio stream, or every
// audio and subtitle stream (and Matroska's attachments) that the target can hold.
enum class TrackSelection { first, all };
template <> struct EnumCases<TrackSelection> {
    static constexpr RawValueKind rawKind = RawValueKind::text;
    static constexpr std::array names = {"first", "all"};
};

// The integrated loudness an output's audio is evened out to.
enum class LoudnessTarget { off, streaming, broadcast };
template <> struct EnumCases<LoudnessTarget> {
    static constexpr RawValueKind rawKind = RawValueKind::text;
    static constexpr std::array names = {"off", "streaming", "broadcast"};
};

// In ascending quality, 0 to 3.
enum class ProResProfile { proxy, lt, standard, hq };
template <> struct EnumCases<ProResProfile> {
    static constexpr RawValueKind rawKind = RawValueKind::integer;
    static constexpr std::array names = {"proxy", "lt", "standard", "hq"};
};

// Matters to the lossy codecs only. The tier table in AudioArguments.cpp has its rows in this
// order, so both change together.
enum class AudioQualityTier { best, good, small };
template <> struct EnumCases<AudioQualityTier> {
    static constexpr RawValueKind rawKind = RawValueKind::integer;
    static constexpr std::array names = {"best", "good", "small"};
};

// Read for FLAC and WavPack only. The order is not one of effort: balanced, the initial setting,
// comes first and lies between the other two.
enum class AudioCompressionTier { balanced, fast, smallest };
template <> struct EnumCases<AudioCompressionTier> {
    static constexpr RawValueKind rawKind = RawValueKind::integer;
    static constexpr std::array names = {"balanced", "fast", "smallest"};
};

// keepOriginal is not a promise: MP3 and WMA still bring a 96000 Hz source down to 48000.
enum class AudioSampleRate { keepOriginal, hz48000, hz44100 };
template <> struct EnumCases<AudioSampleRate> {
    static constexpr RawValueKind rawKind = RawValueKind::integer;
    static constexpr std::array names = {"keepOriginal", "hz48000", "hz44100"};
};

// keepOriginal likewise gives way where a codec downmixes surround: MP3, Vorbis and WMA turn more
// than two channels into stereo.
enum class AudioChannelMode { keepOriginal, stereo, mono };
template <> struct EnumCases<AudioChannelMode> {
    static constexpr RawValueKind rawKind = RawValueKind::integer;
    static constexpr std::array names = {"keepOriginal", "stereo", "mono"};
};

} // namespace pelko
