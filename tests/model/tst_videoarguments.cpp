/*
 * Pins the FFmpeg arguments that `ConversionSettings::videoFFmpegArguments` builds from the
 * settings, the probed metadata and the available encoders. The helpers build inputs and expected
 * filter strings, or cut one part out of the argument list. Some slots compare a whole recipe,
 * which fixes the order: metadata, stream mapping, filter, frame rate, video encoder, audio
 * encoder, container flags. The others vary one part through a data table. Because FFmpeg options
 * are positional and depend on each other, a changed default or a moved option can fail several
 * slots at once.
 */
#include "EncoderFixtures.h"
#include "TestRegistry.h"
#include "model/ConversionSettings.h"

#include <QTest>

#include <limits>

using namespace pelko;
using pelko::test::everyEncoder;

namespace {

using Metadata = std::optional<MediaMetadata>;

// Codec names arrive upper-case from the probe; the builder has to lower-case them.
MediaMetadata probedClip(const char *videoCodec, const char *audioCodec)
{
    MediaMetadata metadata;
    // Marks the streams as known, so a clip built without audio stands for a source that has none,
    // unlike `unprobed`, where nothing is known.
    metadata.didProbeStreams = true;
    metadata.duration = 12;
    metadata.hasVideo = true;
    metadata.videoCodec = QString::fromLatin1(videoCodec);
    metadata.width = 1920;
    metadata.height = 1080;
    metadata.frameRate = 25;
    // A null codec leaves the audio fields at their defaults, which is how `withoutAudio` is made.
    if (audioCodec) {
        metadata.hasAudio = true;
        metadata.audioCodec = QString::fromLatin1(audioCodec);
        metadata.audioChannels = 2;
        metadata.audioSampleRate = 48000;
    }
    return metadata;
}

const Metadata withAac = probedClip("H264", "AAC");
const Metadata withoutAudio = probedClip("H264", nullptr);
// Stands for a source with no metadata at all. The builder must still give a usable recipe for it.
const Metadata unprobed = std::nullopt;

// Switches off the five Apple encoders and leaves the rest of `everyEncoder` as it is. With it a
// row can allow hardware acceleration and still check the fallback to a software encoder.
EncoderCapabilities softwareEncodersOnly()
{
    EncoderCapabilities capabilities = everyEncoder();
    capabilities.hasH264VideoToolbox = false;
    capabilities.hasHEVCVideoToolbox = false;
    capabilities.hasProResVideoToolbox = false;
    capabilities.hasAudioToolboxAAC = false;
    capabilities.hasAudioToolboxALAC = false;
    return capabilities;
}

// Many rows pass only a format and rely on these defaults. The high tier, for instance, is why
// they expect a hardware quality of 68 or a CRF of 20, so changing a default here changes what
// those rows test.
ConversionSettings video(VideoFormat format,
                         VideoAudioHandling handling = VideoAudioHandling::aacStereo,
                         VideoQualityTier quality = VideoQualityTier::high, bool hardware = true)
{
    ConversionSettings settings;
    settings.videoFormat = format;
    settings.videoAudioHandling = handling;
    settings.videoQuality = quality;
    settings.useHardwareAcceleration = hardware;
    return settings;
}

// The arguments from the first `first` up to, not including, the next of `stops`;
// empty when `first` is missing.
QStringList section(const QStringList &args, const QString &first, const QStringList &stops)
{
    // The search for a stop starts one past `first`, so the result holds at least that option.
    // When no stop follows, the section runs to the end of the list.
    const qsizetype begin = args.indexOf(first);
    if (begin < 0)
        return {};
    qsizetype end = begin + 1;
    while (end < args.size() && !stops.contains(args.at(end)))
        ++end;
    return args.mid(begin, end - begin);
}

QString valueAfter(const QStringList &args, const QString &option)
{
    // A missing option and an option with nothing after it both give an empty string. Tests that
    // expect an option to be absent compare with `QString()`.
    const qsizetype at = args.indexOf(option);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

QString boundScale(int bound)
{
    // Bounds the shorter side and never enlarges. A 3840x2160 source with bound 1080 gets height
    // 1080 and width -2, which FFmpeg resolves to an even 1920. A 1080x1920 source with bound 720
    // gets width 720 and height 1280. The single quotes keep the commas inside the expressions
    // from ending the filter, and one `arg` call fills both `%1` places.
    return QStringLiteral("scale='if(gte(iw,ih),-2,trunc(min(iw,%1)/2)*2)':"
                          "'if(gte(iw,ih),trunc(min(ih,%1)/2)*2,-2)'")
        .arg(bound);
}

// Cuts an odd side down by one pixel, so 1921x1081 becomes 1920x1080. Pixel formats with halved
// chroma, such as yuv420p, need even sides.
const QString evenScale = QStringLiteral("scale=trunc(iw/2)*2:trunc(ih/2)*2");

// What every general recipe starts with when the metadata is kept and audio included.
const QStringList mappedWithAudio = {"-map_metadata", "0",      "-map", "0:v:0",
                                     "-map",          "0:a:0?", "-sn",  "-dn"};

// `iw*sar` is the displayed width, so sources with non-square pixels keep their shape and
// `setsar=1` then marks the pixels as square. For 1920x1080 and width 640 the height is
// round(640*1080/1920/2)*2 = 360; a source narrower than the width is not enlarged. The frames are
// split in two because a GIF needs its palette computed from one copy before the other can be
// drawn with it.
QString gifFilter(int fps, int width)
{
    return QStringLiteral("fps=%1,scale='min(iw*sar,%2)':'round(ow*ih/(iw*sar)/2)*2':flags=lanczos,"
                          "setsar=1,split[s0][s1];[s0]palettegen=stats_mode=diff[p];[s1][p]"
                          "paletteuse=dither=bayer:bayer_scale=5")
        .arg(fps)
        .arg(width);
}

} // namespace

class VideoArgumentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Compares one full recipe, so an extra, missing or moved argument fails here even when the
    // slots that look at single parts still pass.
    void workedExample()
    {
        ConversionSettings settings =
            video(VideoFormat::mp4H264, VideoAudioHandling::aacStereo, VideoQualityTier::best);
        settings.videoResolution = VideoResolution::fhd1080;
        const QStringList expected =
            mappedWithAudio +
            QStringList{"-vf",       boundScale(1080) + "," + evenScale + ",format=yuv420p",
                        "-c:v",      "h264_videotoolbox",
                        "-q:v",      "78",
                        "-pix_fmt",  "yuv420p",
                        "-allow_sw", "1",
                        "-c:a",      "aac_at",
                        "-b:a",      "256k",
                        "-movflags", "+faststart"};
        // The best tier supplies both 78 for the video and 256k for the audio.
        QCOMPARE(settings.videoFFmpegArguments(withAac, everyEncoder()), expected);
        // The bound expression, spelled out once.
        QCOMPARE(boundScale(1080), "scale='if(gte(iw,ih),-2,trunc(min(iw,1080)/2)*2)':"
                                   "'if(gte(iw,ih),trunc(min(ih,1080)/2)*2,-2)'");
    }

