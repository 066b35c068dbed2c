/*
 * Checks, mostly through data tables, the texts and layout choices that InspectorTexts derives
 * from conversion settings and from the ffmpeg installation found. The helpers at the top build
 * installations with chosen encoders, and the tables feed them in beside the expected titles,
 * notes, menu sections or badges. Qt Test runs a slot once per row of the table built by the slot
 * of the same name ending in _data, and QFETCH reads that row's values by column name. An empty
 * optional stands for no known installation and is a different case from an installation without
 * encoders. The fixtures are built in memory, so these tests share no changing state.
 */
#include "InspectorTexts.h"
#include "SymbolGlyphs.h"
#include "TestRegistry.h"
#include "state/AppState.h"

#include <QTest>

using namespace pelko;
using namespace pelko::InspectorTexts;

namespace {

using Flags = QList<bool EncoderCapabilities::*>;

// Returns the optional itself because the table columns are declared with that type, and Qt Test
// requires each streamed value to have exactly its column's type. An empty flag list still gives a
// present installation, one that offers no listed encoder; only an empty optional means that
// nothing is known.
std::optional<FFmpegInstallation> installationWith(const Flags &flags)
{
    FFmpegInstallation found{.ffmpegPath = QStringLiteral("/usr/bin/ffmpeg"),
                             .ffprobePath = std::nullopt,
                             .version = QStringLiteral("FFmpeg 6.1"),
                             .capabilities = {}};
    // Each entry is a pointer to a bool member, so one loop can switch on any mix of encoders.
    // Members not listed keep the value they got from the empty initializer above.
    for (bool EncoderCapabilities::*flag : flags)
        found.capabilities.*flag = true;
    return found;
}

// What Debian's ffmpeg offers: software encoders only.
std::optional<FFmpegInstallation> debianInstallation()
{
    using C = EncoderCapabilities;
    // With no VideoToolbox flag and no GPU encoder in this list, a hardware switch or badge
    // expected from this installation would be wrong for every format tested here.
    return installationWith({&C::hasLibx264, &C::hasLibx265, &C::hasLibvpxVP9, &C::hasLibSvtAv1,
                             &C::hasProResKS, &C::hasLibMp3Lame, &C::hasLibOpus, &C::hasLibVorbis,
                             &C::hasFlac, &C::hasWavPack, &C::hasWMAv2});
}

// Holds the three VideoToolbox encoders and no software ones, so a hardware answer cannot be
// confused with a software one. Some rows pair it with formats it cannot encode, such as WebM,
// because the option blocks are expected for the given format whether or not the menu would offer
// it.
std::optional<FFmpegInstallation> hardwareInstallation()
{
    using C = EncoderCapabilities;
    return installationWith(
        {&C::hasH264VideoToolbox, &C::hasHEVCVideoToolbox, &C::hasProResVideoToolbox});
}

// Debian's ffmpeg where trials confirmed these GPU encoders.
std::optional<FFmpegInstallation> gpuInstallation(const QList<GpuEncoder> &gpu)
{
    // Starting from the software set keeps the VideoToolbox flags off, so a hardware family
    // reported for this installation can come only from the GPU list. Dereferencing is fine
    // because debianInstallation returns a filled optional on its only path.
    std::optional<FFmpegInstallation> found = debianInstallation();
    found->capabilities.gpuEncoders = gpu;
    return found;
}

// Each constant names one codec on one API. The VA-API entries also carry the render node they
// work on, while the NVENC entry leaves that field empty. Codec and API are separate so that rows
// can offer an H.264 encoder without an HEVC one.
const GpuEncoder h264Vaapi{GpuCodec::h264, GpuApi::vaapi, QStringLiteral("/dev/dri/renderD128")};
const GpuEncoder hevcVaapi{GpuCodec::hevc, GpuApi::vaapi, QStringLiteral("/dev/dri/renderD128")};
const GpuEncoder h264Nvenc{GpuCodec::h264, GpuApi::nvenc, {}};

// Changes the mode alone; everything else stays at the defaults of ConversionSettings, so a test
// has to set each further field its result depends on.
ConversionSettings settingsFor(ConversionMode mode)
{
    ConversionSettings settings;
    settings.mode = mode;
    return settings;
}

} // namespace

using VideoSections = QList<MenuSection<VideoFormat>>;
using AudioSections = QList<MenuSection<AudioCodec>>;

