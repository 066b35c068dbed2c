/*
 * Turns the audio settings, what is known of the input and the encoders at hand into the ffmpeg
 * output options of an audio job. audioFFmpegArguments fills one list in turn: metadata, stream
 * maps, codec with its quality, channels, sample rate, filters. Values that differ by tier or
 * codec come from constant tables whose rows stand in the order of their enum. The two resolved
 * methods settle channels and sample rate, and an absent result means that no option is written.
 */
#include "ConversionSettings.h"

namespace pelko {

namespace {

struct AudioTierValues {
    const char *mp3Quality;
    const char *aacBitrate;
    const char *opusBitrate;
    const char *vorbisQuality;
    const char *wmaBitrate;
};

// Rows follow AudioQualityTier: best, good, small. The scales run opposite ways: a lower number is
// better for MP3 ("0" is best), a higher one for Vorbis ("8" is best).
constexpr std::array<AudioTierValues, caseCount<AudioQualityTier>()> tierTable = {{
    {"0", "256k", "160k", "8", "192k"},
    {"2", "192k", "128k", "6", "160k"},
    {"5", "128k", "96k", "4", "128k"},
}};

// In the order balanced, fast, smallest, so the levels do not ascend. FLAC and WavPack share them.
constexpr std::array<const char *, caseCount<AudioCompressionTier>()> compressionLevels = {"5", "1",
                                                                                           "8"};

struct AudioCodecRules {
    // Necessary but not sufficient: audioFFmpegArguments also checks the mode, keepMetadata and
    // the input before it maps a cover.
    bool carriesCoverArt;
    // Surround sources go down to stereo, and rates above 48 kHz come down to the
    // nearest of the two common rates, where the encoder or its players cannot cope.
    bool downmixesSurround;
    bool limitsSampleRate;
};

// One row per AudioCodec in declaration order; a codec added or moved there needs its row in the
// same place here.
constexpr std::array<AudioCodecRules, caseCount<AudioCodec>()> codecRules = {{
    {true, true, true},    // mp3
    {true, false, false},  // aac
    {true, false, false},  // alac
    {true, false, false},  // flac
    {false, false, false}, // wav
    {false, false, false}, // opus
    {false, false, false}, // aiff
    {false, false, false}, // wavpack
    {false, true, false},  // vorbis
    {false, true, true},   // wma
}};

// A source of a few samples comes out empty where its rate changes (FFmpeg's resampler
// holds back its first few dozen samples and drops them at the end of the stream) and
// from the encoders whose first frame is all priming or needs a full frame (AAC in MP4,
// WMA). Padded to one WMA frame at 44.1 kHz, the output holds the audio.
constexpr double shortestEncoded = 0.05;

} // namespace

// The AudioToolbox encoder needs both the user's preference and an ffmpeg that offers it;
// otherwise ffmpeg's own encoder is used.
QString ConversionSettings::aacEncoder(const EncoderCapabilities &capabilities) const
{
    return useHardwareAcceleration && capabilities.hasAudioToolboxAAC ? QStringLiteral("aac_at")
                                                                      : QStringLiteral("aac");
}

QStringList ConversionSettings::audioFFmpegArguments(
    ConversionMode mode, const std::optional<MediaMetadata> &metadata,
    const EncoderCapabilities &capabilities, const LoudnessMeasurements &loudnessFigures) const
{
    const QString container =
        metadata ? metadata->containerFormat.value_or(QString()).toLower() : QString();
    // The Ogg case below overwrites the last element, so with keepMetadata set this list must end
    // with the source of the metadata mapping.
    QStringList args = metadataMappingArguments();
    // Ogg keeps its tags on the stream, where "0" does not look.
    if (keepMetadata && container == QStringLiteral("ogg"))
        args.last() = QStringLiteral("0:s:a:0");
    // A WAV's cue points would become a QuickTime chapter track that readers cannot find.
    if (container == QStringLiteral("wav") &&
        (audioCodec == AudioCodec::aac || audioCodec == AudioCodec::alac))
        args += {QStringLiteral("-map_chapters"), QStringLiteral("-1")};

    // The test of metadata comes before its members are read, since an input that was never probed
    // has none. The index is dereferenced below only because has_value() is part of this
    // condition.
    const bool carriesCover = mode == ConversionMode::audioToAudio &&
                              caseEntry(codecRules, audioCodec).carriesCoverArt && keepMetadata &&
                              metadata && !metadata->hasVideo &&
                              metadata->attachedPicStreamIndex.has_value();
    if (carriesCover) {
        static const QStringList copyableCovers = {QStringLiteral("mjpeg"), QStringLiteral("jpeg"),
                                                   QStringLiteral("jpg"), QStringLiteral("png")};
        // A cover whose codec is unknown gives a name outside the list, so it is encoded to MJPEG
        // like any other format that cannot be copied.
        const QString coverCodec = metadata->attachedPicCodec.value_or(QString()).toLower();
        // Explicit maps replace ffmpeg's own choice of streams. The cover is the output's only
        // video stream, hence v:0 whatever its index in the input: a picture at index 1 is mapped
        // as "0:1".
        args +=
            {QStringLiteral("-map"),
             QStringLiteral("0:a:0"),
             QStringLiteral("-map"),
             QStringLiteral("0:%1").arg(*metadata->attachedPicStreamIndex),
             QStringLiteral("-c:v"),
             copyableCovers.contains(coverCodec) ? QStringLiteral("copy") : QStringLiteral("mjpeg"),
             QStringLiteral("-disposition:v:0"),
             QStringLiteral("attached_pic")};
    } else {
        // No optional marker: an input without audio has to fail the job.
        args += {QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-vn")};
    }
    args += {QStringLiteral("-sn"), QStringLiteral("-dn")};

    const AudioTierValues &tier = caseEntry(tierTable, audioQuality);
    const char *compression = caseEntry(compressionLevels, audioCompression);
    switch (audioCodec) {
    case AudioCodec::mp3:
        args += {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-q:a"),
                 QLatin1StringView(tier.mp3Quality)};
        break;
    case AudioCodec::aac:
        // faststart moves the index to the front of the file, so that playback can begin before
        // all of it has arrived.
        args += {QStringLiteral("-c:a"),      aacEncoder(capabilities),
                 QStringLiteral("-b:a"),      QLatin1StringView(tier.aacBitrate),
                 QStringLiteral("-movflags"), QStringLiteral("+faststart")};
        break;
    case AudioCodec::alac:
        args +=
            {QStringLiteral("-c:a"),
             useHardwareAcceleration && capabilities.hasAudioToolboxALAC ? QStringLiteral("alac_at")
                                                                         : QStringLiteral("alac"),
             QStringLiteral("-movflags"), QStringLiteral("+faststart")};
        break;
    case AudioCodec::flac:
        args += {QStringLiteral("-c:a"), QStringLiteral("flac"),
                 QStringLiteral("-compression_level"), QLatin1StringView(compression)};
        break;
    case AudioCodec::wav:
        // Plain 16-bit samples: neither the quality nor the compression tier has an effect here.
        // AIFF below differs only in its byte order.
        args += {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")};
        break;
    case AudioCodec::opus:
        args += {QStringLiteral("-c:a"), QStringLiteral("libopus"),
                 QStringLiteral("-b:a"), QLatin1StringView(tier.opusBitrate),
                 QStringLiteral("-vbr"), QStringLiteral("on")};
        break;
    case AudioCodec::aiff:
        args += {QStringLiteral("-c:a"), QStringLiteral("pcm_s16be")};
        break;
    case AudioCodec::wavpack:
        args += {QStringLiteral("-c:a"), QStringLiteral("wavpack"),
                 QStringLiteral("-compression_level"), QLatin1StringView(compression)};
        break;
    case AudioCodec::vorbis:
        // ffmpeg marks its own Vorbis encoder as experimental and refuses it without "-strict -2".
        if (capabilities.hasLibVorbis)
            args += {QStringLiteral("-c:a"), QStringLiteral("libvorbis")};
        else
            args += {QStringLiteral("-c:a"), QStringLiteral("vorbis"), QStringLiteral("-strict"),
                     QStringLiteral("-2")};
        args += {QStringLiteral("-q:a"), QLatin1StringView(tier.vorbisQuality)};
        break;
    case AudioCodec::wma:
        args += {QStringLiteral("-c:a"), QStringLiteral("wmav2"), QStringLiteral("-b:a"),
                 QLatin1StringView(tier.wmaBitrate)};
        break;
    }

    if (const std::optional<int> channels =
            resolvedAudioChannels(audioCodec, metadata, capabilities))
        args += {QStringLiteral("-ac"), QString::number(*channels)};
    // Not const: the loudness step below may supply a rate where the settings and the codec's
    // rules gave none.
    std::optional<int> rate = resolvedSampleRateHz(audioCodec, metadata);
    QStringList filters;
    if (loudness != LoudnessTarget::off) {
        // An audio job maps one audio stream, so only the first measurement counts; without one
        // the filter is built from no figures.
        const QString even = loudnessFilter(loudness, loudnessFigures.isEmpty()
                                                          ? std::nullopt
                                                          : std::optional(loudnessFigures.first()));
        if (!even.isEmpty())
            filters << even;
        if (!even.isEmpty() && !rate)
            rate = evenedSampleRate(metadata ? metadata->audioSampleRate : std::nullopt,
                                    audioCodec == AudioCodec::opus);
    }
    // Has to follow the loudness step, which may just have set the rate.
    if (rate)
        args += {QStringLiteral("-ar"), QString::number(*rate)};

    // A duration of zero or less gets no padding.
    if (metadata && metadata->duration > 0 && metadata->duration < shortestEncoded) {
        const std::optional<int> sourceRate = metadata->audioSampleRate;
        // An unknown source rate counts as changed. With default settings, a 0.02 s source at
        // 96000 Hz going to MP3 gets 48000 Hz and is padded to 0.05 s; at 44100 Hz no rate is set
        // and it is left alone.
        const bool resampled = !sourceRate || (rate && *rate != *sourceRate) ||
                               (audioCodec == AudioCodec::opus && !isOpusRate(*sourceRate));
        if (resampled || audioCodec == AudioCodec::aac || audioCodec == AudioCodec::wma)
            filters << QStringLiteral("apad=whole_dur=%1").arg(shortestEncoded);
    }
    // ffmpeg applies only the last -af given for a stream, so the filters are joined into one
    // chain, loudness before padding.
    if (!filters.isEmpty())
        args += {QStringLiteral("-af"), filters.join(u',')};
    return args;
}

// The order of the checks is the precedence: the encoder's limit beats the user's choice, which
// beats the codec's downmix rule. Mono with ffmpeg's own Vorbis encoder thus still gives 2.
std::optional<int>
ConversionSettings::resolvedAudioChannels(AudioCodec codec,
                                          const std::optional<MediaMetadata> &metadata,
                                          const EncoderCapabilities &capabilities) const
{
    // FFmpeg's own Vorbis encoder writes stereo only.
    if (codec == AudioCodec::vorbis && !capabilities.hasLibVorbis)
        return 2;
    if (audioChannels == AudioChannelMode::stereo)
        return 2;
    if (audioChannels == AudioChannelMode::mono)
        return 1;
    // With the original channels kept, 6 channels become 2 for MP3 but stay untouched for FLAC. An
    // unknown count reads as 0 and forces nothing.
    if (caseEntry(codecRules, codec).downmixesSurround && metadata &&
        metadata->audioChannels.value_or(0) > 2)
        return 2;
    return std::nullopt;
}

// An explicit choice by the user comes before the codec's limit, so the limit matters only while
// the original rate is kept.
std::optional<int>
ConversionSettings::resolvedSampleRateHz(AudioCodec codec,
                                         const std::optional<MediaMetadata> &metadata) const
{
    // Opus runs at 48 kHz; asking for 44.1 kHz still gets 48 kHz.
    if (codec == AudioCodec::opus) {
        if (audioSampleRate == AudioSampleRate::keepOriginal)
            return std::nullopt;
        return 48000;
    }
    if (audioSampleRate == AudioSampleRate::hz48000)
        return 48000;
    if (audioSampleRate == AudioSampleRate::hz44100)
        return 44100;
    // Rates of the 44.1 kHz family are multiples of 11025 and divide evenly: 88200 and 176400 give
    // 44100, while 96000 leaves a remainder of 7800 and gives 48000. Exactly 48000 is not above
    // the limit. The comparison also proves that the rate is present before it is dereferenced.
    if (caseEntry(codecRules, codec).limitsSampleRate && metadata &&
        metadata->audioSampleRate.value_or(0) > 48000)
        return *metadata->audioSampleRate % 11025 == 0 ? 44100 : 48000;
    return std::nullopt;
}

} // namespace pelko