    void metadataMappingLeadsEveryRecipe()
    {
        // Walks all formats, so a newly added one is checked without a new row.
        for (VideoFormat format : allCases<VideoFormat>()) {
            ConversionSettings settings = video(format);
            for (bool keep : {true, false}) {
                settings.keepMetadata = keep;
                const QStringList args = settings.videoFFmpegArguments(withAac, everyEncoder());
                // `-map_metadata 0` takes the tags from the first input, and -1 drops them.
                // `0:v:0` selects the first video stream, so further ones are left out.
                QCOMPARE(args.mid(0, 4),
                         QStringList({"-map_metadata", keep ? "0" : "-1", "-map", "0:v:0"}));
            }
        }
    }

    void audioInclusion_data()
    {
        QTest::addColumn<VideoFormat>("format");
        QTest::addColumn<VideoAudioHandling>("handling");
        QTest::addColumn<Metadata>("metadata");
        QTest::addColumn<bool>("included");
        const auto aac = VideoAudioHandling::aacStereo;
        const auto copy = VideoAudioHandling::copyOriginal;
        const auto mute = VideoAudioHandling::mute;
        // The question mark in `0:a:0?` lets FFmpeg carry on when the stream does not exist. That
        // is why audio can be mapped before anyone knows whether the source has any.
        QTest::newRow("unprobed is mapped optionally")
            << VideoFormat::mp4H264 << aac << unprobed << true;
        QTest::newRow("probed with audio") << VideoFormat::mkvHEVC << copy << withAac << true;
        QTest::newRow("probed without audio")
            << VideoFormat::mp4H264 << aac << withoutAudio << false;
        QTest::newRow("without audio, copy")
            << VideoFormat::webmVP9 << copy << withoutAudio << false;
        QTest::newRow("mute with audio") << VideoFormat::mp4H264 << mute << withAac << false;
        QTest::newRow("mute ProRes") << VideoFormat::movProRes << mute << withAac << false;
        QTest::newRow("mute unprobed") << VideoFormat::webmVP9 << mute << unprobed << false;
        QTest::newRow("remux unprobed") << VideoFormat::remuxMP4 << copy << unprobed << true;
        QTest::newRow("remux without audio")
            << VideoFormat::remuxMP4 << aac << withoutAudio << false;
        QTest::newRow("remux mute") << VideoFormat::remuxMP4 << mute << withAac << false;
        // The metadata has audio and the handling asks for a copy, yet the format decides, as GIF
        // has no sound.
        QTest::newRow("gif always drops audio") << VideoFormat::gif << copy << withAac << false;
    }
    void audioInclusion()
    {
        QFETCH(VideoFormat, format);
        QFETCH(VideoAudioHandling, handling);
        QFETCH(Metadata, metadata);
        QFETCH(bool, included);
        // Positions 0 to 3 hold the metadata and video mapping, so the audio choice is read from
        // positions 4 and 5. Without audio the second of them is already `-sn`, which shows that
        // nothing stands between.
        const QStringList args =
            video(format, handling).videoFFmpegArguments(metadata, everyEncoder());
        // The audio choice sits right after the video mapping.
        QCOMPARE(args.mid(4, 2),
                 included ? QStringList({"-map", "0:a:0?"}) : QStringList({"-an", "-sn"}));
        QCOMPARE(args.contains("-an"), !included);
        // Encoder options for a stream that is not mapped would be pointless, so `-c:a` has to
        // appear exactly when the audio does.
        QCOMPARE(args.contains("-c:a"), included);
    }

