#pragma once

#include "FileIntakeService.h"
#include "engine/ConversionEngine.h"
#include "model/ConversionSettings.h"
#include "platform/DesktopServices.h"
#include "toolchain/FFmpegLocator.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>

#include <memory>
#include <optional>

namespace pelko {

class MediaProbeService;
class PreferenceStore;
class ProbeRun;

// What the application state reaches outside itself. The preference store and the
// probe service must outlive the state; the desktop services may be absent (a headless
// front end has no panels, viewer or appearance).
struct AppStateServices {
    PreferenceStore *preferences = nullptr;
    MediaProbeService *probeService = nullptr;
    FFmpegSearchPaths searchPaths;
    PanelPresenter *panels = nullptr;
    FileViewer *fileViewer = nullptr;
    AppearanceApplier *appearance = nullptr;
    // The user's Downloads folder, the fallback destination; absent when unknown.
    std::optional<QString> downloadsFolder;
    // A front end that shows no queue has no use for the still pictures.
    bool makeThumbnails = true;
};

// The one state object the interface observes: preferences, the queue, the installation,
// intake and the start of a batch. Main thread only.
class AppState : public QObject {
    Q_OBJECT

public:
    static constexpr const char *appearanceKey = "pelko.appearanceMode";
    static constexpr const char *destinationKey = "pelko.destinationMode";
    static constexpr const char *customDestinationKey = "pelko.customDestinationPath";
    static constexpr const char *hardwareKey = "pelko.hardwareAcceleration";

    explicit AppState(AppStateServices services, bool skipInitialProbe = false,
                      QObject *parent = nullptr);

    [[nodiscard]] AppearanceMode appearanceMode() const { return m_appearanceMode; }
    void setAppearanceMode(AppearanceMode mode);
    [[nodiscard]] const std::optional<FFmpegInstallation> &installation() const
    {
        return m_installation;
    }
    [[nodiscard]] bool isProbingFFmpeg() const { return m_isProbingFFmpeg; }
    [[nodiscard]] const QList<MediaFile> &files() const { return m_files; }
    [[nodiscard]] const QHash<QUuid, QImage> &thumbnails() const { return m_thumbnails; }
    [[nodiscard]] bool isProbingFiles() const { return m_isProbingFiles; }
    [[nodiscard]] const ConversionSettings &settings() const { return m_settings; }
    void setSettings(const ConversionSettings &settings);
    [[nodiscard]] DestinationMode destinationMode() const { return m_destinationMode; }
    void setDestinationMode(DestinationMode mode);
    [[nodiscard]] const std::optional<QString> &customDestinationURL() const
    {
        return m_customDestinationURL;
    }
    void setCustomDestinationURL(const std::optional<QString> &folder);
    [[nodiscard]] bool overwriteExisting() const { return m_overwriteExisting; }
    void setOverwriteExisting(bool overwrite);
    [[nodiscard]] const std::optional<QString> &lastRunDestinationURL() const
    {
        return m_lastRunDestinationURL;
    }
    [[nodiscard]] const std::optional<QString> &intakeNotice() const { return m_intakeNotice; }
    [[nodiscard]] ConversionEngine &engine() { return *m_engine; }
    [[nodiscard]] const ConversionEngine &engine() const { return *m_engine; }

    void applyAppearance();
    QCoro::Task<> refreshFFmpegInstallation();
    [[nodiscard]] QList<VideoFormat> availableVideoFormats() const;
    [[nodiscard]] QList<AudioCodec> availableAudioCodecs() const;
    [[nodiscard]] double totalDuration() const;
    [[nodiscard]] QString totalDurationLabel() const;
    [[nodiscard]] QString totalSizeLabel() const;

    // Intake and queue editing.
    // `allowModeSwitch` false keeps the mode even when it accepts none of the files, and
    // reports them as skipped.
    void addFiles(const QStringList &urls, bool allowModeSwitch = true);
    void switchMode(ConversionMode mode);
    // By value: callers may hand in the id of an entry that the removal frees.
    void removeFile(QUuid id);
    void clearFiles();
    // The notice's close button.
    void dismissIntakeNotice() { setIntakeNotice(std::nullopt); }
    // Resolves once the probes and thumbnails of every intake so far have finished.
    QCoro::Task<> waitForProbing();

