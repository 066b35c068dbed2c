#include "AppState.h"

#include "FileIntakeService.h"
#include "IntakeNotice.h"
#include "model/EnumCatalog.h"
#include "model/Logging.h"
#include "model/MediaFileTypes.h"

#include <QPointer>

namespace pelko {

AppState::AppState(AppStateServices services, bool skipInitialProbe, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_settings(new UserSettings(*m_services.preferences, m_services.appearance,
                                  m_services.downloadsFolder, this))
    , m_ffmpeg(new FFmpegSetup(*m_services.preferences, m_services.searchPaths, this))
    , m_queue(new QueueStore(m_services.probeService, m_services.makeThumbnails, this))
    , m_batch(new BatchLauncher(this))
{
    connect(m_settings, &UserSettings::appearanceModeChanged, this,
            &AppState::appearanceModeChanged);
    connect(m_settings, &UserSettings::settingsChanged, this, &AppState::settingsChanged);
    connect(m_settings, &UserSettings::destinationModeChanged, this,
            &AppState::destinationModeChanged);
    connect(m_settings, &UserSettings::customDestinationURLChanged, this,
            &AppState::customDestinationURLChanged);
    connect(m_settings, &UserSettings::overwriteExistingChanged, this,
            &AppState::overwriteExistingChanged);
    connect(m_ffmpeg, &FFmpegSetup::installationChanged, this, &AppState::installationChanged);
    connect(m_ffmpeg, &FFmpegSetup::isSearchingChanged, this, &AppState::isProbingFFmpegChanged);
    connect(m_queue, &QueueStore::filesChanged, this, &AppState::filesChanged);
    connect(m_queue, &QueueStore::fileUpdated, this, &AppState::fileUpdated);
    connect(m_queue, &QueueStore::thumbnailsChanged, this, &AppState::thumbnailsChanged);
    connect(m_queue, &QueueStore::isProbingChanged, this, &AppState::isProbingFilesChanged);
    connect(m_batch, &BatchLauncher::lastRunDestinationURLChanged, this,
            &AppState::lastRunDestinationURLChanged);
    connect(m_batch, &BatchLauncher::batchFinished, this, &AppState::batchFinished);
    const ConversionEngine *engine = &m_batch->engine();
    const auto forward = [this] { Q_EMIT engineChanged(); };
    connect(engine, &ConversionEngine::jobsReset, this, forward);
    connect(engine, &ConversionEngine::jobChanged, this, forward);
    connect(engine, &ConversionEngine::isRunningChanged, this, forward);
    connect(engine, &ConversionEngine::currentFileNameChanged, this, forward);
    connect(engine, &ConversionEngine::figuresChanged, this, forward);
    m_settings->applyAppearance();
    if (!skipInitialProbe)
        refreshFFmpegInstallation();
}

void AppState::setIntakeNotice(std::optional<QString> notice)
{
    m_intakeNotice = std::move(notice);
    Q_EMIT intakeNoticeChanged();
}

QCoro::Task<> AppState::refreshFFmpegInstallation()
{
    QPointer<AppState> self(this);
    QCoro::Task<> searching = m_ffmpeg->refresh();
    co_await searching;
    if (!self)
        co_return;
    ConversionSettings settings = this->settings();
    const QList<VideoFormat> formats = availableVideoFormats();
    if (!formats.isEmpty() && !formats.contains(settings.videoFormat)) {
        settings.videoFormat = formats.first();
        setSettings(settings);
    }
    const QList<AudioCodec> codecs = availableAudioCodecs();
    if (!codecs.isEmpty() && !codecs.contains(settings.audioCodec)) {
        settings.audioCodec = codecs.first();
        setSettings(settings);
    }
}

// A finished batch's rows give way as soon as the queue changes.
void AppState::resetFinishedBatch()
{
    if (!engine().jobs().isEmpty())
        m_batch->engine().reset();
}

void AppState::addFiles(const QStringList &urls, bool allowModeSwitch)
{
    if (urls.isEmpty())
        return;
    if (engine().isRunning()) {
        setIntakeNotice(IntakeNotice::conversionRunning);
        return;
    }
    resetFinishedBatch();
    const ConversionMode mode = settings().mode;
    IntakeScanResult scan = FileIntakeService::scan(urls, mode);
    if (!files().isEmpty() || !scan.acceptedFiles.isEmpty() || !allowModeSwitch) {
        setIntakeNotice(IntakeNotice::skippedItems(scan));
    } else {
        // Into an empty queue, files of the other kind switch the mode rather than be
        // skipped.
        std::optional<ConversionMode> switchTo;
        QString notice;
        if (!scan.skippedVideoFiles.isEmpty() && mode == ConversionMode::audioToAudio) {
            switchTo = ConversionMode::videoToVideo;
            notice = IntakeNotice::switchedToVideo;
        } else if (!scan.skippedAudioFiles.isEmpty() && mode != ConversionMode::audioToAudio) {
            switchTo = ConversionMode::audioToAudio;
            notice = IntakeNotice::switchedToAudio;
        }
        if (!switchTo)
            return;
        qCDebug(lcIntake).noquote()
            << "nothing fits" << rawValue(mode) << "mode; switching to" << rawValue(*switchTo);
        ConversionSettings switched = settings();
        switched.mode = *switchTo;
        setSettings(switched);
        scan = FileIntakeService::scan(urls, *switchTo);
        setIntakeNotice(notice);
    }
    const std::optional<FFmpegInstallation> &found = installation();
    m_queue->add(scan.acceptedFiles, found ? found->ffprobePath : std::nullopt,
                 found ? std::optional(found->ffmpegPath) : std::nullopt);
}

void AppState::switchMode(ConversionMode mode)
{
    if (settings().mode == mode || engine().isRunning())
        return;
    resetFinishedBatch();
    ConversionSettings switched = settings();
    switched.mode = mode;
    setSettings(switched);
    const qsizetype dropped = m_queue->removeIf(
        [mode](const MediaFile &file) { return !MediaFileTypes::isAccepted(file.url, mode); });
    setIntakeNotice(dropped > 0 ? std::optional(IntakeNotice::clearedByModeSwitch(dropped, mode))
                                : std::nullopt);
}

void AppState::removeFile(QUuid id)
{
    if (engine().isRunning())
        return;
    m_queue->removeIf([&id](const MediaFile &file) { return file.id == id; });
    resetFinishedBatch();
    if (files().isEmpty())
        setIntakeNotice(std::nullopt);
}

void AppState::clearFiles()
{
    if (engine().isRunning())
        return;
    m_queue->clear();
    setIntakeNotice(std::nullopt);
    m_batch->engine().reset();
}

void AppState::startConversion()
{
    if (!installation() || files().isEmpty() || engine().isRunning())
        return;
    if (destinationMode() != DestinationMode::askEveryTime) {
        launchBatch(customDestinationURL(), *installation());
        return;
    }
    const FFmpegInstallation found = *installation();
    presentPanel(BatchLauncher::conversionFolderPanel(settings().mode),
                 [this, found](const QStringList &chosen) {
                     if (!chosen.isEmpty())
                         launchBatch(chosen.first(), found);
                 });
}

void AppState::launchBatch(std::optional<QString> chosenFolder, FFmpegInstallation installation)
{
    m_batch->launch(files(), settings(), destinationMode(), overwriteExisting(),
                    std::move(chosenFolder), std::move(installation));
}

void AppState::cancelConversion()
{
    m_batch->engine().cancel();
}

void AppState::retryFailedJobs()
{
    if (installation())
        m_batch->retryFailed(settings(), *installation());
}

void AppState::revealLastDestinationInFinder()
{
    if (m_services.fileViewer)
        m_batch->revealLastDestination(*m_services.fileViewer);
}

void AppState::presentPanel(const PanelRequest &request, std::function<void(QStringList)> onAccept)
{
    if (!m_services.panels)
        return;
    qCDebug(lcUi) << "asking through a panel:" << request.message;
    QPointer<AppState> self(this);
    m_services.panels->present(request, appearanceMode(),
                               [self, onAccept = std::move(onAccept)](const QStringList &chosen) {
                                   if (self)
                                       onAccept(chosen);
                               });
}

void AppState::chooseCustomOutputFolder()
{
    presentPanel(
        PanelRequest{.canChooseFiles = false,
                     .canChooseDirectories = true,
                     .canCreateDirectories = true,
                     .allowsMultipleSelection = false,
                     .showsHiddenFiles = false,
                     .prompt = QStringLiteral("Select Folder"),
                     .message = QStringLiteral("Choose a destination folder for converted files")},
        [this](const QStringList &chosen) {
            if (chosen.isEmpty())
                return;
            setCustomDestinationURL(chosen.first());
            setDestinationMode(DestinationMode::customFolder);
        });
}

void AppState::chooseCustomFFmpegBinary()
{
    presentPanel(PanelRequest{.canChooseFiles = true,
                              .canChooseDirectories = false,
                              .canCreateDirectories = false,
                              .allowsMultipleSelection = false,
                              .showsHiddenFiles = true,
                              .prompt = QStringLiteral("Select ffmpeg"),
                              .message = QStringLiteral(
                                  "Locate the ffmpeg executable binary on your computer")},
                 [this](const QStringList &chosen) {
                     if (chosen.isEmpty())
                         return;
                     m_ffmpeg->setCustomBinary(chosen.first());
                     refreshFFmpegInstallation();
                 });
}

void AppState::presentFilePicker()
{
    presentPanel(PanelRequest{.canChooseFiles = true,
                              .canChooseDirectories = true,
                              .canCreateDirectories = false,
                              .allowsMultipleSelection = true,
                              .showsHiddenFiles = false,
                              .prompt = QStringLiteral("Add"),
                              .message = QStringLiteral(
                                  "Choose media files or folders to add to Pelko Converter")},
                 [this](const QStringList &chosen) { addFiles(chosen); });
}

void AppState::presentFolderPickerForAdd()
{
    presentPanel(
        PanelRequest{.canChooseFiles = false,
                     .canChooseDirectories = true,
                     .canCreateDirectories = false,
                     .allowsMultipleSelection = true,
                     .showsHiddenFiles = false,
                     .prompt = QStringLiteral("Add Folder"),
                     .message = QStringLiteral("Choose folders containing audio or video files")},
        [this](const QStringList &chosen) { addFiles(chosen); });
}

} // namespace pelko
