#pragma once

#include "InspectorTexts.h"
#include "model/ConversionSettings.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace pelko {

class AppState;

// The settings sidebar's view of the state. Every setting is read from the state's
// settings and written through the AppState at once, so its preference rules hold and no
// control keeps a copy.
class InspectorController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

    Q_PROPERTY(bool videoMode READ videoMode NOTIFY optionsChanged)

    // Menus: a list of {text, header, value}; headers cannot be chosen, and the index is
    // the current choice's position in the list.
    Q_PROPERTY(QVariantList videoFormatMenu READ videoFormatMenu NOTIFY optionsChanged)
    Q_PROPERTY(int videoFormatMenuIndex READ videoFormatMenuIndex WRITE setVideoFormatMenuIndex
                   NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList audioCodecMenu READ audioCodecMenu NOTIFY optionsChanged)
    Q_PROPERTY(int audioCodecMenuIndex READ audioCodecMenuIndex WRITE setAudioCodecMenuIndex NOTIFY
                   optionsChanged)
    Q_PROPERTY(QString formatBadge READ formatBadge NOTIFY optionsChanged)
    Q_PROPERTY(bool showsHardwareBadge READ showsHardwareBadge NOTIFY optionsChanged)
    Q_PROPERTY(QString hardwareBadge READ hardwareBadge NOTIFY optionsChanged)
    Q_PROPERTY(QString sizeBadge READ sizeBadge NOTIFY optionsChanged)
    Q_PROPERTY(QString formatDescription READ formatDescription NOTIFY optionsChanged)

    // The video card's blocks.
    Q_PROPERTY(QString videoNote READ videoNote NOTIFY optionsChanged)
    Q_PROPERTY(bool showsProfile READ showsProfile NOTIFY optionsChanged)
    Q_PROPERTY(bool showsVideoQuality READ showsVideoQuality NOTIFY optionsChanged)
    Q_PROPERTY(QString videoQualityDescription READ videoQualityDescription NOTIFY optionsChanged)
    Q_PROPERTY(bool showsResolution READ showsResolution NOTIFY optionsChanged)
    Q_PROPERTY(QString audioRowTitle READ audioRowTitle NOTIFY optionsChanged)
    Q_PROPERTY(QStringList audioHandlingChoices READ audioHandlingChoices NOTIFY optionsChanged)
    Q_PROPERTY(bool showsTracks READ showsTracks NOTIFY optionsChanged)
    Q_PROPERTY(bool showsHardwareSwitch READ showsHardwareSwitch NOTIFY optionsChanged)
    Q_PROPERTY(QString hardwareSwitchSubtitle READ hardwareSwitchSubtitle NOTIFY optionsChanged)

    // The audio card's blocks.
    Q_PROPERTY(bool showsAudioQuality READ showsAudioQuality NOTIFY optionsChanged)
    Q_PROPERTY(QString audioQualityDescription READ audioQualityDescription NOTIFY optionsChanged)
    Q_PROPERTY(bool showsCompression READ showsCompression NOTIFY optionsChanged)
    Q_PROPERTY(QString audioNote READ audioNote NOTIFY optionsChanged)
    Q_PROPERTY(bool showsResampleNote READ showsResampleNote NOTIFY optionsChanged)
    Q_PROPERTY(QString resampleNote READ resampleNote CONSTANT)
    Q_PROPERTY(QString metadataTitle READ metadataTitle NOTIFY optionsChanged)
    Q_PROPERTY(QString coverArtNote READ coverArtNote NOTIFY optionsChanged)

    // The settings, as positions in their choice lists.
    Q_PROPERTY(int proresProfile READ proresProfile WRITE setProresProfile NOTIFY optionsChanged)
    Q_PROPERTY(int videoQuality READ videoQuality WRITE setVideoQuality NOTIFY optionsChanged)
    Q_PROPERTY(
        int videoResolution READ videoResolution WRITE setVideoResolution NOTIFY optionsChanged)
    Q_PROPERTY(int videoFrameRate READ videoFrameRate WRITE setVideoFrameRate NOTIFY optionsChanged)
    Q_PROPERTY(int videoAudioHandling READ videoAudioHandling WRITE setVideoAudioHandling NOTIFY
                   optionsChanged)
    Q_PROPERTY(bool useHardwareAcceleration READ useHardwareAcceleration WRITE
                   setUseHardwareAcceleration NOTIFY optionsChanged)
    Q_PROPERTY(int audioQuality READ audioQuality WRITE setAudioQuality NOTIFY optionsChanged)
    Q_PROPERTY(
        int audioCompression READ audioCompression WRITE setAudioCompression NOTIFY optionsChanged)
    Q_PROPERTY(
        int audioSampleRate READ audioSampleRate WRITE setAudioSampleRate NOTIFY optionsChanged)
    Q_PROPERTY(int audioChannels READ audioChannels WRITE setAudioChannels NOTIFY optionsChanged)
    Q_PROPERTY(bool keepMetadata READ keepMetadata WRITE setKeepMetadata NOTIFY optionsChanged)
    Q_PROPERTY(int tracks READ tracks WRITE setTracks NOTIFY optionsChanged)
    Q_PROPERTY(int loudness READ loudness WRITE setLoudness NOTIFY optionsChanged)
    Q_PROPERTY(QStringList trackChoices READ trackChoices CONSTANT)
    Q_PROPERTY(QStringList loudnessChoices READ loudnessChoices CONSTANT)
    Q_PROPERTY(QStringList proresProfileChoices READ proresProfileChoices CONSTANT)
    Q_PROPERTY(QStringList videoQualityChoices READ videoQualityChoices CONSTANT)
    Q_PROPERTY(QStringList videoResolutionChoices READ videoResolutionChoices CONSTANT)
    Q_PROPERTY(QStringList videoFrameRateChoices READ videoFrameRateChoices CONSTANT)
    Q_PROPERTY(QStringList audioQualityChoices READ audioQualityChoices CONSTANT)
    Q_PROPERTY(QStringList audioCompressionChoices READ audioCompressionChoices CONSTANT)
    Q_PROPERTY(QStringList audioSampleRateChoices READ audioSampleRateChoices CONSTANT)
    Q_PROPERTY(QStringList audioChannelChoices READ audioChannelChoices CONSTANT)

    // The destination.
    Q_PROPERTY(
        int destinationMode READ destinationMode WRITE setDestinationMode NOTIFY destinationChanged)
    Q_PROPERTY(QStringList destinationChoices READ destinationChoices CONSTANT)
    Q_PROPERTY(QString destinationNote READ destinationNote NOTIFY destinationChanged)
    Q_PROPERTY(bool showsFolderRow READ showsFolderRow NOTIFY destinationChanged)
    Q_PROPERTY(QString folderName READ folderName NOTIFY destinationChanged)
    Q_PROPERTY(QString folderPath READ folderPath NOTIFY destinationChanged)
    // The path for the tooltip, which reads markup: escaped, so it shows as it is.
    Q_PROPERTY(QString folderToolTip READ folderToolTip NOTIFY destinationChanged)

    // The footer.
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY optionsChanged)
    Q_PROPERTY(bool running READ running NOTIFY footerChanged)
    Q_PROPERTY(bool footerCancels READ footerCancels NOTIFY footerChanged)
    Q_PROPERTY(QString footerTitle READ footerTitle NOTIFY footerChanged)
    Q_PROPERTY(QString footerSymbol READ footerSymbol NOTIFY footerChanged)
    Q_PROPERTY(bool footerEnabled READ footerEnabled NOTIFY footerChanged)