    void audioOptions_data()
    {
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<Metadata>("metadata");
        QTest::addColumn<EncoderCapabilities>("capabilities");
        QTest::addColumn<QStringList>("expected");
        const auto aac = VideoAudioHandling::aacStereo;
        const auto copy = VideoAudioHandling::copyOriginal;
        const EncoderCapabilities hardware = everyEncoder();
        const EncoderCapabilities software = softwareEncodersOnly();
        const QStringList copied = {"-c:a", "copy"};
        // The one audio encoding expected for WebM. Its bitrate is fixed and follows no quality
        // tier.
        const QStringList opus = {"-c:a", "libopus", "-b:a", "128k", "-vbr", "on"};

        QTest::newRow("mp4 aacStereo, tier bitrate, hardware")
            << video(VideoFormat::mp4H264, aac, VideoQualityTier::compact) << withAac << hardware
            << QStringList{"-c:a", "aac_at", "-b:a", "128k"};
        // Hardware audio needs both the setting and the capability. Here the capability is missing
        // and in the next row the setting is off; both fall back to FFmpeg's own `aac` and keep
        // the bitrate of the tier.
        QTest::newRow("mp4 aacStereo, hardware allowed but missing")
            << video(VideoFormat::mp4HEVC, aac, VideoQualityTier::best) << withAac << software
            << QStringList{"-c:a", "aac", "-b:a", "256k"};
        QTest::newRow("mp4 aacStereo, hardware not allowed")
            << video(VideoFormat::mp4AV1, aac, VideoQualityTier::balanced, false) << withAac
            << hardware << QStringList{"-c:a", "aac", "-b:a", "192k"};
        // Codecs that MP4 takes unchanged. `addRow` formats the name, so a failure tells which
        // codec it was.
        for (const char *codec : {"AAC", "MP3", "AC3", "EAC3", "ALAC"}) {
            QTest::addRow("mp4 copies %s", codec)
                << video(VideoFormat::mp4H264, copy) << Metadata(probedClip("H264", codec))
                << hardware << copied;
        }
        // Compact would give 128k for `aacStereo`. Seeing 192k here shows that a copy which has to
        // be re-encoded uses a fixed rate instead of the tier's.
        QTest::newRow("mp4 re-encodes opus at 192k, whatever the tier")
            << video(VideoFormat::mp4HEVC, copy, VideoQualityTier::compact)
            << Metadata(probedClip("HEVC", "OPUS")) << software
            << QStringList{"-c:a", "aac", "-b:a", "192k"};
        // With no known codec, nothing says that MP4 could hold the stream, so it is encoded. MKV
        // copies in the same situation, as a row below shows.
        QTest::newRow("mp4 unprobed copy re-encodes")
            << video(VideoFormat::mp4AV1, copy) << unprobed << hardware
            << QStringList{"-c:a", "aac_at", "-b:a", "192k"};
        // No codec list applies to MKV: even PCM, which the MP4 rows do not copy, passes through.
        QTest::newRow("mkv copies any codec")
            << video(VideoFormat::mkvH264, copy) << Metadata(probedClip("H264", "PCM_S24LE"))
            << hardware << copied;
        QTest::newRow("mkv unprobed copy")
            << video(VideoFormat::mkvHEVC, copy) << unprobed << software << copied;
        QTest::newRow("mkv aacStereo")
            << video(VideoFormat::mkvHEVC, aac, VideoQualityTier::best) << withAac << software
            << QStringList{"-c:a", "aac", "-b:a", "256k"};
        QTest::newRow("webm copies opus")
            << video(VideoFormat::webmVP9, copy) << Metadata(probedClip("VP9", "OPUS")) << hardware
            << copied;
        QTest::newRow("webm copies vorbis")
            << video(VideoFormat::webmVP9, copy) << Metadata(probedClip("VP8", "VORBIS"))
            << hardware << copied;
        QTest::newRow("webm re-encodes aac to opus")
            << video(VideoFormat::webmVP9, copy) << withAac << hardware << opus;
        QTest::newRow("webm unprobed copy")
            << video(VideoFormat::webmVP9, copy) << unprobed << hardware << opus;
        // The source is already Opus but is encoded again, because `aacStereo` asks for a fresh
        // encode. WebM cannot carry AAC, so Opus takes its place.
        QTest::newRow("webm aacStereo ignores tier and hardware")
            << video(VideoFormat::webmVP9, aac, VideoQualityTier::best)
            << Metadata(probedClip("VP9", "OPUS")) << hardware << opus;
        // MOV copies what MP4 carries and plain PCM; the rest is encoded as a remux does.
        for (const char *codec : {"AAC", "MP3", "AC3", "EAC3", "ALAC", "PCM_S16LE", "PCM_S24BE",
                                  "PCM_F32LE", "PCM_U8"}) {
            QTest::addRow("mov copies %s", codec)
                << video(VideoFormat::movProRes, copy) << Metadata(probedClip("H264", codec))
                << hardware << copied;
        }
        // `PCM_DVD` is the trap in this list: it starts like the plain PCM names above but must be
        // encoded, so testing for the prefix `PCM_` is not enough.
        for (const char *codec : {"OPUS", "VORBIS", "WMAV2", "FLAC", "PCM_DVD", "DTS"}) {
            QTest::addRow("mov encodes %s to AAC at 192k", codec)
                << video(VideoFormat::movProRes, copy, VideoQualityTier::compact)
                << Metadata(probedClip("H264", codec)) << software
                << QStringList{"-c:a", "aac", "-b:a", "192k"};
        }
        QTest::newRow("mov unprobed copy encodes")
            << video(VideoFormat::movProRes, copy) << unprobed << hardware
            << QStringList{"-c:a", "aac_at", "-b:a", "192k"};
        // Despite its name, `aacStereo` gives uncompressed 16-bit PCM for ProRes, with no bitrate
        // option.
        QTest::newRow("mov aacStereo writes PCM") << video(VideoFormat::movProRes, aac) << withAac
                                                  << hardware << QStringList{"-c:a", "pcm_s16le"};
        // A remux aims at copying, so the choice of `aacStereo` does not force an encode when the
        // source codec already fits.
        QTest::newRow("remux copies aac also for aacStereo")
            << video(VideoFormat::remuxMP4, aac, VideoQualityTier::best) << withAac << hardware
            << copied;
        // The best tier would give 256k, so this row shows the fixed 192k from the other side.
        QTest::newRow("remux re-encodes vorbis at 192k")
            << video(VideoFormat::remuxMP4, copy, VideoQualityTier::best)
            << Metadata(probedClip("H264", "VORBIS")) << hardware
            << QStringList{"-c:a", "aac_at", "-b:a", "192k"};
        QTest::newRow("remux unprobed, software")
            << video(VideoFormat::remuxMP4, aac) << unprobed << software
            << QStringList{"-c:a", "aac", "-b:a", "192k"};
    }
    void audioOptions()
    {
        QFETCH(ConversionSettings, settings);
        QFETCH(Metadata, metadata);
        QFETCH(EncoderCapabilities, capabilities);
        QFETCH(QStringList, expected);
        const QStringList args = settings.videoFFmpegArguments(metadata, capabilities);
        // In MP4 and MOV the audio options end at `-movflags`. For MKV and WebM the section runs
        // to the end, so a stray argument after the audio fails the comparison too.
        QCOMPARE(section(args, "-c:a", {"-movflags"}), expected);
        // No channel or rate is forced onto the audio of a video.
        QVERIFY(!args.contains("-ac"));
        QVERIFY(!args.contains("-ar"));
    }

