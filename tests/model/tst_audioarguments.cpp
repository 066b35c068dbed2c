/*
 * Pins down the ffmpeg arguments built for audio output. Helpers make the settings, the probed
 * metadata and the encoder capabilities; a data slot combines them into rows, and its driver
 * builds the argument list and cuts out the part under test. The sections follow one another:
 * metadata, chapters, stream mapping, -sn -dn, encoder options, -ac, -ar and last the padding
 * filter. The drivers rely on that order to find their part. Channel count and sample rate are
 * also asked of the resolvers directly.
 */
#include "EncoderFixtures.h"
#include "TestRegistry.h"
#include "model/ConversionSettings.h"

#include <QTest>

using namespace pelko;
using pelko::test::everyEncoder;

namespace {

using Metadata = std::optional<MediaMetadata>;

// A probed source with sound. The 200 s keep it far above the 50 ms limit, so no padding filter
// turns up unless a test shortens the duration.
MediaMetadata probedAudio(int channels, int sampleRate)
{
    MediaMetadata metadata;
    metadata.didProbeStreams = true;
    metadata.duration = 200;
    metadata.hasAudio = true;
    metadata.audioCodec = "FLAC";
    metadata.audioChannels = channels;
    metadata.audioSampleRate = sampleRate;
    return metadata;
}

// The index ends up in the mapping, 1 as 0:1, and the codec decides between copying the picture
// and encoding it anew. Without a codec name the picture is not copied.
MediaMetadata withCover(int index, std::optional<QString> codec)
{
    MediaMetadata metadata = probedAudio(2, 44100);
    metadata.attachedPicStreamIndex = index;
    metadata.attachedPicCodec = codec;
    return metadata;
}

// Stands for a source that was not probed at all, as opposed to a probed one with single fields
// missing. The tests cover both cases.
const Metadata unprobed = std::nullopt;

// Starts from the full set so that the result differs in this one flag. Vorbis then falls back to
// ffmpeg's own encoder, which takes two channels and nothing else.
EncoderCapabilities withoutLibVorbis()
{
    EncoderCapabilities capabilities = everyEncoder();
    capabilities.hasLibVorbis = false;
    return capabilities;
}

// Sets the mode and the codec and leaves the rest at its defaults. Many rows rely on these:
// metadata kept, hardware encoders allowed, best quality, channels and rate as in the source.
ConversionSettings audio(AudioCodec codec)
{
    ConversionSettings settings;
    settings.mode = ConversionMode::audioToAudio;
    settings.audioCodec = codec;
    return settings;
}

// Passes the record's own mode, so a test switches to video input by setting mode on the settings.
QStringList arguments(const ConversionSettings &settings, const Metadata &metadata,
                      const EncoderCapabilities &capabilities = everyEncoder())
{
    return settings.audioFFmpegArguments(settings.mode, metadata, capabilities);
}

// The arguments from `from` up to, not including, the first of `stops`.
QStringList span(const QStringList &args, qsizetype from, const QStringList &stops)
{
    // With an empty stop list, or none of the stops present, the scan runs to the end and the
    // whole rest is returned. Stops are matched as complete strings, so a stop of -map passes over
    // -map_metadata.
    qsizetype end = from;
    while (end < args.size() && !stops.contains(args.at(end)))
        ++end;
    return args.mid(from, end - from);
}

// The value that follows `option`, or nothing when the option is missing.
std::optional<int> forcedValue(const QStringList &args, const QString &option)
{
    const qsizetype at = args.indexOf(option);
    if (at < 0)
        return std::nullopt;
    // Past the end value() returns an empty string, so an option that lost its value gives 0. No
    // row expects 0, and the test fails instead of reading out of bounds.
    return args.value(at + 1).toInt();
}

} // namespace

