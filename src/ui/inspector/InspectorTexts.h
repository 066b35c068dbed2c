#pragma once

#include "model/ConversionSettings.h"
#include "state/AvailableActions.h"
#include "toolchain/FFmpegInstallation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The rules of the inspector sidebar: the names of every option, which blocks a format
// or codec shows, the menus' sections and the footer's texts. The views only place them.
namespace pelko::InspectorTexts {

// The items of an option picker, in declaration order.
[[nodiscard]] QString itemText(VideoQualityTier tier);
[[nodiscard]] QString itemText(VideoResolution resolution);
[[nodiscard]] QString itemText(VideoFrameRate rate);
[[nodiscard]] QString itemText(ProResProfile profile);
[[nodiscard]] QString itemText(AudioQualityTier tier);
[[nodiscard]] QString itemText(AudioCompressionTier tier);
[[nodiscard]] QString itemText(AudioSampleRate rate);
[[nodiscard]] QString itemText(AudioChannelMode channels);
[[nodiscard]] QString itemText(DestinationMode mode);
[[nodiscard]] QString itemText(TrackSelection tracks);
[[nodiscard]] QString itemText(LoudnessTarget target);
// WebM names its audio choices after Opus; every other format uses the general texts.
[[nodiscard]] QString itemText(VideoAudioHandling handling, VideoFormat format);

template <CatalogEnum E> [[nodiscard]] QStringList itemTexts()
{
    QStringList texts;
    for (E value : allCases<E>())
        texts.append(itemText(value));
    return texts;
}
[[nodiscard]] QStringList audioHandlingTexts(VideoFormat format);

[[nodiscard]] QString videoFormatName(VideoFormat format);
[[nodiscard]] QString videoFormatDescription(VideoFormat format);
// The summary's short name: "H.264", "MKV·265", "REMUX"…
[[nodiscard]] QString videoFormatShortName(VideoFormat format);
[[nodiscard]] QString videoQualityDescription(VideoQualityTier tier);
[[nodiscard]] QString audioQualityDescription(AudioQualityTier tier);
// A full stop and the upper-cased extension: ".MP4", ".M4A".
[[nodiscard]] QString extensionBadge(VideoFormat format);
[[nodiscard]] QString extensionBadge(AudioCodec codec);

// A menu section: its header and the choices it lists, in declaration order.
template <typename E> struct MenuSection {
    QString title;
    QList<E> items;
    friend bool operator==(const MenuSection &, const MenuSection &) = default;
};
// Every section is listed, even one left empty by what the installation can encode.
[[nodiscard]] QList<MenuSection<VideoFormat>>
videoFormatSections(const QList<VideoFormat> &available);
[[nodiscard]] QList<MenuSection<AudioCodec>> audioCodecSections(const QList<AudioCodec> &available);

// Whose hardware encoder the switch offers for a format.
enum class HardwareFamily { videoToolbox, nvenc, vaapi };
// A VideoToolbox encoder the installation lists (with no installation known its flags
// count as true), else a GPU encoder a trial confirmed, NVENC before VA-API: the same
// choice the recipes make. Formats without either never qualify.
[[nodiscard]] std::optional<HardwareFamily>
hardwareFamily(VideoFormat format, const std::optional<FFmpegInstallation> &installation);
[[nodiscard]] bool hasHardwareEncoder(VideoFormat format,
                                      const std::optional<FFmpegInstallation> &installation);
// The badge: the encoder exists and the user wants it.
[[nodiscard]] bool showsHardwareBadge(const ConversionSettings &settings,
                                      const std::optional<FFmpegInstallation> &installation);
// "VideoToolbox GPU", "NVENC GPU", "VA-API GPU".
[[nodiscard]] QString hardwareBadge(HardwareFamily family);
// The line under "Hardware acceleration": "Use Apple VideoToolbox GPU", "Use the
// graphics card (NVENC)"…
[[nodiscard]] QString hardwareSwitchSubtitle(HardwareFamily family);

// The video card from top to bottom; the metadata switch closes every variant.
enum class VideoLeadBlock { remuxNote, gifNote, profile, quality };
enum class VideoAudioRow { none, audioTrack, webmAudio };
struct VideoOptionBlocks {
    VideoLeadBlock lead = VideoLeadBlock::quality;
    bool resolutionAndFrameRate = true;
    VideoAudioRow audioRow = VideoAudioRow::audioTrack;
    bool hardwareSwitch = false;
    // "Tracks": every format but GIF, which keeps one stream.
    bool tracksRow = true;
    friend bool operator==(const VideoOptionBlocks &, const VideoOptionBlocks &) = default;
};
[[nodiscard]] VideoOptionBlocks
videoOptionBlocks(VideoFormat format, const std::optional<FFmpegInstallation> &installation);
// "Audio track", "Audio", or empty when the format has no audio row.
[[nodiscard]] QString audioRowTitle(VideoAudioRow row);
// The remux or GIF note; empty for the other leads.
[[nodiscard]] QString videoNote(VideoLeadBlock lead);
// The title of the video card's metadata switch.
[[nodiscard]] QString videoMetadataTitle();

// The audio card's first block: a quality row, a compression row followed by the
// lossless note, the lossless note alone, or the PCM note.
enum class AudioLeadBlock { quality, compression, losslessNote, pcmNote };
struct AudioOptionBlocks {
    AudioLeadBlock lead = AudioLeadBlock::quality;
    bool resampleNote = false;
    QString metadataTitle;
    // Empty when the codec embeds cover art or the mode has none to keep.
    QString coverArtNote;
    friend bool operator==(const AudioOptionBlocks &, const AudioOptionBlocks &) = default;
};
[[nodiscard]] AudioOptionBlocks audioOptionBlocks(const ConversionSettings &settings);
// The lossless or PCM note; empty for the other leads.
[[nodiscard]] QString audioNote(AudioLeadBlock lead);
[[nodiscard]] QString resampleNote();

// The line under the destination menu; empty for the pinned folder, which shows its row.
[[nodiscard]] QString destinationNote(DestinationMode mode);
// The pinned folder's last path component, or "Not chosen".
[[nodiscard]] QString folderName(const std::optional<QString> &folder);

[[nodiscard]] QString summaryText(const ConversionSettings &settings);
[[nodiscard]] QString convertButtonTitle(ConversionMode mode, qsizetype fileCount);

// The footer's button: Convert while idle (enabled with a queue), Cancel while running.
struct FooterAction {
    bool cancels = false;
    QString title;
    QString symbol;
    bool enabled = false;
    friend bool operator==(const FooterAction &, const FooterAction &) = default;
};
// Cancel while a batch runs, else Convert, enabled as the state's one rule allows.
[[nodiscard]] FooterAction footerAction(ConversionMode mode, qsizetype fileCount,
                                        const AvailableActions &actions);

} // namespace pelko::InspectorTexts
