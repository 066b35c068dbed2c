#include "InspectorController.h"

#include "InspectorTexts.h"
#include "model/OutsideText.h"
#include "state/AppState.h"

#include <QTextDocument>
#include <QVariantMap>

namespace pelko {

namespace {

template <typename E>
QVariantList menuEntries(const QList<InspectorTexts::MenuSection<E>> &sections, QString (*name)(E))
{
    QVariantList entries;
    for (const InspectorTexts::MenuSection<E> &section : sections) {
        entries.append(QVariantMap{{QStringLiteral("text"), section.title},
                                   {QStringLiteral("header"), true},
                                   {QStringLiteral("value"), -1}});
        for (E item : section.items)
            entries.append(
                QVariantMap{{QStringLiteral("text"), name(item)},
                            {QStringLiteral("header"), false},
                            {QStringLiteral("value"), static_cast<int>(caseIndex(item))}});
    }
    return entries;
}

int indexOfValue(const QVariantList &entries, int value)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QVariantMap entry = entries[i].toMap();
        if (!entry.value(QStringLiteral("header")).toBool() &&
            entry.value(QStringLiteral("value")).toInt() == value)
            return static_cast<int>(i);
    }
    return -1;
}

// The case at a position of its choice list, as QML hands it over.
template <CatalogEnum E> std::optional<E> caseAt(int index)
{
    if (index < 0 || index >= static_cast<int>(caseCount<E>()))
        return std::nullopt;
    return static_cast<E>(index);
}

// The case an entry stands for; none for a header or a position outside the list.
template <CatalogEnum E> std::optional<E> valueAt(const QVariantList &entries, int index)
{
    if (index < 0 || index >= entries.size())
        return std::nullopt;
    const QVariantMap entry = entries[index].toMap();
    if (entry.value(QStringLiteral("header")).toBool())
        return std::nullopt;
    return caseAt<E>(entry.value(QStringLiteral("value")).toInt());
}

QString videoFormatName(VideoFormat format)
{
    return InspectorTexts::videoFormatName(format);
}

QString audioCodecName(AudioCodec codec)
{
    return label(codec);
}

} // namespace

InspectorController::InspectorController(AppState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    connect(&m_state.userSettings(), &UserSettings::settingsChanged, this,
            &InspectorController::optionsChanged);
    connect(&m_state.ffmpeg(), &FFmpegSetup::installationChanged, this,
            &InspectorController::optionsChanged);
    connect(&m_state.userSettings(), &UserSettings::destinationModeChanged, this,
            &InspectorController::destinationChanged);
    connect(&m_state.userSettings(), &UserSettings::customDestinationURLChanged, this,
            &InspectorController::destinationChanged);
    connect(&m_state.userSettings(), &UserSettings::settingsChanged, this,
            &InspectorController::footerChanged);
    connect(&m_state.queue(), &QueueStore::filesChanged, this, &InspectorController::footerChanged);
    connect(&m_state, &AppState::availableActionsChanged, this,
            &InspectorController::footerChanged);
    connect(&m_state.batch().engine(), &ConversionEngine::isRunningChanged, this,
            &InspectorController::footerChanged);
}

template <typename T> void InspectorController::assign(T ConversionSettings::*field, T value)
{
    if (m_state.userSettings().settings().*field == value)
        return;
    ConversionSettings settings = m_state.userSettings().settings();
    settings.*field = value;
    m_state.setSettings(settings);
}

template <CatalogEnum E>
void InspectorController::assignCase(E ConversionSettings::*field, int index)
{
    if (const std::optional<E> value = caseAt<E>(index))
        assign(field, *value);
}

template <CatalogEnum E> int InspectorController::caseOf(E ConversionSettings::*field) const
{
    return static_cast<int>(caseIndex(m_state.userSettings().settings().*field));
}

bool InspectorController::videoMode() const
{
    return m_state.userSettings().settings().mode == ConversionMode::videoToVideo;
}

