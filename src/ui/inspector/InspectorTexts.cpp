/*
 * Turns enum values and settings into the words, badges, menus and visibility flags of the
 * sidebar's cards. Fixed texts sit in constexpr arrays, one entry per enum case, and are read
 * through lookUp; menus are fixed lists that sections() narrows to what is available.
 * hardwareFamily decides which encoder family a format can use, and both the badge and the
 * hardware switch follow from it. Nothing but constant tables is kept between calls, so presenters
 * can call these functions afresh and compare the results.
 */
#include "InspectorTexts.h"

#include "model/OutsideText.h"

#include <QDir>
#include <QFileInfo>

#include <array>

namespace pelko::InspectorTexts {

namespace {

// The tables are positional: entry n belongs to the enum's case n, so reordering or inserting a
// case means changing each of its tables. Too many texts fail to compile, but too few leave null
// pointers at the end without an error.
template <CatalogEnum E> using Texts = std::array<const char *, caseCount<E>()>;

// Decodes as UTF-8 because several texts hold dashes, dots or minus signs outside ASCII.
template <CatalogEnum E> QString lookUp(const Texts<E> &texts, E value)
{
    return QString::fromUtf8(caseEntry(texts, value));
}

// Keeps the items of each section that are in `available`. Order and grouping come from `all`, so
// the order of `available` has no effect on the menu.
template <typename E>
QList<MenuSection<E>> sections(const QList<MenuSection<E>> &all, const QList<E> &available)
{
    QList<MenuSection<E>> kept;
    for (const MenuSection<E> &section : all) {
        MenuSection<E> filtered{section.title, {}};
        for (E item : section.items) {
            if (available.contains(item))
                filtered.items.append(item);
        }
        // A section is kept even when none of its items is available; it then has its title and an
        // empty list.
        kept.append(filtered);
    }
    return kept;
}

} // namespace

QString itemText(VideoQualityTier tier)
{
    static constexpr Texts<VideoQualityTier> texts = {"Best", "High", "Balanced", "Compact"};
    return lookUp(texts, tier);
}

QString itemText(VideoResolution resolution)
{
    static constexpr Texts<VideoResolution> texts = {"Keep original", "4K (2160p max)",
                                                     "1080p Full HD", "720p HD", "480p SD"};
    return lookUp(texts, resolution);
}

QString itemText(VideoFrameRate rate)
{
    static constexpr Texts<VideoFrameRate> texts = {
        "Keep original", "60 fps", "30 fps", "24 fps (Cinema)", "15 fps (Lightweight / GIF)"};
    return lookUp(texts, rate);
}

QString itemText(ProResProfile profile)
{
    static constexpr Texts<ProResProfile> texts = {"ProRes 422 Proxy", "ProRes 422 LT",
                                                   "ProRes 422 (Standard)", "ProRes 422 HQ"};
    return lookUp(texts, profile);
}

QString itemText(AudioQualityTier tier)
{
    static constexpr Texts<AudioQualityTier> texts = {"Best", "Good", "Compact"};
    return lookUp(texts, tier);
}

QString itemText(AudioCompressionTier tier)
{
    static constexpr Texts<AudioCompressionTier> texts = {
        "Balanced (recommended)", "Fast, larger file", "Smallest, slower to encode"};
    return lookUp(texts, tier);
}

QString itemText(AudioSampleRate rate)
{
    static constexpr Texts<AudioSampleRate> texts = {"Keep original", "48 kHz (Video / Studio)",
                                                     "44.1 kHz (CD)"};
    return lookUp(texts, rate);
}

QString itemText(AudioChannelMode channels)
{
    static constexpr Texts<AudioChannelMode> texts = {"Keep original", "Stereo (2.0)",
                                                      "Mono (1.0)"};
    return lookUp(texts, channels);
}

QString itemText(DestinationMode mode)
{
    static constexpr Texts<DestinationMode> texts = {"Ask when converting",
                                                     "Same folder as original", "Pinned folder"};
    return lookUp(texts, mode);
}

QString itemText(TrackSelection tracks)
{
    static constexpr Texts<TrackSelection> texts = {"Main audio only", "All audio & subtitles"};
    return lookUp(texts, tracks);
}

QString itemText(LoudnessTarget target)
{
    // The escape is the true minus sign, not a hyphen.
    static constexpr Texts<LoudnessTarget> texts = {"Keep original", "Streaming (\u221214 LUFS)",
                                                    "Broadcast (\u221223 LUFS)"};
    return lookUp(texts, target);
}

// Only WebM VP9 has wording of its own. The handling values are the same for all formats, so
// changing the format renames the choices without changing what is stored.
QString itemText(VideoAudioHandling handling, VideoFormat format)
{
    static constexpr Texts<VideoAudioHandling> general = {
        "Encode audio cleanly (recommended)", "Copy original audio track", "Remove audio (Mute)"};
    static constexpr Texts<VideoAudioHandling> webm = {"Encode Opus", "Copy if Opus/Vorbis",
                                                       "Mute"};
    return lookUp(format == VideoFormat::webmVP9 ? webm : general, handling);
}

// Follows the order of allCases, so a handling has the same place in the list for each format and
// only its wording differs.
QStringList audioHandlingTexts(VideoFormat format)
{
    QStringList texts;
    for (VideoAudioHandling handling : allCases<VideoAudioHandling>())
        texts.append(itemText(handling, format));
    return texts;
}

QString videoFormatName(VideoFormat format)
{
    static constexpr Texts<VideoFormat> names = {
        "MP4 (H.264)", "MP4 (HEVC / H.265)", "MOV (Apple ProRes)",
        "MKV (H.264)", "MKV (HEVC / H.265)", "WebM (VP9)",
        "MP4 (AV1)",   "Animated GIF",       "MP4 (Fast Remux)"};
    return lookUp(names, format);
}

QString videoFormatDescription(VideoFormat format)
{
    static constexpr Texts<VideoFormat> descriptions = {
        "Plays everywhere — web, iOS, macOS, Windows, TVs.",
        "Modern H.265 with 40–50% smaller files at sharp 4K/HD quality.",
        "Intra-frame studio format for Final Cut Pro & DaVinci Resolve.",
        "Open Matroska container with reliable H.264 compatibility.",
        "Compact archival Matroska container with HEVC efficiency.",
        "Royalty-free web standard with Opus audio.",
        "Next-gen compression with maximum size savings (CPU intensive).",
        "Sharp palette-optimized looping animation without audio.",
        "Instant container switch to MP4 without re-encoding video.",
    };
    return lookUp(descriptions, format);
}

// The short form that opens the footer's summary, where the full format name would take too much
// room.
QString videoFormatShortName(VideoFormat format)
{
    static constexpr Texts<VideoFormat> names = {"H.264", "HEVC", "ProRes", "MKV",  "MKV·265",
                                                 "VP9",   "AV1",  "GIF",    "REMUX"};
    return lookUp(names, format);
}

QString videoQualityDescription(VideoQualityTier tier)
{
    static constexpr Texts<VideoQualityTier> texts = {
        "Best — near lossless visual fidelity", "High — crisp quality, smart size (recommended)",
        "Balanced — great compression for sharing", "Compact — smallest file size"};
    return lookUp(texts, tier);
}

QString audioQualityDescription(AudioQualityTier tier)
{
    static constexpr Texts<AudioQualityTier> texts = {"Best — transparent quality (recommended)",
                                                      "Good — smaller file, crisp sound",
                                                      "Compact — smallest size, great for voice"};
    return lookUp(texts, tier);
}

// An extension of "mkv", for example, gives the badge ".MKV".
QString extensionBadge(VideoFormat format)
{
    return QLatin1Char('.') + containerExtension(format).toUpper();
}

QString extensionBadge(AudioCodec codec)
{
    return QLatin1Char('.') + fileExtension(codec).toUpper();
}

QList<MenuSection<VideoFormat>> videoFormatSections(const QList<VideoFormat> &available)
{
    using enum VideoFormat;
    // A format that is not listed here never appears in the menu, even when it is available, so a
    // new one must be added to a section. If only mp4AV1 is unavailable, "Pro & Web" keeps
    // movProRes and webmVP9.
    static const QList<MenuSection<VideoFormat>> all = {
        {QStringLiteral("Standard"), {mp4H264, mp4HEVC, mkvH264, mkvHEVC}},
        {QStringLiteral("Pro & Web"), {movProRes, webmVP9, mp4AV1}},
        {QStringLiteral("Fast & GIF"), {gif, remuxMP4}},
    };
    return sections(all, available);
}

QList<MenuSection<AudioCodec>> audioCodecSections(const QList<AudioCodec> &available)
{
    using enum AudioCodec;
    // This is the menu's order, which is separate from the declaration order that
    // audioOptionBlocks relies on for cover art.
    static const QList<MenuSection<AudioCodec>> all = {
        {QStringLiteral("Common"), {mp3, aac, alac, flac, wav, opus}},
        {QStringLiteral("More Formats"), {aiff, wavpack, vorbis, wma}},
    };
    return sections(all, available);
}

// Finds the hardware encoder family for a format, or nothing when it has none. VideoToolbox is
// tried first, then the GPU encoder that the installation reports for the codec.
std::optional<HardwareFamily> hardwareFamily(VideoFormat format,
                                             const std::optional<FFmpegInstallation> &installation)
{
    // Without an installation each capability counts as present. ProRes, for example, then yields
    // videoToolbox, and the hardware switch is shown until an installation says otherwise.
    const auto listed = [&installation](bool EncoderCapabilities::*field) {
        return !installation || installation->capabilities.*field;
    };
    // ProRes is settled here by its own VideoToolbox flag and never falls through to NVENC or
    // VA-API.
    if (format == VideoFormat::movProRes) {
        if (listed(&EncoderCapabilities::hasProResVideoToolbox))
            return HardwareFamily::videoToolbox;
        return std::nullopt;
    }
    // A format without a GPU codec has no hardware family, whatever is installed.
    const std::optional<GpuCodec> codec = gpuCodec(format);
    if (!codec)
        return std::nullopt;
    if (listed(*codec == GpuCodec::h264 ? &EncoderCapabilities::hasH264VideoToolbox
                                        : &EncoderCapabilities::hasHEVCVideoToolbox))
        return HardwareFamily::videoToolbox;
    // The installation is present here: without one, listed() is true and the function has already
    // returned. Keep this order, since the optional is dereferenced unchecked.
    const std::optional<GpuEncoder> gpu = installation->capabilities.gpuEncoder(*codec);
    if (!gpu)
        return std::nullopt;
    // Any API other than NVENC is taken as VA-API, so a further API needs its own case here.
    return gpu->api == GpuApi::nvenc ? HardwareFamily::nvenc : HardwareFamily::vaapi;
}

bool hasHardwareEncoder(VideoFormat format, const std::optional<FFmpegInstallation> &installation)
{
    return hardwareFamily(format, installation).has_value();
}

// The switch has no default, so the compiler can warn when a family is added without a text; the
// return after it covers values outside the enum.
QString hardwareBadge(HardwareFamily family)
{
    switch (family) {
    case HardwareFamily::videoToolbox:
        return QStringLiteral("VideoToolbox GPU");
    case HardwareFamily::nvenc:
        return QStringLiteral("NVENC GPU");
    case HardwareFamily::vaapi:
        return QStringLiteral("VA-API GPU");
    }
    return {};
}

QString hardwareSwitchSubtitle(HardwareFamily family)
{
    switch (family) {
    case HardwareFamily::videoToolbox:
        return QStringLiteral("Use Apple VideoToolbox GPU");
    case HardwareFamily::nvenc:
        return QStringLiteral("Use the graphics card (NVENC)");
    case HardwareFamily::vaapi:
        return QStringLiteral("Use the graphics card (VA-API)");
    }
    return {};
}

// Needs both the setting and an encoder. The setting can stay on while a format without hardware
// support is chosen, and the badge is then hidden.
bool showsHardwareBadge(const ConversionSettings &settings,
                        const std::optional<FFmpegInstallation> &installation)
{
    return settings.useHardwareAcceleration &&
           hasHardwareEncoder(settings.videoFormat, installation);
}

// Starts from the defaults of VideoOptionBlocks and changes only what differs for the format, so a
// format under `default` shows the standard blocks.
VideoOptionBlocks videoOptionBlocks(VideoFormat format,
                                    const std::optional<FFmpegInstallation> &installation)
{
    VideoOptionBlocks blocks;
    blocks.hardwareSwitch = hasHardwareEncoder(format, installation);
    switch (format) {
    // The video is copied as it is, so there is no size or frame rate to choose; the audio and
    // tracks rows stay.
    case VideoFormat::remuxMP4:
        blocks.lead = VideoLeadBlock::remuxNote;
        blocks.resolutionAndFrameRate = false;
        break;
    // A GIF has no sound, so the audio and tracks rows go, while resolution and frame rate still
    // apply.
    case VideoFormat::gif:
        blocks.lead = VideoLeadBlock::gifNote;
        blocks.audioRow = VideoAudioRow::none;
        blocks.tracksRow = false;
        break;
    case VideoFormat::movProRes:
        blocks.lead = VideoLeadBlock::profile;
        break;
    case VideoFormat::webmVP9:
        blocks.audioRow = VideoAudioRow::webmAudio;
        break;
    default:
        break;
    }
    return blocks;
}

QString audioRowTitle(VideoAudioRow row)
{
    switch (row) {
    case VideoAudioRow::audioTrack:
        return QStringLiteral("Audio track");
    case VideoAudioRow::webmAudio:
        return QStringLiteral("Audio");
    case VideoAudioRow::none:
        break;
    }
    return {};
}

// Profile and quality have controls of their own in the lead block and so return an empty note.
QString videoNote(VideoLeadBlock lead)
{
    switch (lead) {
    case VideoLeadBlock::remuxNote:
        return QStringLiteral("Copies video frames directly into MP4 with zero quality loss. "
                              "Incompatible audio tracks are automatically encoded to AAC.");
    case VideoLeadBlock::gifNote:
        return QStringLiteral("Generates an adaptive 256-color palette per clip for crisp "
                              "gradients and smooth looping.");
    case VideoLeadBlock::profile:
    case VideoLeadBlock::quality:
        break;
    }
    return {};
}

QString videoMetadataTitle()
{
    return QStringLiteral("Keep file metadata");
}

// Chooses the audio card's blocks from the codec, and the metadata wording from the mode as well.
AudioOptionBlocks audioOptionBlocks(const ConversionSettings &settings)
{
    using enum AudioCodec;
    const AudioCodec codec = settings.audioCodec;
    AudioOptionBlocks blocks;
    // Lists each codec without a default, so that a new one draws a compiler warning instead of
    // silently taking the default lead block.
    switch (codec) {
    case flac:
    case wavpack:
        blocks.lead = AudioLeadBlock::compression;
        break;
    case alac:
        blocks.lead = AudioLeadBlock::losslessNote;
        break;
    case wav:
    case aiff:
        blocks.lead = AudioLeadBlock::pcmNote;
        break;
    case mp3:
    case aac:
    case opus:
    case vorbis:
    case wma:
        blocks.lead = AudioLeadBlock::quality;
        break;
    }
    // Only Opus at 44.1 kHz gets the note; at 48 kHz or "Keep original" it stays hidden.
    blocks.resampleNote = codec == opus && settings.audioSampleRate == AudioSampleRate::hz44100;
    // Cover art is mentioned only when the source is audio; both other modes get the plain tags
    // title and no cover art note.
    const bool fromAudio = settings.mode == ConversionMode::audioToAudio;
    blocks.metadataTitle = fromAudio ? QStringLiteral("Keep metadata & cover art")
                                     : QStringLiteral("Keep metadata tags");
    // The codecs from WAV on in declaration order carry no cover art.
    if (fromAudio && caseIndex(codec) >= caseIndex(wav))
        blocks.coverArtNote =
            shortBadge(codec) + QStringLiteral(" does not embed cover art; text tags will be "
                                               "preserved.");
    return blocks;
}

// Compression and losslessNote share one text, so FLAC and WavPack show it beside their
// compression picker and ALAC shows it alone.
QString audioNote(AudioLeadBlock lead)
{
    switch (lead) {
    case AudioLeadBlock::compression:
    case AudioLeadBlock::losslessNote:
        return QStringLiteral("Lossless codecs preserve bit-exact audio quality; compression "
                              "only trades encoding speed for smaller file size.");
    case AudioLeadBlock::pcmNote:
        return QStringLiteral(
            "Uncompressed 16-bit PCM audio. Maximum compatibility with zero encoding artifacts.");
    case AudioLeadBlock::quality:
        break;
    }
    return {};
}

QString resampleNote()
{
    return QStringLiteral(
        "Opus operates natively at 48 kHz; 44.1 kHz will be resampled to 48 kHz.");
}

// Positional like the menu texts, so the notes must keep the same order as the names in
// itemText(DestinationMode).
QString destinationNote(DestinationMode mode)
{
    static constexpr Texts<DestinationMode> notes = {
        "You will be prompted to pick an output folder when you click Convert.",
        "Converted files save next to originals. Same-name collisions auto-rename safely so "
        "originals are never overwritten.",
        ""};
    return lookUp(notes, mode);
}

QString folderName(const std::optional<QString> &folder)
{
    if (!folder)
        return QStringLiteral("Not chosen");
    // Cleaning drops a trailing slash, after which fileName() would be empty: "/home/films/"
    // becomes "/home/films" and shows as "films".
    const QString clean = QDir::cleanPath(*folder);
    const QString name = QFileInfo(clean).fileName();
    // The root folder has no last component of its own.
    return shownOutsideText(name.isEmpty() ? clean : name);
}

// Joins the main choices with dots, for example "H.264 • High • 1080p Full HD". Settings left at
// "Keep original" are omitted, and frame rate, channels and loudness do not appear.
QString summaryText(const ConversionSettings &settings)
{
    QStringList parts;
    if (settings.mode == ConversionMode::videoToVideo) {
        using enum VideoFormat;
        const VideoFormat format = settings.videoFormat;
        parts.append(videoFormatShortName(format));
        // These three formats have no quality tier in effect, so naming one would mislead.
        if (format != movProRes && format != gif && format != remuxMP4)
            parts.append(itemText(settings.videoQuality));
        // A remux never scales, so a resolution left over from another format is not shown; its
        // summary is just "REMUX".
        if (format != remuxMP4 && settings.videoResolution != VideoResolution::keepOriginal)
            parts.append(itemText(settings.videoResolution));
    } else {
        using enum AudioCodec;
        const AudioCodec codec = settings.audioCodec;
        parts.append(shortBadge(codec));
        // The lossless and PCM codecs ignore the quality tier. This list must agree with the
        // codecs that audioOptionBlocks does not give the quality block.
        if (codec != alac && codec != flac && codec != wav && codec != aiff && codec != wavpack)
            parts.append(itemText(settings.audioQuality));
        // Uses shorter forms than the picker does, with 44.1 kHz cut to "44 kHz".
        if (settings.audioSampleRate == AudioSampleRate::hz48000)
            parts.append(QStringLiteral("48 kHz"));
        else if (settings.audioSampleRate == AudioSampleRate::hz44100)
            parts.append(QStringLiteral("44 kHz"));
    }
    return parts.join(QStringLiteral(" • "));
}

// Names the work and the count: 0 files give "Convert", 1 gives "Convert 1 Video", and 3 in
// videoToAudio give "Extract 3 Audio Tracks".
QString convertButtonTitle(ConversionMode mode, qsizetype fileCount)
{
    if (fileCount == 0)
        return QStringLiteral("Convert");
    // The plural is a bare "s" added at the end, so each title must end in the noun being counted.
    const QString plural = fileCount == 1 ? QString() : QStringLiteral("s");
    switch (mode) {
    case ConversionMode::videoToVideo:
        return QStringLiteral("Convert %1 Video").arg(fileCount) + plural;
    case ConversionMode::videoToAudio:
        return QStringLiteral("Extract %1 Audio Track").arg(fileCount) + plural;
    case ConversionMode::audioToAudio:
        return QStringLiteral("Convert %1 Audio File").arg(fileCount) + plural;
    }
    return {};
}

// Cancelling takes precedence: while it is available the button is enabled and ignores mode, file
// count and `actions.start`. Otherwise the button keeps its title and is only disabled when a
// start is not possible.
FooterAction footerAction(ConversionMode mode, qsizetype fileCount, const AvailableActions &actions)
{
    if (actions.cancel)
        return {.cancels = true,
                .title = QStringLiteral("Cancel Conversion"),
                .symbol = QStringLiteral("stop.circle.fill"),
                .enabled = true};
    return {.cancels = false,
            .title = convertButtonTitle(mode, fileCount),
            .symbol = {},
            .enabled = actions.start};
}

} // namespace pelko::InspectorTexts