    void videoEncoder_data()
    {
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<EncoderCapabilities>("capabilities");
        QTest::addColumn<QStringList>("expected");
        // The rows mute the audio because the slot cuts its section from `-c:v` up to `-movflags`
        // or the end. Audio options would otherwise land in the compared part.
        const auto mute = VideoAudioHandling::mute;
        const auto high = VideoQualityTier::high;
        const auto compact = VideoQualityTier::compact;
        const EncoderCapabilities hardware = everyEncoder();
        const EncoderCapabilities software = softwareEncodersOnly();

        // VideoToolbox takes its quality from `-q:v` instead of a CRF, and `-allow_sw 1` lets it
        // use a software encoder when no hardware one can be opened.
        QTest::newRow("H.264 hardware")
            << video(VideoFormat::mkvH264, mute, high) << hardware
            << QStringList{"-c:v",     "h264_videotoolbox", "-q:v",      "68",
                           "-pix_fmt", "yuv420p",           "-allow_sw", "1"};
        QTest::newRow("H.264 hardware allowed but missing")
            << video(VideoFormat::mp4H264, mute, high) << software
            << QStringList{"-c:v",    "libx264", "-crf",     "20",
                           "-preset", "medium",  "-pix_fmt", "yuv420p"};
        // The compact tier changes two things in software: the CRF rises to 28 and the preset goes
        // from medium to fast.
        QTest::newRow("H.264 hardware not allowed")
            << video(VideoFormat::mp4H264, mute, compact, false) << hardware
            << QStringList{"-c:v",    "libx264", "-crf",     "28",
                           "-preset", "fast",    "-pix_fmt", "yuv420p"};
        // Apple players expect HEVC in MP4 to carry the `hvc1` tag. The tag follows the container
        // and not the encoder, so the software row has it as well and the two MKV rows do not.
        QTest::newRow("mp4 HEVC hardware is tagged")
            << video(VideoFormat::mp4HEVC, mute, compact) << hardware
            << QStringList{"-c:v",    "hevc_videotoolbox", "-q:v", "46",     "-pix_fmt",
                           "yuv420p", "-allow_sw",         "1",    "-tag:v", "hvc1"};
        QTest::newRow("mp4 HEVC software is tagged")
            << video(VideoFormat::mp4HEVC, mute, compact) << software
            << QStringList{"-c:v", "libx265",  "-crf",    "31",     "-preset",
                           "fast", "-pix_fmt", "yuv420p", "-tag:v", "hvc1"};
        QTest::newRow("mkv HEVC hardware is not tagged")
            << video(VideoFormat::mkvHEVC, mute, high) << hardware
            << QStringList{"-c:v",     "hevc_videotoolbox", "-q:v",      "68",
                           "-pix_fmt", "yuv420p",           "-allow_sw", "1"};
        QTest::newRow("mkv HEVC software is not tagged")
            << video(VideoFormat::mkvHEVC, mute, high, false) << hardware
            << QStringList{"-c:v",    "libx265", "-crf",     "23",
                           "-preset", "medium",  "-pix_fmt", "yuv420p"};
        // One object is changed between rows. Streaming it stores a copy, so the later assignments
        // leave the earlier rows alone.
        ConversionSettings prores = video(VideoFormat::movProRes, mute);
        prores.proresProfile = ProResProfile::hq;
        QTest::newRow("ProRes hardware names the profile")
            << prores << hardware
            << QStringList{"-c:v", "prores_videotoolbox", "-profile:v", "hq", "-allow_sw", "1"};
        // The same profile has two spellings: VideoToolbox gets the name `hq`, `prores_ks` the
        // number 3. The software encoder is also given a 10-bit 4:2:2 pixel format, which the
        // hardware recipe leaves out.
        QTest::newRow("ProRes software numbers the profile")
            << prores << software
            << QStringList{"-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le"};
        prores.proresProfile = ProResProfile::proxy;
        prores.useHardwareAcceleration = false;
        QTest::newRow("ProRes proxy, hardware not allowed")
            << prores << hardware
            << QStringList{"-c:v", "prores_ks", "-profile:v", "0", "-pix_fmt", "yuv422p10le"};
        prores.proresProfile = ProResProfile::lt;
        prores.useHardwareAcceleration = true;
        QTest::newRow("ProRes lt hardware")
            << prores << hardware
            << QStringList{"-c:v", "prores_videotoolbox", "-profile:v", "lt", "-allow_sw", "1"};
        // For libvpx-vp9, `-b:v 0` together with `-crf` selects constant quality; with another
        // bitrate the CRF would act only as a limit. Hardware is allowed and present here but
        // changes nothing.
        QTest::newRow("VP9 has no hardware variant")
            << video(VideoFormat::webmVP9, mute, compact) << hardware
            << QStringList{"-c:v",      "libvpx-vp9", "-crf",     "39",        "-b:v",
                           "0",         "-row-mt",    "1",        "-deadline", "good",
                           "-cpu-used", "2",          "-pix_fmt", "yuv420p"};
        // A lower SVT-AV1 preset is slower and more thorough, so best spends more time than
        // compact.
        QTest::newRow("AV1 best uses preset 5")
            << video(VideoFormat::mp4AV1, mute, VideoQualityTier::best) << hardware
            << QStringList{"-c:v",    "libsvtav1", "-crf",     "24",
                           "-preset", "5",         "-pix_fmt", "yuv420p"};
        QTest::newRow("AV1 compact uses preset 6")
            << video(VideoFormat::mp4AV1, mute, compact) << hardware
            << QStringList{"-c:v",    "libsvtav1", "-crf",     "40",
                           "-preset", "6",         "-pix_fmt", "yuv420p"};
    }
    void videoEncoder()
    {
        QFETCH(ConversionSettings, settings);
        QFETCH(EncoderCapabilities, capabilities);
        QFETCH(QStringList, expected);
        const QStringList args = settings.videoFFmpegArguments(withAac, capabilities);
        QCOMPARE(section(args, "-c:v", {"-movflags"}), expected);
    }