QVariantList InspectorController::videoFormatMenu() const
{
    return menuEntries(
        InspectorTexts::videoFormatSections(m_state.ffmpeg().availableVideoFormats()),
        &videoFormatName);
}

int InspectorController::videoFormatMenuIndex() const
{
    return indexOfValue(videoFormatMenu(), caseOf(&ConversionSettings::videoFormat));
}

void InspectorController::setVideoFormatMenuIndex(int index)
{
    if (const std::optional<VideoFormat> format = valueAt<VideoFormat>(videoFormatMenu(), index))
        assign(&ConversionSettings::videoFormat, *format);
}

QVariantList InspectorController::audioCodecMenu() const
{
    return menuEntries(InspectorTexts::audioCodecSections(m_state.ffmpeg().availableAudioCodecs()),
                       &audioCodecName);
}

int InspectorController::audioCodecMenuIndex() const
{
    return indexOfValue(audioCodecMenu(), caseOf(&ConversionSettings::audioCodec));
}

void InspectorController::setAudioCodecMenuIndex(int index)
{
    if (const std::optional<AudioCodec> codec = valueAt<AudioCodec>(audioCodecMenu(), index))
        assign(&ConversionSettings::audioCodec, *codec);
}

QString InspectorController::formatBadge() const
{
    const ConversionSettings &settings = m_state.userSettings().settings();
    return videoMode() ? InspectorTexts::extensionBadge(settings.videoFormat)
                       : InspectorTexts::extensionBadge(settings.audioCodec);
}

bool InspectorController::showsHardwareBadge() const
{
    return videoMode() && InspectorTexts::showsHardwareBadge(m_state.userSettings().settings(),
                                                             m_state.ffmpeg().installation());
}

QString InspectorController::hardwareBadge() const
{
    const std::optional<InspectorTexts::HardwareFamily> family = InspectorTexts::hardwareFamily(
        m_state.userSettings().settings().videoFormat, m_state.ffmpeg().installation());
    return family ? InspectorTexts::hardwareBadge(*family) : QString();
}

QString InspectorController::sizeBadge() const
{
    return approxSizePerMinute(m_state.userSettings().settings().audioCodec);
}

QString InspectorController::formatDescription() const
{
    const ConversionSettings &settings = m_state.userSettings().settings();
    return videoMode() ? InspectorTexts::videoFormatDescription(settings.videoFormat)
                       : tagline(settings.audioCodec);
}

InspectorTexts::VideoOptionBlocks InspectorController::videoBlocks() const
{
    return InspectorTexts::videoOptionBlocks(m_state.userSettings().settings().videoFormat,
                                             m_state.ffmpeg().installation());
}

QString InspectorController::videoNote() const
{
    return InspectorTexts::videoNote(videoBlocks().lead);
}

bool InspectorController::showsProfile() const
{
    return videoBlocks().lead == InspectorTexts::VideoLeadBlock::profile;
}

bool InspectorController::showsVideoQuality() const
{
    return videoBlocks().lead == InspectorTexts::VideoLeadBlock::quality;
}

QString InspectorController::videoQualityDescription() const
{
    return InspectorTexts::videoQualityDescription(m_state.userSettings().settings().videoQuality);
}

bool InspectorController::showsResolution() const
{
    return videoBlocks().resolutionAndFrameRate;
}

QString InspectorController::audioRowTitle() const
{
    return InspectorTexts::audioRowTitle(videoBlocks().audioRow);
}

QStringList InspectorController::audioHandlingChoices() const
{
    return InspectorTexts::audioHandlingTexts(m_state.userSettings().settings().videoFormat);
}

bool InspectorController::showsTracks() const
{
    return videoBlocks().tracksRow;
}

bool InspectorController::showsHardwareSwitch() const
{
    return videoBlocks().hardwareSwitch;
}

QString InspectorController::hardwareSwitchSubtitle() const
{
    const std::optional<InspectorTexts::HardwareFamily> family = InspectorTexts::hardwareFamily(
        m_state.userSettings().settings().videoFormat, m_state.ffmpeg().installation());
    return family ? InspectorTexts::hardwareSwitchSubtitle(*family) : QString();
}