// Several slots have the same name as the function they test. Inside the class the unqualified
// name finds the slot, so those calls must be written with InspectorTexts:: in front. Functions
// without a slot of that name, such as audioNote or showsHardwareBadge, can be called directly
// through the using directive.
class InspectorTextsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void videoOptionBlocks_data()
    {
        // The columns must be declared before the first row, and each row streams its values in
        // this same order: format, installation, expected blocks. The expected value lists the
        // lead block, whether resolution is shown, the audio row and whether the hardware switch
        // is shown.
        QTest::addColumn<VideoFormat>("format");
        QTest::addColumn<std::optional<FFmpegInstallation>>("found");
        QTest::addColumn<VideoOptionBlocks>("blocks");
        using enum VideoFormat;
        using L = VideoLeadBlock;
        using A = VideoAudioRow;
        const auto software = debianInstallation();
        const auto hardware = hardwareInstallation();
        const std::optional<FFmpegInstallation> unknown;
        QTest::newRow("remux: note, no resolution, audio track")
            << remuxMP4 << software << VideoOptionBlocks{L::remuxNote, false, A::audioTrack, false};
        QTest::newRow("remux never offers the hardware switch")
            << remuxMP4 << hardware << VideoOptionBlocks{L::remuxNote, false, A::audioTrack, false};
        // This row gives a fifth value, while the others stop after four and leave that last
        // member at its default. A change to the member order of VideoOptionBlocks therefore has
        // to be checked against both forms.
        QTest::newRow("gif: note, resolution, no audio row")
            << gif << hardware << VideoOptionBlocks{L::gifNote, true, A::none, false, false};
        QTest::newRow("prores: profile, software")
            << movProRes << software << VideoOptionBlocks{L::profile, true, A::audioTrack, false};
        QTest::newRow("prores: profile, VideoToolbox")
            << movProRes << hardware << VideoOptionBlocks{L::profile, true, A::audioTrack, true};
        // Without a known installation the answer is optimistic: the switch appears for ProRes
        // just as it does with the VideoToolbox encoder present. The AV1 row below uses the same
        // unknown installation and still expects no switch, so the optimism covers only formats
        // that can have hardware encoding.
        QTest::newRow("prores: no installation known counts as hardware")
            << movProRes << unknown << VideoOptionBlocks{L::profile, true, A::audioTrack, true};
        QTest::newRow("webm: the Opus audio row")
            << webmVP9 << hardware << VideoOptionBlocks{L::quality, true, A::webmAudio, false};
        QTest::newRow("av1: quality, no switch")
            << mp4AV1 << unknown << VideoOptionBlocks{L::quality, true, A::audioTrack, false};
        QTest::newRow("mp4 h264 with libx264 only")
            << mp4H264 << software << VideoOptionBlocks{L::quality, true, A::audioTrack, false};
        QTest::newRow("mkv h264 with VideoToolbox")
            << mkvH264 << hardware << VideoOptionBlocks{L::quality, true, A::audioTrack, true};
        // The switch depends on the encoder for the format's own codec, not on the presence of
        // some hardware encoder. Here H.264 VideoToolbox is on but HEVC has only libx265, so the
        // switch stays away; the next row turns on the HEVC flag and gets it.
        QTest::newRow("mkv hevc with only the H.264 VideoToolbox")
            << mkvHEVC
            << installationWith(
                   {&EncoderCapabilities::hasH264VideoToolbox, &EncoderCapabilities::hasLibx265})
            << VideoOptionBlocks{L::quality, true, A::audioTrack, false};
        QTest::newRow("mp4 hevc with the HEVC VideoToolbox")
            << mp4HEVC << installationWith({&EncoderCapabilities::hasHEVCVideoToolbox})
            << VideoOptionBlocks{L::quality, true, A::audioTrack, true};
    }
    void videoOptionBlocks()
    {
        QFETCH(VideoFormat, format);
        QFETCH(std::optional<FFmpegInstallation>, found);
        QFETCH(VideoOptionBlocks, blocks);
        // Compares the whole struct at once, so a difference in any member its equality operator
        // covers fails the row.
        QCOMPARE(InspectorTexts::videoOptionBlocks(format, found), blocks);
    }

    void videoRowsAndNotes()
    {
        QCOMPARE(audioRowTitle(VideoAudioRow::audioTrack), "Audio track");
        QCOMPARE(audioRowTitle(VideoAudioRow::webmAudio), "Audio");
        QCOMPARE(audioRowTitle(VideoAudioRow::none), "");
        // WebM has its own wording because its audio is Opus or Vorbis; the other formats tried
        // share one general list, even the remux. Comparing whole lists also fixes the order of
        // the entries, not just their words.
        QCOMPARE(audioHandlingTexts(VideoFormat::webmVP9),
                 QStringList({"Encode Opus", "Copy if Opus/Vorbis", "Mute"}));
        const QStringList general = {"Encode audio cleanly (recommended)",
                                     "Copy original audio track", "Remove audio (Mute)"};
        QCOMPARE(audioHandlingTexts(VideoFormat::mkvHEVC), general);
        QCOMPARE(audioHandlingTexts(VideoFormat::remuxMP4), general);
        // Only the opening words are pinned, so the rest of a note can be reworded without
        // touching this test.
        QVERIFY(videoNote(VideoLeadBlock::remuxNote).startsWith("Copies video frames directly"));
        QVERIFY(videoNote(VideoLeadBlock::gifNote).startsWith("Generates an adaptive 256-color"));
        QCOMPARE(videoNote(VideoLeadBlock::quality), "");
        QCOMPARE(videoNote(VideoLeadBlock::profile), "");
    }

    // The hardware rule: the badge needs the user's wish and the encoder.
    void hardwareBadge_data()
    {
        QTest::addColumn<VideoFormat>("format");
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<std::optional<FFmpegInstallation>>("found");
        QTest::addColumn<bool>("shown");
        using enum VideoFormat;
        const std::optional<FFmpegInstallation> unknown;
        QTest::newRow("h264, wanted, VideoToolbox")
            << mp4H264 << true << hardwareInstallation() << true;
        QTest::newRow("h264, not wanted, VideoToolbox")
            << mp4H264 << false << hardwareInstallation() << false;
        QTest::newRow("h264, wanted, Linux ffmpeg")
            << mp4H264 << true << debianInstallation() << false;
        // An unknown installation counts as having VideoToolbox, so the wish alone decides here.
        // The same wish with Debian's software encoders, one row up, gives no badge.
        QTest::newRow("hevc, wanted, no installation known") << mkvHEVC << true << unknown << true;
        QTest::newRow("prores, wanted, ProRes VideoToolbox only")
            << movProRes << true << installationWith({&EncoderCapabilities::hasProResVideoToolbox})
            << true;
        // ProRes needs the ProRes encoder itself: the H.264 flag does not help it, just as H.264
        // would not help HEVC.
        QTest::newRow("prores, wanted, H.264 VideoToolbox only")
            << movProRes << true << installationWith({&EncoderCapabilities::hasH264VideoToolbox})
            << false;
        // The unknown installation is the most generous input there is, so a false here must come
        // from the format and not from a missing encoder. The GIF and remux rows use it for the
        // same reason.
        QTest::newRow("vp9 never qualifies") << webmVP9 << true << unknown << false;
        QTest::newRow("av1 never qualifies") << mp4AV1 << true << hardwareInstallation() << false;
        QTest::newRow("gif never qualifies") << gif << true << unknown << false;
        QTest::newRow("remux never qualifies") << remuxMP4 << true << unknown << false;
    }
    void hardwareBadge()
    {
        QFETCH(VideoFormat, format);
        QFETCH(bool, wanted);
        QFETCH(std::optional<FFmpegInstallation>, found);
        QFETCH(bool, shown);
        ConversionSettings settings;
        settings.videoFormat = format;
        settings.useHardwareAcceleration = wanted;
        // The badge and the switch are tied in one direction only. For H.264 with VideoToolbox but
        // the wish off, the badge is hidden, so the check below is skipped; demanding that both be
        // equal would break the rule that the switch remains visible.
        QCOMPARE(showsHardwareBadge(settings, found), shown);
        // Turned off, the switch stays so it can be turned on again.
        if (shown)
            QVERIFY(InspectorTexts::videoOptionBlocks(format, found).hardwareSwitch);
    }

    // Which encoder the switch and badge name: the one the recipes would take.
    void hardwareTexts_data()
    {
        // The string literals in the rows can fill QString columns because Qt Test converts a
        // plain character string to QString when it is streamed. The optional column gets no such
        // help and needs a value of its exact type.
        QTest::addColumn<VideoFormat>("format");
        QTest::addColumn<std::optional<FFmpegInstallation>>("found");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("badge");
        using enum VideoFormat;
        // A null QString marks rows that expect no hardware family; it compares equal to the
        // QString() the test uses when hardwareFamily returns nothing.
        const QString none;
        QTest::newRow("h264, VA-API")
            << mp4H264 << gpuInstallation({h264Vaapi}) << "Use the graphics card (VA-API)"
            << "VA-API GPU";
        QTest::newRow("mkv hevc, VA-API") << mkvHEVC << gpuInstallation({h264Vaapi, hevcVaapi})
                                          << "Use the graphics card (VA-API)"
                                          << "VA-API GPU";
        // VA-API comes first in the list, yet NVENC is expected, so the choice follows a fixed
        // preference among APIs and not the order in which encoders were found.
        QTest::newRow("h264, NVENC before VA-API")
            << mkvH264 << gpuInstallation({h264Vaapi, h264Nvenc}) << "Use the graphics card (NVENC)"
            << "NVENC GPU";
        // Both GPU entries are for H.264, so HEVC gets no family even though two APIs are present.
        // The installation still has libx265, which makes this a software case and not a format
        // that cannot be encoded.
        QTest::newRow("hevc, only an H.264 GPU encoder")
            << mp4HEVC << gpuInstallation({h264Vaapi, h264Nvenc}) << none << none;
        QTest::newRow("prores, GPU encoders are no ProRes")
            << movProRes << gpuInstallation({h264Vaapi, hevcVaapi}) << none << none;
        QTest::newRow("vp9, GPU encoders are no VP9")
            << webmVP9 << gpuInstallation({h264Vaapi, hevcVaapi}) << none << none;
        QTest::newRow("h264, VideoToolbox listed")
            << mp4H264 << hardwareInstallation() << "Use Apple VideoToolbox GPU"
            << "VideoToolbox GPU";
        // The assumed hardware also needs a name to show, and with nothing known that name is
        // VideoToolbox.
        QTest::newRow("hevc, no installation known")
            << mp4HEVC << std::optional<FFmpegInstallation>() << "Use Apple VideoToolbox GPU"
            << "VideoToolbox GPU";
    }
    void hardwareTexts()
    {
        QFETCH(VideoFormat, format);
        QFETCH(std::optional<FFmpegInstallation>, found);
        QFETCH(QString, subtitle);
        QFETCH(QString, badge);
        // The family is the single source for both texts. It must be tested before it is
        // dereferenced, because software-only and unsuitable formats return an empty optional.
        const std::optional<HardwareFamily> family = hardwareFamily(format, found);
        QCOMPARE(family ? hardwareSwitchSubtitle(*family) : QString(), subtitle);
        QCOMPARE(family ? InspectorTexts::hardwareBadge(*family) : QString(), badge);
        // The switch and its subtitle must appear together: a switch without a family would have
        // nothing to name, and a family without a switch could not be chosen.
        QCOMPARE(InspectorTexts::videoOptionBlocks(format, found).hardwareSwitch,
                 !subtitle.isEmpty());
        ConversionSettings settings;
        settings.videoFormat = format;
        // The acceleration wish has not been set yet, so rows that expect a badge also rely on it
        // being on by default. Changing that default in ConversionSettings would fail here. The
        // lines after it turn the wish off and expect the badge to vanish for every row.
        QCOMPARE(showsHardwareBadge(settings, found), !badge.isEmpty());
        settings.useHardwareAcceleration = false;
        QVERIFY(!showsHardwareBadge(settings, found));
    }

    void audioOptionBlocks_data()
    {
        QTest::addColumn<ConversionMode>("mode");
        QTest::addColumn<AudioCodec>("codec");
        QTest::addColumn<AudioSampleRate>("rate");
        QTest::addColumn<AudioOptionBlocks>("blocks");
        using enum AudioCodec;
        using L = AudioLeadBlock;
        const auto a2a = ConversionMode::audioToAudio;
        const auto v2a = ConversionMode::videoToAudio;
        const auto keep = AudioSampleRate::keepOriginal;
        // The metadata title depends on the mode, not on the codec: converting audio mentions
        // cover art, while extracting from a video mentions tags only.
        const QString cover = QStringLiteral("Keep metadata & cover art");
        const QString tags = QStringLiteral("Keep metadata tags");
        // Begins with a space because a format label is put in front, as in "WAV does not embed
        // cover art". When converting audio, WAV, Opus, AIFF, WavPack, Vorbis and WMA expect this
        // line, while MP3, AAC, ALAC and FLAC do not. Extraction expects it for none of the codecs
        // tried.
        const QString noCover = QStringLiteral(" does not embed cover art; text tags will be "
                                               "preserved.");
        QTest::newRow("mp3") << a2a << mp3 << keep
                             << AudioOptionBlocks{L::quality, false, cover, {}};
        QTest::newRow("aac") << a2a << aac << keep
                             << AudioOptionBlocks{L::quality, false, cover, {}};
        // ALAC and FLAC are both lossless but get different blocks: FLAC and WavPack have a
        // compression setting to show, ALAC only the note.
        QTest::newRow("alac: the lossless note alone")
            << a2a << alac << keep << AudioOptionBlocks{L::losslessNote, false, cover, {}};
        QTest::newRow("flac: compression")
            << a2a << flac << keep << AudioOptionBlocks{L::compression, false, cover, {}};
        QTest::newRow("wav: the PCM note and no cover art")
            << a2a << wav << keep << AudioOptionBlocks{L::pcmNote, false, cover, "WAV" + noCover};
        // The second member flags resampling. It is true only for Opus with 44.1 kHz chosen, a
        // rate Opus does not encode at. The rows around it change one input at a time: Opus at 48
        // kHz, Opus keeping its rate, and MP3 at 44.1 kHz all expect false.
        QTest::newRow("opus at 44.1 kHz is resampled")
            << a2a << opus << AudioSampleRate::hz44100
            << AudioOptionBlocks{L::quality, true, cover, "OPUS" + noCover};
        QTest::newRow("opus at 48 kHz")
            << a2a << opus << AudioSampleRate::hz48000
            << AudioOptionBlocks{L::quality, false, cover, "OPUS" + noCover};
        QTest::newRow("opus keeping the rate")
            << a2a << opus << keep << AudioOptionBlocks{L::quality, false, cover, "OPUS" + noCover};
        QTest::newRow("mp3 at 44.1 kHz has no resampling note")
            << a2a << mp3 << AudioSampleRate::hz44100
            << AudioOptionBlocks{L::quality, false, cover, {}};
        QTest::newRow("aiff") << a2a << aiff << keep
                              << AudioOptionBlocks{L::pcmNote, false, cover, "AIFF" + noCover};
        // The label in the note is the short format label, so WavPack reads "WV" and Vorbis reads
        // "OGG", not the names of the codecs.
        QTest::newRow("wavpack") << a2a << wavpack << keep
                                 << AudioOptionBlocks{L::compression, false, cover, "WV" + noCover};
        QTest::newRow("vorbis") << a2a << vorbis << keep
                                << AudioOptionBlocks{L::quality, false, cover, "OGG" + noCover};
        QTest::newRow("wma") << a2a << wma << keep
                             << AudioOptionBlocks{L::quality, false, cover, "WMA" + noCover};
        QTest::newRow("extracting wav: tags only, no cover line")
            << v2a << wav << keep << AudioOptionBlocks{L::pcmNote, false, tags, {}};
        // The resampling flag still applies when extracting, although the cover art line is gone;
        // the two rules are independent of each other.
        QTest::newRow("extracting opus at 44.1 kHz")
            << v2a << opus << AudioSampleRate::hz44100
            << AudioOptionBlocks{L::quality, true, tags, {}};
        QTest::newRow("extracting flac")
            << v2a << flac << keep << AudioOptionBlocks{L::compression, false, tags, {}};
    }
    void audioOptionBlocks()
    {
        QFETCH(ConversionMode, mode);
        QFETCH(AudioCodec, codec);
        QFETCH(AudioSampleRate, rate);
        QFETCH(AudioOptionBlocks, blocks);
        // Mode, codec and rate are the inputs the table varies; the quality tier stays at its
        // default.
        ConversionSettings settings = settingsFor(mode);
        settings.audioCodec = codec;
        settings.audioSampleRate = rate;
        QCOMPARE(InspectorTexts::audioOptionBlocks(settings), blocks);
    }

    void audioNotes()
    {
        QVERIFY(audioNote(AudioLeadBlock::compression).startsWith("Lossless codecs preserve"));
        // The two lead blocks share one text. They remain separate values because they lead to
        // different layouts, as the ALAC and FLAC rows above show.
        QCOMPARE(audioNote(AudioLeadBlock::losslessNote), audioNote(AudioLeadBlock::compression));
        QVERIFY(audioNote(AudioLeadBlock::pcmNote).startsWith("Uncompressed 16-bit PCM audio."));
        QCOMPARE(audioNote(AudioLeadBlock::quality), "");
    }

    // The menus list what the installation can encode, every section keeping its header.
    void videoFormatSections_data()
    {
        QTest::addColumn<std::optional<FFmpegInstallation>>("found");
        QTest::addColumn<VideoSections>("sections");
        using enum VideoFormat;
        const QString standard = QStringLiteral("Standard");
        const QString pro = QStringLiteral("Pro & Web");
        const QString fast = QStringLiteral("Fast & GIF");
        // The expected lists fix the order of sections and of the formats inside them. Debian's
        // software encoders cover every format, so the next row expects the same menu as the
        // unknown installation.
        QTest::newRow("no installation known: everything")
            << std::optional<FFmpegInstallation>()
            << VideoSections{{standard, {mp4H264, mp4HEVC, mkvH264, mkvHEVC}},
                             {pro, {movProRes, webmVP9, mp4AV1}},
                             {fast, {gif, remuxMP4}}};
        QTest::newRow("Debian's ffmpeg")
            << debianInstallation()
            << VideoSections{{standard, {mp4H264, mp4HEVC, mkvH264, mkvHEVC}},
                             {pro, {movProRes, webmVP9, mp4AV1}},
                             {fast, {gif, remuxMP4}}};
        // One flag brings in both HEVC containers, because availability goes by codec. The middle
        // section loses all its formats but must still be returned with an empty list, or its
        // header would disappear from the menu.
        QTest::newRow("libx265 only: no H.264, an empty middle section")
            << installationWith({&EncoderCapabilities::hasLibx265})
            << VideoSections{{standard, {mp4HEVC, mkvHEVC}}, {pro, {}}, {fast, {gif, remuxMP4}}};
        QTest::newRow("no encoders: only the two that need none")
            << installationWith({})
            << VideoSections{{standard, {}}, {pro, {}}, {fast, {gif, remuxMP4}}};
        // ProRes is offered on the strength of the VideoToolbox encoder alone, with the software
        // ProRes flag off.
        QTest::newRow("VideoToolbox ProRes and VP9")
            << installationWith({&EncoderCapabilities::hasProResVideoToolbox,
                                 &EncoderCapabilities::hasLibvpxVP9})
            << VideoSections{{standard, {}}, {pro, {movProRes, webmVP9}}, {fast, {gif, remuxMP4}}};
    }
    void videoFormatSections()
    {
        QFETCH(std::optional<FFmpegInstallation>, found);
        QFETCH(VideoSections, sections);
        // Filtering and grouping are tested as one chain: FFmpegSetup decides which formats are
        // available and InspectorTexts sorts them into sections. A failing row can therefore have
        // its cause in either step.
        QCOMPARE(InspectorTexts::videoFormatSections(FFmpegSetup::availableVideoFormats(found)),
                 sections);
    }

    void audioCodecSections_data()
    {
        QTest::addColumn<std::optional<FFmpegInstallation>>("found");
        QTest::addColumn<AudioSections>("sections");
        using enum AudioCodec;
        const QString common = QStringLiteral("Common");
        const QString more = QStringLiteral("More Formats");
        QTest::newRow("no installation known: everything")
            << std::optional<FFmpegInstallation>()
            << AudioSections{{common, {mp3, aac, alac, flac, wav, opus}},
                             {more, {aiff, wavpack, vorbis, wma}}};
        // AAC, ALAC, WAV, AIFF and Vorbis do not wait for a capability flag. Vorbis stays listed
        // although the libvorbis flag is off.
        QTest::newRow("no encoders: the always-available codecs")
            << installationWith({})
            << AudioSections{{common, {aac, alac, wav}}, {more, {aiff, vorbis}}};
        // Newly available codecs take their fixed places instead of being appended: MP3 goes to
        // the front of the Common section and Opus to its end.
        QTest::newRow("lame and opus")
            << installationWith(
                   {&EncoderCapabilities::hasLibMp3Lame, &EncoderCapabilities::hasLibOpus})
            << AudioSections{{common, {mp3, aac, alac, wav, opus}}, {more, {aiff, vorbis}}};
        QTest::newRow("flac, wavpack and wma")
            << installationWith({&EncoderCapabilities::hasFlac, &EncoderCapabilities::hasWavPack,
                                 &EncoderCapabilities::hasWMAv2})
            << AudioSections{{common, {aac, alac, flac, wav}},
                             {more, {aiff, wavpack, vorbis, wma}}};
    }
    void audioCodecSections()
    {
        QFETCH(std::optional<FFmpegInstallation>, found);
        QFETCH(AudioSections, sections);
        QCOMPARE(InspectorTexts::audioCodecSections(FFmpegSetup::availableAudioCodecs(found)),
                 sections);
    }

    void extensionBadges()
    {
        // The entries follow the declaration order of VideoFormat, since caseIndex picks the one
        // to compare. There are nine, one for each format, so a new format needs its entry at the
        // matching position; otherwise the index would run past the list or hit the wrong badge.
        const QStringList video = {".MP4",  ".MP4", ".MOV", ".MKV", ".MKV",
                                   ".WEBM", ".MP4", ".GIF", ".MP4"};
        for (VideoFormat format : allCases<VideoFormat>())
            QCOMPARE(extensionBadge(format), video[caseIndex(format)]);
        // These three codecs have an extension that differs from the codec name, so a badge made
        // by upper-casing the name would fail.
        QCOMPARE(extensionBadge(AudioCodec::alac), ".M4A");
        QCOMPARE(extensionBadge(AudioCodec::wavpack), ".WV");
        QCOMPARE(extensionBadge(AudioCodec::vorbis), ".OGG");
    }

    void summaryText_data()
    {
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<QString>("summary");
        // Leaves the mode at its default, which has to be video to video for these rows to get a
        // video summary; the row for the initial settings confirms that.
        const auto video = [](VideoFormat format, VideoQualityTier quality,
                              VideoResolution resolution) {
            ConversionSettings settings;
            settings.videoFormat = format;
            settings.videoQuality = quality;
            settings.videoResolution = resolution;
            return settings;
        };
        // Gives the unused video fields values that would be noticed: if the audio summary read
        // them by mistake, "GIF" or "720p HD" would turn up in the text.
        const auto audio = [](ConversionMode mode, AudioCodec codec, AudioQualityTier quality,
                              AudioSampleRate rate) {
            ConversionSettings settings = settingsFor(mode);
            settings.audioCodec = codec;
            settings.audioQuality = quality;
            settings.audioSampleRate = rate;
            // The video half plays no part outside video to video.
            settings.videoFormat = VideoFormat::gif;
            settings.videoResolution = VideoResolution::hd720;
            return settings;
        };
        using enum VideoFormat;
        using Q = VideoQualityTier;
        using R = VideoResolution;
        // A part that keeps the original is left out along with its separator, so the default
        // resolution adds nothing after "High".
        QTest::newRow("initial settings") << ConversionSettings{} << "H.264 • High";
        QTest::newRow("hevc, best, 1080p")
            << video(mp4HEVC, Q::best, R::fhd1080) << "HEVC • Best • 1080p Full HD";
        QTest::newRow("mkv hevc, compact, 720p")
            << video(mkvHEVC, Q::compact, R::hd720) << "MKV·265 • Compact • 720p HD";
        QTest::newRow("mkv h264, balanced")
            << video(mkvH264, Q::balanced, R::keepOriginal) << "MKV • Balanced";
        // Best quality is set on purpose although ProRes has no quality part; the summary has to
        // skip it and still show the resolution. The remux row below sets both and expects
        // neither.
        QTest::newRow("prores: no quality")
            << video(movProRes, Q::best, R::uhd2160) << "ProRes • 4K (2160p max)";
        QTest::newRow("gif: no quality") << video(gif, Q::best, R::sd480) << "GIF • 480p SD";
        QTest::newRow("remux: neither quality nor resolution")
            << video(remuxMP4, Q::best, R::sd480) << "REMUX";
        QTest::newRow("vp9") << video(webmVP9, Q::high, R::keepOriginal) << "VP9 • High";
        QTest::newRow("av1") << video(mp4AV1, Q::compact, R::hd720) << "AV1 • Compact • 720p HD";
        using enum AudioCodec;
        using AQ = AudioQualityTier;
        using AR = AudioSampleRate;
        const auto v2a = ConversionMode::videoToAudio;
        const auto a2a = ConversionMode::audioToAudio;
        QTest::newRow("mp3, best") << audio(v2a, mp3, AQ::best, AR::keepOriginal) << "MP3 • Best";
        // The audio tier named small is shown as "Compact", the same word the video tier compact
        // uses.
        QTest::newRow("aac, compact, 48 kHz")
            << audio(a2a, aac, AQ::small, AR::hz48000) << "AAC • Compact • 48 kHz";
        // The rate is shown in whole kilohertz: 44100 Hz becomes 44, and 48000 Hz becomes 48.
        QTest::newRow("opus, good, 44.1 kHz reads 44")
            << audio(a2a, opus, AQ::good, AR::hz44100) << "OPUS • Good • 44 kHz";
        QTest::newRow("flac: no quality")
            << audio(a2a, flac, AQ::small, AR::hz48000) << "FLAC • 48 kHz";
        QTest::newRow("alac") << audio(v2a, alac, AQ::best, AR::keepOriginal) << "ALAC";
        QTest::newRow("wav") << audio(a2a, wav, AQ::best, AR::keepOriginal) << "WAV";
        QTest::newRow("aiff") << audio(a2a, aiff, AQ::best, AR::hz44100) << "AIFF • 44 kHz";
        QTest::newRow("wavpack") << audio(a2a, wavpack, AQ::good, AR::keepOriginal) << "WV";
        QTest::newRow("vorbis") << audio(a2a, vorbis, AQ::good, AR::keepOriginal) << "OGG • Good";
        QTest::newRow("wma") << audio(v2a, wma, AQ::small, AR::keepOriginal) << "WMA • Compact";
    }
    void summaryText()
    {
        QFETCH(ConversionSettings, settings);
        QFETCH(QString, summary);
        QCOMPARE(InspectorTexts::summaryText(settings), summary);
    }

    void footerAction_data()
    {
        QTest::addColumn<ConversionMode>("mode");
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("scanning");
        QTest::addColumn<FooterAction>("action");
        // Builds the expected action for an idle batch, which has no symbol. Titles pass through
        // fromUtf8 because the struct holds a QString.
        const auto convert = [](const char *title, bool enabled) {
            return FooterAction{.cancels = false,
                                .title = QString::fromUtf8(title),
                                .symbol = {},
                                .enabled = enabled};
        };
        // One expected value serves all running rows, since the cancel action does not depend on
        // the mode or on the number of files.
        const FooterAction cancel{.cancels = true,
                                  .title = QStringLiteral("Cancel Conversion"),
                                  .symbol = QStringLiteral("stop.circle.fill"),
                                  .enabled = true};
        using enum ConversionMode;
        // With nothing queued the title drops both count and noun, and extraction reads "Convert"
        // too instead of "Extract". The button is disabled.
        QTest::newRow("empty queue")
            << videoToVideo << 0 << false << false << convert("Convert", false);
        QTest::newRow("empty queue, extracting")
            << videoToAudio << 0 << false << false << convert("Convert", false);
        QTest::newRow("one video")
            << videoToVideo << 1 << false << false << convert("Convert 1 Video", true);
        QTest::newRow("two videos")
            << videoToVideo << 2 << false << false << convert("Convert 2 Videos", true);
        QTest::newRow("one audio track")
            << videoToAudio << 1 << false << false << convert("Extract 1 Audio Track", true);
        QTest::newRow("twelve audio tracks")
            << videoToAudio << 12 << false << false << convert("Extract 12 Audio Tracks", true);
        QTest::newRow("one audio file")
            << audioToAudio << 1 << false << false << convert("Convert 1 Audio File", true);
        QTest::newRow("three audio files")
            << audioToAudio << 3 << false << false << convert("Convert 3 Audio Files", true);
        // Convert waits until the folder being read is in.
        QTest::newRow("folder still being read")
            << videoToVideo << 2 << false << true << convert("Convert 2 Videos", false);
        QTest::newRow("running videos") << videoToVideo << 2 << true << false << cancel;
        QTest::newRow("running extraction") << videoToAudio << 1 << true << false << cancel;
        // A running batch takes precedence over the count: the same zero that disables Convert
        // must leave Cancel enabled, or the user could not stop the batch.
        QTest::newRow("running, queue emptied meanwhile")
            << audioToAudio << 0 << true << false << cancel;
    }
    void footerAction()
    {
        QFETCH(ConversionMode, mode);
        QFETCH(int, files);
        QFETCH(bool, running);
        QFETCH(FooterAction, action);
        QFETCH(bool, scanning);
        // hasInstallation is held at true, so a disabled button in the table can come only from an
        // empty queue or a running scan. The file count is passed both here and directly to
        // footerAction, and the two must agree.
        const AvailableActions actions = AvailableActions::in({.queued = files,
                                                               .intakeRunning = scanning,
                                                               .hasInstallation = true,
                                                               .batchRunning = running});
        QCOMPARE(InspectorTexts::footerAction(mode, files, actions), action);
        // Comparing the struct proves only that the symbol name matches the table; this also
        // requires the name to exist in the glyph set. Convert rows have no symbol and skip it.
        if (!action.symbol.isEmpty())
            QVERIFY(Symbols::contains(action.symbol));
    }

    void destinationTexts()
    {
        // Checks the order of the choices as well as their wording, because the complete list is
        // compared.
        QCOMPARE(itemTexts<DestinationMode>(),
                 QStringList({"Ask when converting", "Same folder as original", "Pinned folder"}));
        QVERIFY(destinationNote(DestinationMode::askEveryTime).startsWith("You will be prompted"));
        QVERIFY(destinationNote(DestinationMode::sameAsSource).endsWith("never overwritten."));
        QCOMPARE(destinationNote(DestinationMode::customFolder), "");
    }

    void folderName_data()
    {
        // The column holds an optional, so the rows must build std::optional<QString> explicitly;
        // a bare literal would be streamed as a plain QString and not match the column type.
        QTest::addColumn<std::optional<QString>>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("absent") << std::optional<QString>() << "Not chosen";
        QTest::newRow("a folder") << std::optional<QString>("/home/ada/Movies/Out") << "Out";
        // Taking whatever follows the last slash would give nothing here, so the trailing slash
        // has to be ignored. The root in the next row has no last component at all and is shown as
        // the slash itself.
        QTest::newRow("a trailing slash")
            << std::optional<QString>("/home/ada/Exports/") << "Exports";
        QTest::newRow("the root") << std::optional<QString>("/") << "/";
    }
    void folderName()
    {
        QFETCH(std::optional<QString>, folder);
        QFETCH(QString, name);
        QCOMPARE(InspectorTexts::folderName(folder), name);
    }
};

// Has to come after the complete class. The moc include that follows is needed because a class
// with Q_OBJECT is defined in a source file instead of a header.
PELKO_REGISTER_TEST(InspectorTextsTest)
#include "tst_inspectortexts.moc"