    void tierValues_data()
    {
        QTest::addColumn<VideoQualityTier>("tier");
        QTest::addColumn<QStringList>("expected"); // hardware, x264, x265, VP9, AV1, AAC
        // The scales run in opposite directions. A higher `-q:v` means better quality, a higher
        // CRF means worse, so from best to compact the first column falls from 78 to 46 while the
        // x264 column rises from 17 to 28.
        QTest::newRow("best") << VideoQualityTier::best
                              << QStringList{"78", "17", "19", "22", "24", "256k"};
        QTest::newRow("high") << VideoQualityTier::high
                              << QStringList{"68", "20", "23", "28", "29", "192k"};
        QTest::newRow("balanced") << VideoQualityTier::balanced
                                  << QStringList{"58", "23", "26", "33", "34", "192k"};
        QTest::newRow("compact") << VideoQualityTier::compact
                                 << QStringList{"46", "28", "31", "39", "40", "128k"};
    }
    void tierValues()
    {
        QFETCH(VideoQualityTier, tier);
        QFETCH(QStringList, expected);
        // Builds the complete recipe for the row's tier and picks one value out of it, so the
        // numbers are checked where FFmpeg reads them.
        const auto valueFor = [&](VideoFormat format, bool hardware, const char *option) {
            return valueAfter(video(format, VideoAudioHandling::aacStereo, tier, hardware)
                                  .videoFFmpegArguments(withAac, everyEncoder()),
                              option);
        };
        // The index into `expected` must follow the column order given in the data slot. A format
        // is chosen here only to reach its encoder: MP4 HEVC with hardware for `-q:v`, then x264,
        // x265, VP9 and AV1 for their CRF.
        QCOMPARE(valueFor(VideoFormat::mp4HEVC, true, "-q:v"), expected[0]);
        QCOMPARE(valueFor(VideoFormat::mp4H264, false, "-crf"), expected[1]);
        QCOMPARE(valueFor(VideoFormat::mkvHEVC, false, "-crf"), expected[2]);
        QCOMPARE(valueFor(VideoFormat::webmVP9, false, "-crf"), expected[3]);
        QCOMPARE(valueFor(VideoFormat::mp4AV1, false, "-crf"), expected[4]);
        // High and balanced share 192k, so the audio bitrate alone cannot tell those two tiers
        // apart.
        QCOMPARE(valueFor(VideoFormat::mkvH264, false, "-b:a"), expected[5]);
    }