bool InspectorController::showsAudioQuality() const
{
    return InspectorTexts::audioOptionBlocks(m_state.userSettings().settings()).lead ==
           InspectorTexts::AudioLeadBlock::quality;
}

QString InspectorController::audioQualityDescription() const
{
    return InspectorTexts::audioQualityDescription(m_state.userSettings().settings().audioQuality);
}

bool InspectorController::showsCompression() const
{
    return InspectorTexts::audioOptionBlocks(m_state.userSettings().settings()).lead ==
           InspectorTexts::AudioLeadBlock::compression;
}

QString InspectorController::audioNote() const
{
    return InspectorTexts::audioNote(
        InspectorTexts::audioOptionBlocks(m_state.userSettings().settings()).lead);
}

bool InspectorController::showsResampleNote() const
{
    return InspectorTexts::audioOptionBlocks(m_state.userSettings().settings()).resampleNote;
}

QString InspectorController::resampleNote()
{
    return InspectorTexts::resampleNote();
}

QString InspectorController::metadataTitle() const
{
    if (videoMode())
        return QStringLiteral("Keep file metadata");
    return InspectorTexts::audioOptionBlocks(m_state.userSettings().settings()).metadataTitle;
}

QString InspectorController::coverArtNote() const
{
    return InspectorTexts::audioOptionBlocks(m_state.userSettings().settings()).coverArtNote;
}

int InspectorController::proresProfile() const
{
    return caseOf(&ConversionSettings::proresProfile);
}

void InspectorController::setProresProfile(int index)
{
    assignCase(&ConversionSettings::proresProfile, index);
}

int InspectorController::videoQuality() const
{
    return caseOf(&ConversionSettings::videoQuality);
}

void InspectorController::setVideoQuality(int index)
{
    assignCase(&ConversionSettings::videoQuality, index);
}

int InspectorController::videoResolution() const
{
    return caseOf(&ConversionSettings::videoResolution);
}

void InspectorController::setVideoResolution(int index)
{
    assignCase(&ConversionSettings::videoResolution, index);
}

int InspectorController::videoFrameRate() const
{
    return caseOf(&ConversionSettings::videoFrameRate);
}

void InspectorController::setVideoFrameRate(int index)
{
    assignCase(&ConversionSettings::videoFrameRate, index);
}

int InspectorController::videoAudioHandling() const
{
    return caseOf(&ConversionSettings::videoAudioHandling);
}

void InspectorController::setVideoAudioHandling(int index)
{
    assignCase(&ConversionSettings::videoAudioHandling, index);
}

bool InspectorController::useHardwareAcceleration() const
{
    return m_state.userSettings().settings().useHardwareAcceleration;
}

void InspectorController::setUseHardwareAcceleration(bool use)
{
    assign(&ConversionSettings::useHardwareAcceleration, use);
}

int InspectorController::audioQuality() const
{
    return caseOf(&ConversionSettings::audioQuality);
}

void InspectorController::setAudioQuality(int index)
{
    assignCase(&ConversionSettings::audioQuality, index);
}

int InspectorController::audioCompression() const
{
    return caseOf(&ConversionSettings::audioCompression);
}

void InspectorController::setAudioCompression(int index)
{
    assignCase(&ConversionSettings::audioCompression, index);
}

int InspectorController::audioSampleRate() const
{
    return caseOf(&ConversionSettings::audioSampleRate);
}

void InspectorController::setAudioSampleRate(int index)
{
    assignCase(&ConversionSettings::audioSampleRate, index);
}

int InspectorController::audioChannels() const
{
    return caseOf(&ConversionSettings::audioChannels);
}

void InspectorController::setAudioChannels(int index)
{
    assignCase(&ConversionSettings::audioChannels, index);
}

bool InspectorController::keepMetadata() const
{
    return m_state.userSettings().settings().keepMetadata;
}