// Just workedExample compares a complete argument list; the other drivers check sections of it, or
// the resolvers behind it.
class AudioArgumentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Six channels exceed the two allowed for MP3, hence -ac 2; 48 kHz is within its range, so
    // there is no -ar; the PNG cover can be copied, and -q:a 0 is the best quality tier.
    void workedExample()
    {
        MediaMetadata source = withCover(1, "png");
        source.audioChannels = 6;
        source.audioSampleRate = 48000;
        QCOMPARE(arguments(audio(AudioCodec::mp3), source),
                 QStringList({"-map_metadata", "0", "-map", "0:a:0", "-map", "0:1", "-c:v", "copy",
                              "-disposition:v:0", "attached_pic", "-sn", "-dn", "-c:a",
                              "libmp3lame", "-q:a", "0", "-ac", "2"}));
    }

    void streamSelection_data()
    {
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<Metadata>("metadata");
        QTest::addColumn<QStringList>("expected");
        const QStringList noPicture = {"-map", "0:a:0", "-vn"};
        // Audio is mapped first and the picture second. The disposition marks the first video
        // stream of the output as a cover picture instead of ordinary video.
        const auto cover = [](const char *stream, const char *codecOption) {
            return QStringList{
                "-map",        "0:a:0", "-map", stream, "-c:v", codecOption, "-disposition:v:0",
                "attached_pic"};
        };
        const Metadata png = withCover(1, "png");
        QTest::newRow("mp3 copies a PNG") << audio(AudioCodec::mp3) << png << cover("0:1", "copy");
        QTest::newRow("aac copies an upper-case MJPEG")
            << audio(AudioCodec::aac) << Metadata(withCover(2, "MJPEG")) << cover("0:2", "copy");
        QTest::newRow("alac copies a jpeg")
            << audio(AudioCodec::alac) << Metadata(withCover(1, "jpeg")) << cover("0:1", "copy");
        QTest::newRow("flac copies a jpg")
            << audio(AudioCodec::flac) << Metadata(withCover(3, "jpg")) << cover("0:3", "copy");
        // PNG and JPEG pictures are copied as they are, but a BMP is encoded as MJPEG. The row
        // below expects the same when the codec is unknown.
        QTest::newRow("BMP is re-encoded")
            << audio(AudioCodec::flac) << Metadata(withCover(1, "bmp")) << cover("0:1", "mjpeg");
        QTest::newRow("unknown cover codec is re-encoded")
            << audio(AudioCodec::mp3) << Metadata(withCover(1, std::nullopt))
            << cover("0:1", "mjpeg");
        // For these codecs the cover is left out even though the source has one that MP3 would
        // copy: the result is one audio mapping and -vn.
        for (AudioCodec codec : {AudioCodec::wav, AudioCodec::opus, AudioCodec::aiff,
                                 AudioCodec::wavpack, AudioCodec::vorbis, AudioCodec::wma}) {
            QTest::addRow("%s drops the cover", qPrintable(caseName(codec)))
                << audio(codec) << png << noPicture;
        }
        // The cover counts as metadata: dropping the tags drops the picture too, even for MP3,
        // which can hold it.
        ConversionSettings dropMetadata = audio(AudioCodec::mp3);
        dropMetadata.keepMetadata = false;
        QTest::newRow("metadata dropped") << dropMetadata << png << noPicture;
        ConversionSettings fromVideo = audio(AudioCodec::mp3);
        fromVideo.mode = ConversionMode::videoToAudio;
        QTest::newRow("video to audio") << fromVideo << png << noPicture;
        // With a real video stream in the source the cover is not mapped, although its index and
        // codec are the same as in the first row, which copies it.
        MediaMetadata realVideo = withCover(1, "png");
        realVideo.hasVideo = true;
        QTest::newRow("a real video stream blocks the cover")
            << audio(AudioCodec::mp3) << Metadata(realVideo) << noPicture;
        QTest::newRow("no cover") << audio(AudioCodec::flac) << Metadata(probedAudio(2, 44100))
                                  << noPicture;
        QTest::newRow("unprobed") << audio(AudioCodec::mp3) << unprobed << noPicture;
    }
    void streamSelection()
    {
        QFETCH(ConversionSettings, settings);
        QFETCH(Metadata, metadata);
        QFETCH(QStringList, expected);
        const QStringList args = arguments(settings, metadata);
        QCOMPARE(args.mid(0, 2),
                 QStringList({"-map_metadata", settings.keepMetadata ? "0" : "-1"}));
        // The mapping starts at index 2, after the metadata pair, and ends before -sn. With a
        // cover it has 8 entries, so -sn is expected at index 10; without one it has 3, which puts
        // -sn at 5.
        QCOMPARE(span(args, 2, {"-sn"}), expected);
        QCOMPARE(args.mid(2 + expected.size(), 2), QStringList({"-sn", "-dn"}));
    }

    void encoderOptions_data()
    {
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<EncoderCapabilities>("capabilities");
        QTest::addColumn<QStringList>("expected");
        const auto tiered = [](AudioCodec codec, AudioQualityTier quality) {
            ConversionSettings settings = audio(codec);
            settings.audioQuality = quality;
            return settings;
        };
        const auto compressed = [](AudioCodec codec, AudioCompressionTier compression) {
            ConversionSettings settings = audio(codec);
            settings.audioCompression = compression;
            return settings;
        };
        const auto best = AudioQualityTier::best;
        const auto good = AudioQualityTier::good;
        const auto small = AudioQualityTier::small;
        const EncoderCapabilities all = everyEncoder();
        // Taking away both AudioToolbox encoders is one of two ways to the software encoder. The
        // other is a setting that forbids hardware while the encoders are present.
        EncoderCapabilities noAudioToolbox = all;
        noAudioToolbox.hasAudioToolboxAAC = false;
        noAudioToolbox.hasAudioToolboxALAC = false;

        QTest::newRow("mp3 best") << tiered(AudioCodec::mp3, best) << all
                                  << QStringList{"-c:a", "libmp3lame", "-q:a", "0"};
        QTest::newRow("mp3 good") << tiered(AudioCodec::mp3, good) << all
                                  << QStringList{"-c:a", "libmp3lame", "-q:a", "2"};
        // A default-constructed record must give the same encoder as the full one, because MP3 has
        // no second encoder to fall back to here.
        QTest::newRow("mp3 small, whatever the capabilities")
            << tiered(AudioCodec::mp3, small) << EncoderCapabilities{}
            << QStringList{"-c:a", "libmp3lame", "-q:a", "5"};
        // The AAC rows vary encoder and tier at once: 256k, 192k and 128k belong to best, good and
        // small. +faststart puts the index of the file at its front, so playback can begin before
        // the whole file has arrived.
        QTest::newRow("aac hardware")
            << tiered(AudioCodec::aac, best) << all
            << QStringList{"-c:a", "aac_at", "-b:a", "256k", "-movflags", "+faststart"};
        QTest::newRow("aac hardware missing")
            << tiered(AudioCodec::aac, good) << noAudioToolbox
            << QStringList{"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"};
        ConversionSettings aacSoftware = tiered(AudioCodec::aac, small);
        aacSoftware.useHardwareAcceleration = false;
        QTest::newRow("aac hardware not allowed")
            << aacSoftware << all
            << QStringList{"-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart"};
        QTest::newRow("alac hardware") << audio(AudioCodec::alac) << all
                                       << QStringList{"-c:a", "alac_at", "-movflags", "+faststart"};
        QTest::newRow("alac hardware missing")
            << audio(AudioCodec::alac) << noAudioToolbox
            << QStringList{"-c:a", "alac", "-movflags", "+faststart"};
        ConversionSettings alacSoftware = audio(AudioCodec::alac);
        alacSoftware.useHardwareAcceleration = false;
        QTest::newRow("alac hardware not allowed")
            << alacSoftware << all << QStringList{"-c:a", "alac", "-movflags", "+faststart"};
        // Compression tiers become levels: for FLAC balanced is 5 and fast is 1, and for WavPack
        // smallest is 8.
        QTest::newRow("flac balanced")
            << compressed(AudioCodec::flac, AudioCompressionTier::balanced) << all
            << QStringList{"-c:a", "flac", "-compression_level", "5"};
        QTest::newRow("flac fast") << compressed(AudioCodec::flac, AudioCompressionTier::fast)
                                   << all << QStringList{"-c:a", "flac", "-compression_level", "1"};
        QTest::newRow("wavpack smallest")
            << compressed(AudioCodec::wavpack, AudioCompressionTier::smallest) << all
            << QStringList{"-c:a", "wavpack", "-compression_level", "8"};
        // PCM has no quality setting, so the small tier must leave no trace. WAV stores its
        // samples little-endian and AIFF, below, big-endian.
        QTest::newRow("wav") << tiered(AudioCodec::wav, small) << all
                             << QStringList{"-c:a", "pcm_s16le"};
        QTest::newRow("aiff") << tiered(AudioCodec::aiff, small) << all
                              << QStringList{"-c:a", "pcm_s16be"};
        QTest::newRow("opus best") << tiered(AudioCodec::opus, best) << all
                                   << QStringList{"-c:a", "libopus", "-b:a", "160k", "-vbr", "on"};
        QTest::newRow("opus small") << tiered(AudioCodec::opus, small) << all
                                    << QStringList{"-c:a", "libopus", "-b:a", "96k", "-vbr", "on"};
        QTest::newRow("vorbis best") << tiered(AudioCodec::vorbis, best) << all
                                     << QStringList{"-c:a", "libvorbis", "-q:a", "8"};
        QTest::newRow("vorbis good") << tiered(AudioCodec::vorbis, good) << all
                                     << QStringList{"-c:a", "libvorbis", "-q:a", "6"};
        // ffmpeg marks its own Vorbis encoder as experimental and refuses it without -strict -2.
        QTest::newRow("vorbis without libvorbis")
            << tiered(AudioCodec::vorbis, small) << withoutLibVorbis()
            << QStringList{"-c:a", "vorbis", "-strict", "-2", "-q:a", "4"};
        QTest::newRow("wma best") << tiered(AudioCodec::wma, best) << all
                                  << QStringList{"-c:a", "wmav2", "-b:a", "192k"};
        QTest::newRow("wma good") << tiered(AudioCodec::wma, good) << all
                                  << QStringList{"-c:a", "wmav2", "-b:a", "160k"};
        QTest::newRow("wma small") << tiered(AudioCodec::wma, small) << all
                                   << QStringList{"-c:a", "wmav2", "-b:a", "128k"};
    }
    void encoderOptions()
    {
        QFETCH(ConversionSettings, settings);
        QFETCH(EncoderCapabilities, capabilities);
        QFETCH(QStringList, expected);
        // Without metadata no source value can add -ac, -ar or a filter. The native Vorbis encoder
        // still brings -ac 2, which is why the compared part ends before -ac.
        const QStringList args = arguments(settings, unprobed, capabilities);
        QCOMPARE(span(args, args.indexOf("-dn") + 1, {"-ac", "-ar"}), expected);
    }

    void channels_data()
    {
        QTest::addColumn<AudioCodec>("codec");
        QTest::addColumn<AudioChannelMode>("choice");
        QTest::addColumn<Metadata>("metadata");
        QTest::addColumn<EncoderCapabilities>("capabilities");
        QTest::addColumn<std::optional<int>>("expected");
        const auto keep = AudioChannelMode::keepOriginal;
        const Metadata surround = probedAudio(6, 48000);
        const Metadata stereo = probedAudio(2, 48000);
        const Metadata mono = probedAudio(1, 48000);
        const EncoderCapabilities all = everyEncoder();
        const std::optional<int> none;

        for (AudioCodec codec :
             {AudioCodec::aac, AudioCodec::alac, AudioCodec::flac, AudioCodec::wav,
              AudioCodec::opus, AudioCodec::aiff, AudioCodec::wavpack}) {
            QTest::addRow("%s keeps 5.1", qPrintable(caseName(codec)))
                << codec << keep << surround << all << none;
        }
        // MP3, Vorbis and WMA are limited to two channels here: 6 become 2, while 2 need no
        // option.
        for (AudioCodec codec : {AudioCodec::mp3, AudioCodec::vorbis, AudioCodec::wma}) {
            QTest::addRow("%s downmixes 5.1", qPrintable(caseName(codec)))
                << codec << keep << surround << all << std::optional(2);
            QTest::addRow("%s leaves stereo alone", qPrintable(caseName(codec)))
                << codec << keep << stereo << all << none;
        }
        QTest::newRow("three channels downmix")
            << AudioCodec::wma << keep << Metadata(probedAudio(3, 48000)) << all
            << std::optional(2);
        // A probed source may still lack the count. Without a number above two there is no reason
        // to downmix.
        MediaMetadata channelsUnknown = probedAudio(2, 48000);
        channelsUnknown.audioChannels.reset();
        QTest::newRow("channel count unknown")
            << AudioCodec::mp3 << keep << Metadata(channelsUnknown) << all << none;
        QTest::newRow("unprobed") << AudioCodec::mp3 << keep << unprobed << all << none;
        QTest::newRow("stereo chosen")
            << AudioCodec::flac << AudioChannelMode::stereo << surround << all << std::optional(2);
        QTest::newRow("stereo chosen, unprobed")
            << AudioCodec::wav << AudioChannelMode::stereo << unprobed << all << std::optional(2);
        QTest::newRow("mono chosen")
            << AudioCodec::mp3 << AudioChannelMode::mono << surround << all << std::optional(1);
        // The encoder's limit beats the chosen mode: source and choice are both mono, yet the
        // result is 2.
        QTest::newRow("native vorbis forces stereo over mono")
            << AudioCodec::vorbis << AudioChannelMode::mono << mono << withoutLibVorbis()
            << std::optional(2);
        QTest::newRow("native vorbis forces stereo, unprobed")
            << AudioCodec::vorbis << keep << unprobed << withoutLibVorbis() << std::optional(2);
        QTest::newRow("libvorbis honours mono")
            << AudioCodec::vorbis << AudioChannelMode::mono << surround << all << std::optional(1);
        QTest::newRow("missing libvorbis only matters to vorbis")
            << AudioCodec::opus << keep << surround << withoutLibVorbis() << none;
    }
    void channels()
    {
        QFETCH(AudioCodec, codec);
        QFETCH(AudioChannelMode, choice);
        QFETCH(Metadata, metadata);
        QFETCH(EncoderCapabilities, capabilities);
        QFETCH(std::optional<int>, expected);
        ConversionSettings settings = audio(codec);
        settings.audioChannels = choice;
        // The resolver and the argument list are checked against the same value, so a list that
        // ignores the resolver, or adds -ac for an empty result, fails.
        QCOMPARE(settings.resolvedAudioChannels(codec, metadata, capabilities), expected);
        QCOMPARE(forcedValue(arguments(settings, metadata, capabilities), "-ac"), expected);
    }

    void sampleRate_data()
    {
        QTest::addColumn<AudioCodec>("codec");
        QTest::addColumn<AudioSampleRate>("choice");
        QTest::addColumn<Metadata>("metadata");
        QTest::addColumn<std::optional<int>>("expected");
        const auto keep = AudioSampleRate::keepOriginal;
        const std::optional<int> none;
        const auto source = [](int rate) { return Metadata(probedAudio(2, rate)); };

        QTest::newRow("opus keeps") << AudioCodec::opus << keep << source(96000) << none;
        // Opus has no 44.1 kHz mode, so this choice is raised to 48 kHz even when the source
        // already has 44.1 kHz.
        QTest::newRow("opus 44.1 kHz gives 48 kHz") << AudioCodec::opus << AudioSampleRate::hz44100
                                                    << source(44100) << std::optional(48000);
        QTest::newRow("opus 48 kHz")
            << AudioCodec::opus << AudioSampleRate::hz48000 << unprobed << std::optional(48000);
        QTest::newRow("48 kHz chosen") << AudioCodec::flac << AudioSampleRate::hz48000
                                       << source(96000) << std::optional(48000);
        QTest::newRow("44.1 kHz chosen")
            << AudioCodec::wav << AudioSampleRate::hz44100 << unprobed << std::optional(44100);
        QTest::newRow("44.1 kHz chosen upsamples")
            << AudioCodec::mp3 << AudioSampleRate::hz44100 << source(22050) << std::optional(44100);
        // MP3 and WMA stop at 48 kHz. Higher rates go down within their family: 88200 and 176400
        // are 2 and 4 times 44100, 96000 and 192000 are 2 and 4 times 48000, so the ratio stays a
        // whole number.
        for (AudioCodec codec : {AudioCodec::mp3, AudioCodec::wma}) {
            const QString name = caseName(codec);
            QTest::addRow("%s 88.2 kHz", qPrintable(name))
                << codec << keep << source(88200) << std::optional(44100);
            QTest::addRow("%s 176.4 kHz", qPrintable(name))
                << codec << keep << source(176400) << std::optional(44100);
            QTest::addRow("%s 96 kHz", qPrintable(name))
                << codec << keep << source(96000) << std::optional(48000);
            QTest::addRow("%s 192 kHz", qPrintable(name))
                << codec << keep << source(192000) << std::optional(48000);
            QTest::addRow("%s 48 kHz is left", qPrintable(name))
                << codec << keep << source(48000) << none;
        }
        // 50000 is no multiple of 44100 and falls back to 48000.
        QTest::newRow("odd rate above 48 kHz")
            << AudioCodec::mp3 << keep << source(50000) << std::optional(48000);
        // Vorbis is in this list although it shares the channel limit with MP3 and WMA: its rate
        // is not limited.
        for (AudioCodec codec :
             {AudioCodec::aac, AudioCodec::alac, AudioCodec::flac, AudioCodec::wav,
              AudioCodec::aiff, AudioCodec::wavpack, AudioCodec::vorbis}) {
            QTest::addRow("%s keeps 96 kHz", qPrintable(caseName(codec)))
                << codec << keep << source(96000) << none;
        }
        MediaMetadata rateUnknown = probedAudio(2, 44100);
        rateUnknown.audioSampleRate.reset();
        QTest::newRow("rate unknown") << AudioCodec::mp3 << keep << Metadata(rateUnknown) << none;
        QTest::newRow("unprobed") << AudioCodec::wma << keep << unprobed << none;
    }
    void sampleRate()
    {
        QFETCH(AudioCodec, codec);
        QFETCH(AudioSampleRate, choice);
        QFETCH(Metadata, metadata);
        QFETCH(std::optional<int>, expected);
        ConversionSettings settings = audio(codec);
        settings.audioSampleRate = choice;
        QCOMPARE(settings.resolvedSampleRateHz(codec, metadata), expected);
        const QStringList args = arguments(settings, metadata);
        QCOMPARE(forcedValue(args, "-ar"), expected);
        // Without an expected rate indexOf would give -1 and the comparison would fail. Being last
        // also depends on the 200 s duration, as a padded source has its filter after the rate.
        if (expected)
            QCOMPARE(args.indexOf("-ar"), args.size() - 2); // the rate comes last
    }

    // The resolvers answer for the codec they are given, not the record's own codec.
    void resolversUseTheGivenCodec()
    {
        // FLAC limits neither channels nor rate. Had the resolvers looked at settings.audioCodec,
        // the MP3 and WMA calls would return nothing for 6 channels and 96 kHz.
        const ConversionSettings settings = audio(AudioCodec::flac);
        const Metadata surround96k = probedAudio(6, 96000);
        QCOMPARE(settings.resolvedAudioChannels(AudioCodec::mp3, surround96k, everyEncoder()),
                 std::optional(2));
        QCOMPARE(settings.resolvedSampleRateHz(AudioCodec::wma, surround96k), std::optional(48000));
        QCOMPARE(settings.resolvedAudioChannels(AudioCodec::flac, surround96k, everyEncoder()),
                 std::nullopt);
    }

    // Ogg keeps its tags on the audio stream; a WAV's cue points are no chapters an M4A
    // reader can use. Every other source keeps the plain mapping.
    void metadataAndChapters_data()
    {
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QStringList>("expected");
        ConversionSettings dropMp3 = audio(AudioCodec::mp3);
        dropMp3.keepMetadata = false;
        ConversionSettings dropAac = audio(AudioCodec::aac);
        dropAac.keepMetadata = false;
        ConversionSettings fromVideo = audio(AudioCodec::flac);
        fromVideo.mode = ConversionMode::videoToAudio;
        // Names the first audio stream of the input as the source of the tags, where a plain 0
        // takes those of the file.
        const QStringList streamTags = {"-map_metadata", "0:s:a:0"};
        const QStringList kept = {"-map_metadata", "0"};
        const QStringList noChapters = {"-map_chapters", "-1"};

        QTest::newRow("ogg to mp3") << audio(AudioCodec::mp3) << "ogg" << streamTags;
        QTest::newRow("ogg to flac") << audio(AudioCodec::flac) << "ogg" << streamTags;
        // The container decides, not the mode: an Ogg file with video is treated in the same way.
        QTest::newRow("ogg video to flac") << fromVideo << "ogg" << streamTags;
        QTest::newRow("ogg with metadata dropped")
            << dropMp3 << "ogg" << QStringList{"-map_metadata", "-1"};
        QTest::newRow("webm keeps the container's tags")
            << audio(AudioCodec::mp3) << "matroska,webm" << kept;
        QTest::newRow("container unknown") << audio(AudioCodec::mp3) << "" << kept;
        QTest::newRow("wav to aac") << audio(AudioCodec::aac) << "wav" << kept + noChapters;
        QTest::newRow("wav to alac") << audio(AudioCodec::alac) << "wav" << kept + noChapters;
        // The two options are independent: chapters are switched off even when the tags are
        // dropped as well.
        QTest::newRow("wav to aac with metadata dropped")
            << dropAac << "wav" << QStringList{"-map_metadata", "-1"} + noChapters;
        QTest::newRow("wav to flac keeps its cue points")
            << audio(AudioCodec::flac) << "wav" << kept;
        // The long name is the one ffmpeg reports for the whole MP4 family. Its chapters are real
        // ones, so AAC output alone does not switch them off.
        QTest::newRow("m4a to aac keeps its chapters")
            << audio(AudioCodec::aac) << "mov,mp4,m4a,3gp,3g2,mj2" << kept;
    }
    void metadataAndChapters()
    {
        QFETCH(ConversionSettings, settings);
        QFETCH(QString, container);
        QFETCH(QStringList, expected);
        MediaMetadata metadata = probedAudio(2, 44100);
        if (!container.isEmpty())
            metadata.containerFormat = container;
        const QStringList args = arguments(settings, metadata);
        // The part before the first -map must match as a whole. The two checks after it make sure
        // that neither option is given a second time further on.
        QCOMPARE(span(args, 0, {"-map"}), expected);
        QVERIFY(!span(args, expected.size(), {}).contains("-map_metadata"));
        QVERIFY(!span(args, expected.size(), {}).contains("-map_chapters"));
    }

    // A source of a few samples is padded to 50 ms wherever its rate changes or the encoder
    // would swallow it (AAC, WMA), and left alone elsewhere.
    void tinySources_data()
    {
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<Metadata>("metadata");
        QTest::addColumn<bool>("padded");
        // Five samples at 44.1 kHz last about 0.11 ms. The duration stays the same whatever rate
        // is passed, so rate and length can be varied separately.
        const auto tiny = [](std::optional<int> rate, double duration = 5.0 / 44100) {
            MediaMetadata metadata = probedAudio(1, 44100);
            metadata.audioSampleRate = rate;
            metadata.duration = duration;
            return Metadata(metadata);
        };
        const auto choosing = [](AudioCodec codec, AudioSampleRate rate) {
            ConversionSettings settings = audio(codec);
            settings.audioSampleRate = rate;
            return settings;
        };
        const ConversionSettings opus = audio(AudioCodec::opus);

        // No -ar is given here, but Opus does not take 44.1 kHz, so the sound is resampled all the
        // same and the change of rate counts.
        QTest::newRow("opus from 44.1 kHz") << opus << tiny(44100) << true;
        QTest::newRow("opus from 22.05 kHz") << opus << tiny(22050) << true;
        QTest::newRow("opus from 48 kHz") << opus << tiny(48000) << false;
        QTest::newRow("opus from 24 kHz") << opus << tiny(24000) << false;
        // The choice becomes 48 kHz for Opus, which is the rate of the source: no change, no
        // padding.
        QTest::newRow("opus 44.1 kHz chosen from 48 kHz")
            << choosing(AudioCodec::opus, AudioSampleRate::hz44100) << tiny(48000) << false;
        // An unknown rate is treated as one that changes.
        QTest::newRow("opus from an unknown rate") << opus << tiny(std::nullopt) << true;
        QTest::newRow("mp3 48 kHz chosen from 44.1 kHz")
            << choosing(AudioCodec::mp3, AudioSampleRate::hz48000) << tiny(44100) << true;
        QTest::newRow("mp3 from 96 kHz") << audio(AudioCodec::mp3) << tiny(96000) << true;
        QTest::newRow("flac 44.1 kHz chosen from 44.1 kHz")
            << choosing(AudioCodec::flac, AudioSampleRate::hz44100) << tiny(44100) << false;
        QTest::newRow("wav keeping the rate") << audio(AudioCodec::wav) << tiny(44100) << false;
        // AAC and WMA are padded without any change of rate; MP3 below is not.
        QTest::newRow("aac keeping the rate") << audio(AudioCodec::aac) << tiny(44100) << true;
        QTest::newRow("wma keeping the rate") << audio(AudioCodec::wma) << tiny(44100) << true;
        QTest::newRow("mp3 keeping the rate") << audio(AudioCodec::mp3) << tiny(44100) << false;
        // The limit itself does not count as short: exactly 0.05 s is left alone.
        QTest::newRow("opus from 50 ms") << opus << tiny(44100, 0.05) << false;
        QTest::newRow("opus from a second") << opus << tiny(44100, 1) << false;
        // A duration of 0 means unknown here. Taken as a length it would be the shortest of all
        // and be padded.
        QTest::newRow("opus, duration unknown") << opus << tiny(44100, 0) << false;
        QTest::newRow("opus, unprobed") << opus << unprobed << false;
    }
    void tinySources()
    {
        QFETCH(ConversionSettings, settings);
        QFETCH(Metadata, metadata);
        QFETCH(bool, padded);
        const QStringList args = arguments(settings, metadata);
        // whole_dur is a minimum for the total length: 0.11 ms are filled with silence up to 50
        // ms. The filter must be the last pair, and an unpadded row must have no -af at all.
        if (padded)
            QCOMPARE(args.mid(args.size() - 2), QStringList({"-af", "apad=whole_dur=0.05"}));
        else
            QVERIFY(!args.contains("-af"));
    }
};

PELKO_REGISTER_TEST(AudioArgumentsTest)
#include "tst_audioarguments.moc"