    void filterChain_data()
    {
        QTest::addColumn<VideoFormat>("format");
        QTest::addColumn<VideoResolution>("resolution");
        QTest::addColumn<QString>("filter");
        const QString even420 = evenScale + ",format=yuv420p";
        // Keeping the resolution does not mean an untouched size: an odd source still loses one
        // pixel per odd side, since yuv420p could not hold it otherwise.
        QTest::newRow("keep original still evens the size")
            << VideoFormat::mp4H264 << VideoResolution::keepOriginal << even420;
        QTest::newRow("2160") << VideoFormat::mkvHEVC << VideoResolution::uhd2160
                              << boundScale(2160) + "," + even420;
        QTest::newRow("720") << VideoFormat::webmVP9 << VideoResolution::hd720
                             << boundScale(720) + "," + even420;
        QTest::newRow("480") << VideoFormat::mp4AV1 << VideoResolution::sd480
                             << boundScale(480) + "," + even420;
        // Adding `format=yuv420p` here would throw away colour detail before the 4:2:2 encoder
        // sees the frames, so the chain ends after scaling.
        QTest::newRow("ProRes keeps its pixel format")
            << VideoFormat::movProRes << VideoResolution::keepOriginal << evenScale;
        QTest::newRow("ProRes bounded") << VideoFormat::movProRes << VideoResolution::fhd1080
                                        << boundScale(1080) + "," + evenScale;
        // The H264 source is copied, and FFmpeg cannot filter a stream it does not decode. The
        // empty string means that no `-vf` is present.
        QTest::newRow("remux ignores the resolution")
            << VideoFormat::remuxMP4 << VideoResolution::sd480 << QString();
    }
    void filterChain()
    {
        QFETCH(VideoFormat, format);
        QFETCH(VideoResolution, resolution);
        QFETCH(QString, filter);
        ConversionSettings settings = video(format);
        settings.videoResolution = resolution;
        QCOMPARE(valueAfter(settings.videoFFmpegArguments(withAac, everyEncoder()), "-vf"), filter);
    }

    void frameRate_data()
    {
        QTest::addColumn<VideoFormat>("format");
        QTest::addColumn<VideoFrameRate>("rate");
        QTest::addColumn<QString>("expected");
        QTest::newRow("keep original")
            << VideoFormat::mp4H264 << VideoFrameRate::keepOriginal << QString();
        QTest::newRow("60") << VideoFormat::mkvH264 << VideoFrameRate::fps60 << "60";
        QTest::newRow("30") << VideoFormat::movProRes << VideoFrameRate::fps30 << "30";
        QTest::newRow("24") << VideoFormat::webmVP9 << VideoFrameRate::fps24 << "24";
        QTest::newRow("15") << VideoFormat::mp4AV1 << VideoFrameRate::fps15 << "15";
        QTest::newRow("remux ignores it")
            << VideoFormat::remuxMP4 << VideoFrameRate::fps30 << QString();
        // The rate is part of the GIF filter string, because it has to be applied before the
        // palette is built. A separate `-r` must not appear.
        QTest::newRow("gif puts it in its filter")
            << VideoFormat::gif << VideoFrameRate::fps30 << QString();
    }
    void frameRate()
    {
        QFETCH(VideoFormat, format);
        QFETCH(VideoFrameRate, rate);
        QFETCH(QString, expected);
        ConversionSettings settings = video(format);
        settings.videoFrameRate = rate;
        const QStringList args = settings.videoFFmpegArguments(withAac, everyEncoder());
        // An empty `expected` stands for no `-r` option at all, which is what `valueAfter` reports
        // for a missing one.
        QCOMPARE(valueAfter(args, "-r"), expected);
        // The rate is an output option of the video, set ahead of its encoder.
        if (!expected.isEmpty())
            QCOMPARE(args.indexOf("-r") + 2, args.indexOf("-c:v"));
    }

    void fastStart_data()
    {
        QTest::addColumn<VideoFormat>("format");
        QTest::addColumn<bool>("fastStart");
        for (VideoFormat format : allCases<VideoFormat>()) {
            // The expectation comes from the container, so a new MP4 or MOV format is held to the
            // rule by itself. The flag moves the index to the front of the file, which lets
            // playback start before the whole file has arrived; MKV, WebM and GIF have no such
            // index to move.
            const QString container = containerExtension(format);
            QTest::newRow(qPrintable(caseName(format)))
                << format << (container == "mp4" || container == "mov");
        }
    }
    void fastStart()
    {
        QFETCH(VideoFormat, format);
        QFETCH(bool, fastStart);
        // Runs with and without audio, because the options just ahead of the flag differ between
        // the two.
        for (const Metadata &metadata : {withAac, withoutAudio}) {
            const QStringList args = video(format).videoFFmpegArguments(metadata, everyEncoder());
            // The flag has to be the very last pair, not merely present; the check below covers
            // presence alone.
            QCOMPARE(args.mid(args.size() - 2) == QStringList({"-movflags", "+faststart"}),
                     fastStart);
            QCOMPARE(args.contains("-movflags"), fastStart);
        }
    }

    void gifRecipe()
    {
        // Quality, audio handling, hardware and capabilities play no part.
        ConversionSettings settings =
            video(VideoFormat::gif, VideoAudioHandling::copyOriginal, VideoQualityTier::best);
        settings.keepMetadata = false;
        settings.proresProfile = ProResProfile::hq;
        const QStringList expected = {
            "-map_metadata",    "-1",    "-map", "0:v:0", "-an", "-sn", "-dn", "-vf",
            gifFilter(15, 640), "-loop", "0"};
        // With no metadata and no explicit choices, the GIF falls back to 15 frames per second and
        // a width of 640.
        QCOMPARE(settings.videoFFmpegArguments(unprobed, everyEncoder()), expected);
        settings.videoQuality = VideoQualityTier::compact;
        settings.useHardwareAcceleration = false;
        // Default capabilities must give the same list, since the recipe names no encoder that
        // would have to be available.
        QCOMPARE(settings.videoFFmpegArguments(unprobed, EncoderCapabilities{}), expected);
    }