void InspectorController::setKeepMetadata(bool keep)
{
    assign(&ConversionSettings::keepMetadata, keep);
}

int InspectorController::tracks() const
{
    return caseOf(&ConversionSettings::tracks);
}

void InspectorController::setTracks(int index)
{
    assignCase(&ConversionSettings::tracks, index);
}

int InspectorController::loudness() const
{
    return caseOf(&ConversionSettings::loudness);
}

void InspectorController::setLoudness(int index)
{
    assignCase(&ConversionSettings::loudness, index);
}

QStringList InspectorController::trackChoices()
{
    return InspectorTexts::itemTexts<TrackSelection>();
}

QStringList InspectorController::loudnessChoices()
{
    return InspectorTexts::itemTexts<LoudnessTarget>();
}

QStringList InspectorController::proresProfileChoices()
{
    return InspectorTexts::itemTexts<ProResProfile>();
}

QStringList InspectorController::videoQualityChoices()
{
    return InspectorTexts::itemTexts<VideoQualityTier>();
}

QStringList InspectorController::videoResolutionChoices()
{
    return InspectorTexts::itemTexts<VideoResolution>();
}

QStringList InspectorController::videoFrameRateChoices()
{
    return InspectorTexts::itemTexts<VideoFrameRate>();
}

QStringList InspectorController::audioQualityChoices()
{
    return InspectorTexts::itemTexts<AudioQualityTier>();
}

QStringList InspectorController::audioCompressionChoices()
{
    return InspectorTexts::itemTexts<AudioCompressionTier>();
}

QStringList InspectorController::audioSampleRateChoices()
{
    return InspectorTexts::itemTexts<AudioSampleRate>();
}

QStringList InspectorController::audioChannelChoices()
{
    return InspectorTexts::itemTexts<AudioChannelMode>();
}

int InspectorController::destinationMode() const
{
    return static_cast<int>(caseIndex(m_state.userSettings().destinationMode()));
}

void InspectorController::setDestinationMode(int index)
{
    const std::optional<DestinationMode> mode = caseAt<DestinationMode>(index);
    if (mode && *mode != m_state.userSettings().destinationMode())
        m_state.setDestinationMode(*mode);
}

QStringList InspectorController::destinationChoices()
{
    return InspectorTexts::itemTexts<DestinationMode>();
}

QString InspectorController::destinationNote() const
{
    return InspectorTexts::destinationNote(m_state.userSettings().destinationMode());
}

bool InspectorController::showsFolderRow() const
{
    return m_state.userSettings().destinationMode() == DestinationMode::customFolder;
}

QString InspectorController::folderName() const
{
    return InspectorTexts::folderName(m_state.userSettings().customDestinationURL());
}

QString InspectorController::folderPath() const
{
    return m_state.userSettings().customDestinationURL().value_or(QString());
}

QString InspectorController::folderToolTip() const
{
    const QString path = shownOutsideText(folderPath());
    return path.isEmpty() ? path : Qt::convertFromPlainText(path, Qt::WhiteSpaceNoWrap);
}

QString InspectorController::summaryText() const
{
    return InspectorTexts::summaryText(m_state.userSettings().settings());
}

bool InspectorController::running() const
{
    return m_state.batch().engine().isRunning();
}

InspectorTexts::FooterAction InspectorController::footer() const
{
    return InspectorTexts::footerAction(m_state.userSettings().settings().mode,
                                        m_state.queue().files().size(), m_state.availableActions());
}

bool InspectorController::footerCancels() const
{
    return footer().cancels;
}

QString InspectorController::footerTitle() const
{
    return footer().title;
}

QString InspectorController::footerSymbol() const
{
    return footer().symbol;
}

bool InspectorController::footerEnabled() const
{
    return footer().enabled;
}

void InspectorController::startConversion()
{
    m_state.startConversion();
}

void InspectorController::cancelConversion()
{
    m_state.cancelConversion();
}

void InspectorController::chooseCustomOutputFolder()
{
    m_state.chooseCustomOutputFolder();
}

} // namespace pelko