    // Starting and following a batch.
    void startConversion();
    void launchBatch(std::optional<QString> chosenFolder, FFmpegInstallation installation);
    void retryFailedJobs();
    void revealLastDestinationInFinder();
    void chooseCustomOutputFolder();
    void chooseCustomFFmpegBinary();
    void presentFilePicker();
    void presentFolderPickerForAdd();

    // Pure pieces, public for tests.
    [[nodiscard]] static QList<VideoFormat>
    availableVideoFormats(const std::optional<FFmpegInstallation> &installation);
    [[nodiscard]] static QList<AudioCodec>
    availableAudioCodecs(const std::optional<FFmpegInstallation> &installation);
    [[nodiscard]] static QString durationLabel(double totalSeconds, bool isProbing);
    [[nodiscard]] static QString byteCountLabel(qint64 bytes);
    // One job per file with its output location, before names are made unique.
    [[nodiscard]] static QList<ConversionJob>
    plannedJobs(const QList<MediaFile> &files, const ConversionSettings &settings,
                DestinationMode destinationMode, const std::optional<QString> &chosenFolder);
    // The jobs a batch of these files runs, outputs made unique.
    [[nodiscard]] static QList<ConversionJob> batchJobs(const QList<MediaFile> &files,
                                                        const ConversionSettings &settings,
                                                        DestinationMode destinationMode,
                                                        bool overwriteExisting,
                                                        const std::optional<QString> &chosenFolder);
    [[nodiscard]] static PanelRequest conversionFolderPanel(ConversionMode mode);

Q_SIGNALS:
    void appearanceModeChanged();
    void installationChanged();
    void isProbingFFmpegChanged();
    void filesChanged();
    // One file's probed facts arrived, changed in place; sent instead of filesChanged, so
    // a long queue is not copied and compared for every result.
    void fileUpdated(qsizetype index);
    void thumbnailsChanged();
    void isProbingFilesChanged();
    void settingsChanged();
    void destinationModeChanged();
    void customDestinationURLChanged();
    void overwriteExistingChanged();
    void lastRunDestinationURLChanged();
    void intakeNoticeChanged();
    // Any engine change, forwarded so observers of this object alone stay current.
    void engineChanged();
    // A batch started by launchBatch or retryFailedJobs has ended.
    void batchFinished();

private:
    void restorePreferences();
    void setInstallation(std::optional<FFmpegInstallation> installation);
    void setProbingFFmpeg(bool probing);
    void setFiles(QList<MediaFile> files);
    void setProbingFiles(bool probing);
    void setIntakeNotice(std::optional<QString> notice);
    void setLastRunDestination(std::optional<QString> folder);
    void storePreference(const char *key, const QVariant &value);
    void probeAddedFiles(QList<MediaFile> added);
    QCoro::Task<> runProbe(std::shared_ptr<ProbeRun> run, std::shared_ptr<ProbeRun> previous,
                           QList<MediaFile> added, std::optional<QString> ffprobePath,
                           std::optional<QString> ffmpegPath);
    QCoro::Task<> runBatch(QList<MediaFile> files, ConversionSettings settings,
                           DestinationMode destinationMode, bool overwriteExisting,
                           std::optional<QString> chosenFolder, FFmpegInstallation installation);
    QCoro::Task<> runRetry(ConversionSettings settings, FFmpegInstallation installation);
    void presentPanel(const PanelRequest &request, std::function<void(QStringList)> onAccept);
    [[nodiscard]] qsizetype indexOfFile(const QUuid &id) const;

    AppStateServices m_services;
    bool m_restoring = true;
    AppearanceMode m_appearanceMode = AppearanceMode::system;
    std::optional<FFmpegInstallation> m_installation;
    bool m_isProbingFFmpeg = true;
    QList<MediaFile> m_files;
    QHash<QUuid, QImage> m_thumbnails;
    bool m_isProbingFiles = false;
    ConversionSettings m_settings;
    DestinationMode m_destinationMode = DestinationMode::askEveryTime;
    std::optional<QString> m_customDestinationURL;
    bool m_overwriteExisting = false;
    std::optional<QString> m_lastRunDestinationURL;
    std::optional<QString> m_intakeNotice;
    ConversionEngine *m_engine;
    std::shared_ptr<ProbeRun> m_probeTask;
};

} // namespace pelko
