/*
 * Builds what the audio cards show from the conversion settings and the FFmpeg installation. The
 * constructor registers the codec menu, the pickers and the metadata switch, each bound to one
 * field of ConversionSettings. After that, current() composes a complete Shown, and retakeTexts in
 * the header swaps it in only if it differs from the last one.
 */
#include "AudioCardPresenter.h"

#include "state/AppState.h"

namespace pelko {

AudioCardPresenter::AudioCardPresenter(AppState &state, QObject *parent)
    : SettingsCardPresenter(state, parent)
{
    // The codec menu depends on the installation as well as on the settings, so a new installation
    // must refresh the card too.
    follow(&state.ffmpeg(), &FFmpegSetup::installationChanged);
    offerMenu(
        settingField(&ConversionSettings::audioCodec),
        [&state] {
            return InspectorTexts::audioCodecSections(state.ffmpeg().availableAudioCodecs());
        },
        &label);
    offerPicker(settingField(&ConversionSettings::audioQuality));
    offerPicker(settingField(&ConversionSettings::audioCompression));
    offerPicker(settingField(&ConversionSettings::audioSampleRate));
    offerPicker(settingField(&ConversionSettings::audioChannels));
    offerPicker(settingField(&ConversionSettings::loudness));
    offerSwitch(settingField(&ConversionSettings::keepMetadata));
    refreshNow();
}

QString AudioCardPresenter::resampleNote()
{
    return InspectorTexts::resampleNote();
}

AudioCardPresenter::Shown AudioCardPresenter::current() const
{
    using namespace InspectorTexts;
    // The call needs this->, because the local variable hides the method of the same name.
    const ConversionSettings &settings = this->settings();
    const AudioOptionBlocks blocks = audioOptionBlocks(settings);
    Shown shown;
    shown.shown = settings.mode != ConversionMode::videoToVideo;
    shown.formatBadge = extensionBadge(settings.audioCodec);
    shown.sizeBadge = approxSizePerMinute(settings.audioCodec);
    shown.formatDescription = tagline(settings.audioCodec);
    // The lead block has one value, so the quality and compression blocks are never both shown.
    shown.showsQuality = blocks.lead == AudioLeadBlock::quality;
    shown.qualityDescription = audioQualityDescription(settings.audioQuality);
    shown.showsCompression = blocks.lead == AudioLeadBlock::compression;
    shown.note = audioNote(blocks.lead);
    shown.showsResampleNote = blocks.resampleNote;
    shown.metadataTitle = blocks.metadataTitle;
    shown.coverArtNote = blocks.coverArtNote;
    return shown;
}

} // namespace pelko