    void gifFrameRate_data()
    {
        QTest::addColumn<VideoFrameRate>("choice");
        QTest::addColumn<Metadata>("metadata");
        QTest::addColumn<int>("expected");
        const auto keep = VideoFrameRate::keepOriginal;
        // Makes a clip whose only varying part is the frame rate. `std::nullopt` gives a probed
        // clip with an unknown rate, which is a different case from `unprobed`.
        const auto source = [](std::optional<double> rate) {
            MediaMetadata metadata = probedClip("H264", nullptr);
            metadata.frameRate = rate;
            return Metadata(metadata);
        };
        // An explicit choice wins over the source and over the limits: 60 stays 60 although the
        // source has 12. The limits from 8 to 20 apply to `keepOriginal` alone.
        QTest::newRow("60 is not clamped") << VideoFrameRate::fps60 << source(12) << 60;
        QTest::newRow("30") << VideoFrameRate::fps30 << unprobed << 30;
        QTest::newRow("24") << VideoFrameRate::fps24 << source(5) << 24;
        QTest::newRow("15") << VideoFrameRate::fps15 << source(60) << 15;
        QTest::newRow("unprobed") << keep << unprobed << 15;
        QTest::newRow("rate unknown") << keep << source(std::nullopt) << 15;
        QTest::newRow("12 fps") << keep << source(12) << 12;
        QTest::newRow("12.5 rounds half up") << keep << source(12.5) << 13;
        QTest::newRow("5 fps clamps to 8") << keep << source(5) << 8;
        // 7.4 rounds to 7 and is then raised to the lower limit of 8.
        QTest::newRow("7.4 clamps to 8") << keep << source(7.4) << 8;
        QTest::newRow("19.6 rounds to 20") << keep << source(19.6) << 20;
        QTest::newRow("exactly 20") << keep << source(20.0) << 20;
        // The upper limit is tested on the unrounded rate. 20.4 would round to an acceptable 20,
        // but it is above 20 and so gets the default of 15.
        QTest::newRow("20.4 is above 20") << keep << source(20.4) << 15;
        QTest::newRow("30 fps") << keep << source(30) << 15;
        // Zero is a finite number and is clamped to 8 like other slow rates; it is not treated as
        // unknown.
        QTest::newRow("zero") << keep << source(0) << 8;
        QTest::newRow("not a number")
            << keep << source(std::numeric_limits<double>::quiet_NaN()) << 15;
        QTest::newRow("infinite") << keep << source(std::numeric_limits<double>::infinity()) << 15;
        // Clamping alone would turn minus infinity into 8. Getting 15 shows that rates which are
        // not finite are sorted out first and handled as unknown.
        QTest::newRow("minus infinity")
            << keep << source(-std::numeric_limits<double>::infinity()) << 15;
    }
    void gifFrameRate()
    {
        QFETCH(VideoFrameRate, choice);
        QFETCH(Metadata, metadata);
        QFETCH(int, expected);
        ConversionSettings settings = video(VideoFormat::gif);
        settings.videoFrameRate = choice;
        QCOMPARE(valueAfter(settings.videoFFmpegArguments(metadata, everyEncoder()), "-vf"),
                 gifFilter(expected, 640));
    }

    void gifWidth_data()
    {
        QTest::addColumn<VideoResolution>("resolution");
        QTest::addColumn<int>("width");
        // For a GIF the resolution sets the greatest width, not the shorter side as in
        // `boundScale`. 1080 therefore limits a landscape source to 1080 pixels across, and
        // keeping the original still means 640.
        QTest::newRow("keep original") << VideoResolution::keepOriginal << 640;
        QTest::newRow("2160") << VideoResolution::uhd2160 << 2160;
        QTest::newRow("1080") << VideoResolution::fhd1080 << 1080;
        QTest::newRow("720") << VideoResolution::hd720 << 720;
        QTest::newRow("480") << VideoResolution::sd480 << 480;
    }
    void gifWidth()
    {
        QFETCH(VideoResolution, resolution);
        QFETCH(int, width);
        ConversionSettings settings = video(VideoFormat::gif);
        settings.videoResolution = resolution;
        QCOMPARE(valueAfter(settings.videoFFmpegArguments(withAac, everyEncoder()), "-vf"),
                 gifFilter(15, width)); // a 25 fps source
    }

