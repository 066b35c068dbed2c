/*
 * Registers the video settings the cards can edit, then derives everything else the cards display
 * from the settings and the FFmpeg installation. The base class handles the pickers and switches,
 * while current() builds one complete snapshot that retakeTexts compares with the previous one.
 */
#include "VideoCardPresenter.h"

#include "state/AppState.h"

namespace pelko {

VideoCardPresenter::VideoCardPresenter(AppState &state, QObject *parent)
    : SettingsCardPresenter(state, parent)
{
    follow(&state.ffmpeg(), &FFmpegSetup::installationChanged);
    // The picker keeps a reference to the table's field, so that field must outlive the presenter.
    // The sections are asked for at each listing, so the menu follows the installation.
    offerMenu(
        settingField(&ConversionSettings::videoFormat),
        [&state] {
            return InspectorTexts::videoFormatSections(state.ffmpeg().availableVideoFormats());
        },
        &InspectorTexts::videoFormatName);
    offerPicker(settingField(&ConversionSettings::proresProfile));
    offerPicker(settingField(&ConversionSettings::videoQuality));
    offerPicker(settingField(&ConversionSettings::videoResolution));
    offerPicker(settingField(&ConversionSettings::videoFrameRate));
    offerPicker(settingField(&ConversionSettings::tracks));
    // The texts vary with the format, but a text's position is its value's place: the third text
    // writes place 2. Every format's list must therefore keep the setting's order.
    offerPicker(settingField(&ConversionSettings::videoAudioHandling),
                [](const ConversionSettings &settings) {
                    return InspectorTexts::audioHandlingTexts(settings.videoFormat);
                });
    offerPicker(settingField(&ConversionSettings::loudness));
    offerSwitch(settingField(&ConversionSettings::useHardwareAcceleration));
    offerSwitch(settingField(&ConversionSettings::keepMetadata));
    // Comes after the offers, as a listing holds only what is registered by then. The base
    // constructor could not do this, since retakeTexts does not yet reach this class there.
    refreshNow();
}

QString VideoCardPresenter::metadataTitle()
{
    return InspectorTexts::videoMetadataTitle();
}

VideoCardPresenter::Shown VideoCardPresenter::current() const
{
    using namespace InspectorTexts;
    const ConversionSettings &settings = this->settings();
    const std::optional<FFmpegInstallation> &installation = state().ffmpeg().installation();
    const VideoOptionBlocks blocks = videoOptionBlocks(settings.videoFormat, installation);
    const std::optional<HardwareFamily> family = hardwareFamily(settings.videoFormat, installation);
    Shown shown;
    shown.shown = settings.mode == ConversionMode::videoToVideo;
    shown.formatBadge = extensionBadge(settings.videoFormat);
    // The namespace is spelled out here and below where a getter of this class has the same name
    // and would hide the function.
    shown.showsHardwareBadge =
        shown.shown && InspectorTexts::showsHardwareBadge(settings, installation);
    shown.hardwareBadge = family ? InspectorTexts::hardwareBadge(*family) : QString();
    shown.formatDescription = videoFormatDescription(settings.videoFormat);
    shown.note = videoNote(blocks.lead);
    // At most one of these two is true; with a remux or GIF lead both are false and the note takes
    // their place.
    shown.showsProfile = blocks.lead == VideoLeadBlock::profile;
    shown.showsQuality = blocks.lead == VideoLeadBlock::quality;
    shown.qualityDescription = videoQualityDescription(settings.videoQuality);
    shown.showsResolution = blocks.resolutionAndFrameRate;
    shown.showsTracks = blocks.tracksRow;
    shown.audioRowTitle = InspectorTexts::audioRowTitle(blocks.audioRow);
    shown.showsHardwareSwitch = blocks.hardwareSwitch;
    shown.hardwareSwitchSubtitle =
        family ? InspectorTexts::hardwareSwitchSubtitle(*family) : QString();
    return shown;
}

} // namespace pelko