public:
    explicit InspectorController(AppState &state, QObject *parent = nullptr);

    [[nodiscard]] bool videoMode() const;
    [[nodiscard]] QVariantList videoFormatMenu() const;
    [[nodiscard]] int videoFormatMenuIndex() const;
    void setVideoFormatMenuIndex(int index);
    [[nodiscard]] QVariantList audioCodecMenu() const;
    [[nodiscard]] int audioCodecMenuIndex() const;
    void setAudioCodecMenuIndex(int index);
    [[nodiscard]] QString formatBadge() const;
    [[nodiscard]] bool showsHardwareBadge() const;
    // Empty when the format has no hardware encoder.
    [[nodiscard]] QString hardwareBadge() const;
    [[nodiscard]] QString sizeBadge() const;
    [[nodiscard]] QString formatDescription() const;

    [[nodiscard]] QString videoNote() const;
    [[nodiscard]] bool showsProfile() const;
    [[nodiscard]] bool showsVideoQuality() const;
    [[nodiscard]] QString videoQualityDescription() const;
    [[nodiscard]] bool showsResolution() const;
    [[nodiscard]] QString audioRowTitle() const;
    [[nodiscard]] QStringList audioHandlingChoices() const;
    [[nodiscard]] bool showsTracks() const;
    [[nodiscard]] bool showsHardwareSwitch() const;
    [[nodiscard]] QString hardwareSwitchSubtitle() const;

    [[nodiscard]] bool showsAudioQuality() const;
    [[nodiscard]] QString audioQualityDescription() const;
    [[nodiscard]] bool showsCompression() const;
    [[nodiscard]] QString audioNote() const;
    [[nodiscard]] bool showsResampleNote() const;
    [[nodiscard]] static QString resampleNote();
    [[nodiscard]] QString metadataTitle() const;
    [[nodiscard]] QString coverArtNote() const;

    [[nodiscard]] int proresProfile() const;
    void setProresProfile(int index);
    [[nodiscard]] int videoQuality() const;
    void setVideoQuality(int index);
    [[nodiscard]] int videoResolution() const;
    void setVideoResolution(int index);
    [[nodiscard]] int videoFrameRate() const;
    void setVideoFrameRate(int index);
    [[nodiscard]] int videoAudioHandling() const;
    void setVideoAudioHandling(int index);
    [[nodiscard]] bool useHardwareAcceleration() const;
    void setUseHardwareAcceleration(bool use);
    [[nodiscard]] int audioQuality() const;
    void setAudioQuality(int index);
    [[nodiscard]] int audioCompression() const;
    void setAudioCompression(int index);
    [[nodiscard]] int audioSampleRate() const;
    void setAudioSampleRate(int index);
    [[nodiscard]] int audioChannels() const;
    void setAudioChannels(int index);
    [[nodiscard]] bool keepMetadata() const;
    void setKeepMetadata(bool keep);
    [[nodiscard]] int tracks() const;
    void setTracks(int index);
    [[nodiscard]] int loudness() const;
    void setLoudness(int index);
    [[nodiscard]] static QStringList trackChoices();
    [[nodiscard]] static QStringList loudnessChoices();
    [[nodiscard]] static QStringList proresProfileChoices();
    [[nodiscard]] static QStringList videoQualityChoices();
    [[nodiscard]] static QStringList videoResolutionChoices();
    [[nodiscard]] static QStringList videoFrameRateChoices();
    [[nodiscard]] static QStringList audioQualityChoices();
    [[nodiscard]] static QStringList audioCompressionChoices();
    [[nodiscard]] static QStringList audioSampleRateChoices();
    [[nodiscard]] static QStringList audioChannelChoices();

    [[nodiscard]] int destinationMode() const;
    void setDestinationMode(int index);
    [[nodiscard]] static QStringList destinationChoices();
    [[nodiscard]] QString destinationNote() const;
    [[nodiscard]] bool showsFolderRow() const;
    [[nodiscard]] QString folderName() const;
    [[nodiscard]] QString folderPath() const;
    [[nodiscard]] QString folderToolTip() const;

    [[nodiscard]] QString summaryText() const;
    [[nodiscard]] bool running() const;
    [[nodiscard]] bool footerCancels() const;
    [[nodiscard]] QString footerTitle() const;
    [[nodiscard]] QString footerSymbol() const;
    [[nodiscard]] bool footerEnabled() const;

    Q_INVOKABLE void startConversion();
    Q_INVOKABLE void cancelConversion();
    Q_INVOKABLE void chooseCustomOutputFolder();

Q_SIGNALS:
    void optionsChanged();
    void destinationChanged();
    void footerChanged();

private:
    template <typename T> void assign(T ConversionSettings::*field, T value);
    template <CatalogEnum E> void assignCase(E ConversionSettings::*field, int index);
    template <CatalogEnum E> [[nodiscard]] int caseOf(E ConversionSettings::*field) const;
    [[nodiscard]] InspectorTexts::FooterAction footer() const;
    [[nodiscard]] InspectorTexts::VideoOptionBlocks videoBlocks() const;

    AppState &m_state;
};

} // namespace pelko