    void remuxVideo_data()
    {
        QTest::addColumn<Metadata>("metadata");
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<EncoderCapabilities>("capabilities");
        QTest::addColumn<QStringList>("expected");
        const ConversionSettings remux = video(VideoFormat::remuxMP4);
        // Asks for software and the compact tier, to show which of these a remux takes over once
        // it has to encode.
        const ConversionSettings compactSoftware = video(
            VideoFormat::remuxMP4, VideoAudioHandling::aacStereo, VideoQualityTier::compact, false);
        const QStringList copied = {"-c:v", "copy"};
        const QStringList tagged = {"-c:v", "copy", "-tag:v", "hvc1"};
        const QString filter = evenScale + ",format=yuv420p";
        QTest::newRow("unprobed copies") << unprobed << remux << everyEncoder() << copied;
        // Metadata exists here but names no codec. As with no metadata at all, the video is
        // copied, whereas unknown audio in a remux is encoded.
        QTest::newRow("codec unknown copies")
            << Metadata(MediaMetadata{}) << remux << everyEncoder() << copied;
        QTest::newRow("H264") << withAac << remux << everyEncoder() << copied;
        QTest::newRow("MPEG4") << Metadata(probedClip("MPEG4", "AAC")) << remux << everyEncoder()
                               << copied;
        QTest::newRow("AV1") << Metadata(probedClip("AV1", "AAC")) << remux << everyEncoder()
                             << copied;
        QTest::newRow("HEVC is tagged")
            << Metadata(probedClip("HEVC", "AAC")) << remux << everyEncoder() << tagged;
        // The probe may use either name for the codec, and both must lead to the `hvc1` tag even
        // though the stream is copied.
        QTest::newRow("H265 is tagged")
            << Metadata(probedClip("H265", "AAC")) << remux << everyEncoder() << tagged;
        // VP9 is not copied in a remux, so the H.264 recipe takes over together with the filter it
        // needs for even sides and yuv420p.
        QTest::newRow("VP9 on hardware")
            << Metadata(probedClip("VP9", "OPUS")) << remux << everyEncoder()
            << QStringList{"-vf", filter,     "-c:v",    "h264_videotoolbox", "-q:v",
                           "68",  "-pix_fmt", "yuv420p", "-allow_sw",         "1"};
        QTest::newRow("MPEG2 hardware allowed but missing")
            << Metadata(probedClip("MPEG2VIDEO", "MP2")) << remux << softwareEncodersOnly()
            << QStringList{"-vf", filter,    "-c:v",   "libx264",  "-crf",
                           "20",  "-preset", "medium", "-pix_fmt", "yuv420p"};
        // The CRF follows the compact tier with 28, but the preset stays medium. A regular MP4
        // H.264 encode at this tier uses fast.
        QTest::newRow("compact keeps the medium preset")
            << Metadata(probedClip("PRORES", "PCM_S16LE")) << compactSoftware << everyEncoder()
            << QStringList{"-vf", filter,    "-c:v",   "libx264",  "-crf",
                           "28",  "-preset", "medium", "-pix_fmt", "yuv420p"};
    }
    void remuxVideo()
    {
        QFETCH(Metadata, metadata);
        QFETCH(ConversionSettings, settings);
        QFETCH(EncoderCapabilities, capabilities);
        QFETCH(QStringList, expected);
        const QStringList args = settings.videoFFmpegArguments(metadata, capabilities);
        // `-dn` closes the stream selection, so the video options begin right after it. `section`
        // does not fit here, because the first option is `-vf` in some rows and `-c:v` in others.
        const qsizetype afterStreams = args.indexOf("-dn") + 1;
        qsizetype end = afterStreams;
        // Stops at whichever comes first, the audio options or the container flag.
        while (end < args.size() && args.at(end) != "-c:a" && args.at(end) != "-movflags")
            ++end;
        QCOMPARE(args.mid(afterStreams, end - afterStreams), expected);
    }

    void remuxReEncoding()
    {
        ConversionSettings settings = video(VideoFormat::remuxMP4, VideoAudioHandling::copyOriginal,
                                            VideoQualityTier::best, false);
        // The resolution, frame rate and ProRes profile are set to values that would show up in
        // the arguments if a remux used them. None may appear, even though this source has to be
        // encoded.
        settings.videoResolution = VideoResolution::hd720;
        settings.videoFrameRate = VideoFrameRate::fps24;
        settings.proresProfile = ProResProfile::proxy;
        // Best gives the CRF of 17 but not the audio bitrate: VORBIS cannot be copied here, and
        // the replacement stays at the fixed 192k instead of 256k.
        const QStringList expected =
            mappedWithAudio + QStringList{"-vf",       evenScale + ",format=yuv420p",
                                          "-c:v",      "libx264",
                                          "-crf",      "17",
                                          "-preset",   "medium",
                                          "-pix_fmt",  "yuv420p",
                                          "-c:a",      "aac",
                                          "-b:a",      "192k",
                                          "-movflags", "+faststart"};
        QCOMPARE(settings.videoFFmpegArguments(probedClip("VP8", "VORBIS"), everyEncoder()),
                 expected);
    }

    void proResWithAacStereo()
    {
        ConversionSettings settings = video(VideoFormat::movProRes);
        settings.videoResolution = VideoResolution::hd720;
        settings.videoFrameRate = VideoFrameRate::fps30;
        // Covers bounding, frame rate, software ProRes and PCM in one list, with `-r` between the
        // filter and the encoder. No profile is set, so the 2 comes from the default of the
        // settings, and the filter has no `format` step.
        const QStringList expected =
            mappedWithAudio + QStringList{"-vf",        boundScale(720) + "," + evenScale,
                                          "-r",         "30",
                                          "-c:v",       "prores_ks",
                                          "-profile:v", "2",
                                          "-pix_fmt",   "yuv422p10le",
                                          "-c:a",       "pcm_s16le",
                                          "-movflags",  "+faststart"};
        QCOMPARE(settings.videoFFmpegArguments(withAac, softwareEncodersOnly()), expected);
    }
};

PELKO_REGISTER_TEST(VideoArgumentsTest)
#include "tst_videoarguments.moc"
