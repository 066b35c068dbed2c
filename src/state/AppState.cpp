#include "AppState.h"

#include "IntakeNotice.h"
#include "engine/OutputNaming.h"
#include "engine/OutputPlacement.h"
#include "model/MediaFileTypes.h"
#include "platform/PreferenceStore.h"
#include "toolchain/MediaProbeService.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <cmath>

namespace pelko {

// The probing of one intake; later intakes wait for earlier ones.
class ProbeRun : public QObject {
    Q_OBJECT

public:
    bool cancelled = false;
    bool finished = false;

    void finish()
    {
        finished = true;
        Q_EMIT done();
    }

Q_SIGNALS:
    void done();
};

namespace {

QCoro::Task<> waitUntilFinished(std::shared_ptr<ProbeRun> run)
{
    if (run && !run->finished) {
        auto done = qCoro(run.get(), &ProbeRun::done);
        co_await done;
    }
}

template <typename E> std::optional<E> storedCase(const PreferenceStore &store, const char *key)
{
    const std::optional<QVariant> stored = store.value(QLatin1String(key));
    if (!stored || stored->typeId() != QMetaType::QString)
        return std::nullopt;
    return fromRawValue<E>(stored->toString());
}

// Path of the file name without its extension, so that a new one can be appended.
QString withoutExtension(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > slash + 1 ? path.left(dot) : path;
}

} // namespace

AppState::AppState(AppStateServices services, bool skipInitialProbe, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_engine(new ConversionEngine(this))
{
    restorePreferences();
    m_restoring = false;
    const auto forward = [this] { Q_EMIT engineChanged(); };
    connect(m_engine, &ConversionEngine::jobsReset, this, forward);
    connect(m_engine, &ConversionEngine::jobChanged, this, forward);
    connect(m_engine, &ConversionEngine::isRunningChanged, this, forward);
    connect(m_engine, &ConversionEngine::currentFileNameChanged, this, forward);
    connect(m_engine, &ConversionEngine::figuresChanged, this, forward);
    applyAppearance();
    if (!skipInitialProbe)
        refreshFFmpegInstallation();
}

void AppState::restorePreferences()
{
    const PreferenceStore &store = *m_services.preferences;
    const std::optional<AppearanceMode> appearance =
        storedCase<AppearanceMode>(store, appearanceKey);
    setAppearanceMode(appearance.value_or(AppearanceMode::system));
    const std::optional<DestinationMode> destination =
        storedCase<DestinationMode>(store, destinationKey);
    setDestinationMode(destination.value_or(DestinationMode::askEveryTime));

    std::optional<QString> folder;
    const std::optional<QVariant> storedFolder = store.value(QLatin1String(customDestinationKey));
    if (storedFolder && storedFolder->typeId() == QMetaType::QString &&
        !storedFolder->toString().isEmpty() && QFileInfo::exists(storedFolder->toString()))
        folder = storedFolder->toString();
    setCustomDestinationURL(folder ? folder : m_services.downloadsFolder);

    ConversionSettings settings;
    if (const std::optional<QVariant> hardware = store.value(QLatin1String(hardwareKey)))
        settings.useHardwareAcceleration = hardware->toBool();
    setSettings(settings);
}

void AppState::storePreference(const char *key, const QVariant &value)
{
    if (m_restoring)
        return;
    if (value.isValid())
        m_services.preferences->setValue(QLatin1String(key), value);
    else
        m_services.preferences->remove(QLatin1String(key));
}

void AppState::setAppearanceMode(AppearanceMode mode)
{
    m_appearanceMode = mode;
    Q_EMIT appearanceModeChanged();
    storePreference(appearanceKey, rawValue(mode));
    if (!m_restoring)
        applyAppearance();
}

void AppState::setSettings(const ConversionSettings &settings)
{
    m_settings = settings;
    Q_EMIT settingsChanged();
    storePreference(hardwareKey, settings.useHardwareAcceleration);
}

void AppState::setDestinationMode(DestinationMode mode)
{
    m_destinationMode = mode;
    Q_EMIT destinationModeChanged();
    storePreference(destinationKey, rawValue(mode));
}

void AppState::setCustomDestinationURL(const std::optional<QString> &folder)
{
    m_customDestinationURL = folder;
    Q_EMIT customDestinationURLChanged();
    storePreference(customDestinationKey, folder ? QVariant(*folder) : QVariant());
}

void AppState::setOverwriteExisting(bool overwrite)
{
    m_overwriteExisting = overwrite;
    Q_EMIT overwriteExistingChanged();
}

void AppState::setInstallation(std::optional<FFmpegInstallation> installation)
{
    m_installation = std::move(installation);
    Q_EMIT installationChanged();
}

void AppState::setProbingFFmpeg(bool probing)
{
    m_isProbingFFmpeg = probing;
    Q_EMIT isProbingFFmpegChanged();
}

void AppState::setFiles(QList<MediaFile> files)
{
    m_files = std::move(files);
    Q_EMIT filesChanged();
}

void AppState::setProbingFiles(bool probing)
{
    m_isProbingFiles = probing;
    Q_EMIT isProbingFilesChanged();
}

void AppState::setIntakeNotice(std::optional<QString> notice)
{
    m_intakeNotice = std::move(notice);
    Q_EMIT intakeNoticeChanged();
}

void AppState::setLastRunDestination(std::optional<QString> folder)
{
    m_lastRunDestinationURL = std::move(folder);
    Q_EMIT lastRunDestinationURLChanged();
}

void AppState::applyAppearance()
{
    if (m_services.appearance)
        m_services.appearance->apply(m_appearanceMode);
}

QCoro::Task<> AppState::refreshFFmpegInstallation()
{
    QPointer<AppState> self(this);
    setProbingFFmpeg(true);
    const FFmpegLocator locator(m_services.searchPaths);
    QCoro::Task<std::optional<FFmpegInstallation>> locating =
        locator.locate(FFmpegLocator::storedCustomPath(*m_services.preferences));
    std::optional<FFmpegInstallation> found = co_await locating;
    if (!self)
        co_return;
    setInstallation(std::move(found));
    setProbingFFmpeg(false);
    const QList<VideoFormat> formats = availableVideoFormats();
    if (!formats.isEmpty() && !formats.contains(m_settings.videoFormat)) {
        ConversionSettings settings = m_settings;
        settings.videoFormat = formats.first();
        setSettings(settings);
    }
    const QList<AudioCodec> codecs = availableAudioCodecs();
    if (!codecs.isEmpty() && !codecs.contains(m_settings.audioCodec)) {
        ConversionSettings settings = m_settings;
        settings.audioCodec = codecs.first();
        setSettings(settings);
    }
}

QList<VideoFormat> AppState::availableVideoFormats() const
{
    return availableVideoFormats(m_installation);
}

QList<AudioCodec> AppState::availableAudioCodecs() const
{
    return availableAudioCodecs(m_installation);
}

QList<VideoFormat>
AppState::availableVideoFormats(const std::optional<FFmpegInstallation> &installation)
{
    QList<VideoFormat> formats;
    for (VideoFormat format : allCases<VideoFormat>()) {
        bool offered = true;
        if (installation) {
            const EncoderCapabilities &c = installation->capabilities;
            const std::array<bool, caseCount<VideoFormat>()> encodable = {
                c.hasH264VideoToolbox || c.hasLibx264,
                c.hasHEVCVideoToolbox || c.hasLibx265,
                c.hasProResVideoToolbox || c.hasProResKS,
                c.hasH264VideoToolbox || c.hasLibx264,
                c.hasHEVCVideoToolbox || c.hasLibx265,
                c.hasLibvpxVP9,
                c.hasLibSvtAv1,
                true,
                true};
            offered = caseEntry(encodable, format);
        }
        if (offered)
            formats.append(format);
    }
    return formats;
}

QList<AudioCodec>
AppState::availableAudioCodecs(const std::optional<FFmpegInstallation> &installation)
{
    QList<AudioCodec> codecs;
    for (AudioCodec codec : allCases<AudioCodec>()) {
        bool offered = true;
        if (installation) {
            const EncoderCapabilities &c = installation->capabilities;
            const std::array<bool, caseCount<AudioCodec>()> encodable = {
                c.hasLibMp3Lame, true, true,         c.hasFlac, true,
                c.hasLibOpus,    true, c.hasWavPack, true,      c.hasWMAv2};
            offered = caseEntry(encodable, codec);
        }
        if (offered)
            codecs.append(codec);
    }
    return codecs;
}

double AppState::totalDuration() const
{
    double total = 0;
    for (const MediaFile &file : m_files)
        total += file.metadata ? file.metadata->duration : 0;
    return total;
}

QString AppState::totalDurationLabel() const
{
    return durationLabel(totalDuration(), m_isProbingFiles);
}

QString AppState::durationLabel(double totalSeconds, bool isProbing)
{
    // Beyond a century a total is garbage, not a queue; the bound keeps the cast defined.
    constexpr double longest = 100.0 * 365 * 24 * 3600;
    if (totalSeconds > 0 && totalSeconds <= longest) {
        const long long s = std::llround(totalSeconds);
        if (s >= 3600)
            return QStringLiteral("%1h %2m").arg(s / 3600).arg((s % 3600) / 60);
        if (s >= 60)
            return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60);
        return QStringLiteral("%1s").arg(s);
    }
    return isProbing ? QStringLiteral("Scanning\u2026") : QString();
}

QString AppState::totalSizeLabel() const
{
    qint64 total = 0;
    for (const MediaFile &file : m_files)
        total += file.fileSize;
    return byteCountLabel(total);
}

QString AppState::byteCountLabel(qint64 bytes)
{
    // Decimal units as desktop file managers show sizes: whole KB, one decimal for MB,
    // two from GB on, trailing zeros dropped.
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (std::llabs(bytes) < 1000)
        return QStringLiteral("%1 %2").arg(bytes).arg(std::llabs(bytes) == 1 ? "byte" : "bytes");
    static const std::array<std::pair<const char *, int>, 6> units = {
        {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    while (unit + 1 < units.size() &&
           std::abs(std::round(value * std::pow(10, units[unit].second)) /
                    std::pow(10, units[unit].second)) >= 1000) {
        value /= 1000;
        ++unit;
    }
    QString number = QString::number(value, 'f', units[unit].second);
    if (number.contains(u'.')) {
        while (number.endsWith(u'0'))
            number.chop(1);
        if (number.endsWith(u'.'))
            number.chop(1);
    }
    return number + u' ' + QLatin1String(units[unit].first);
}

qsizetype AppState::indexOfFile(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_files.size(); ++i) {
        if (m_files[i].id == id)
            return i;
    }
    return -1;
}

void AppState::addFiles(const QStringList &urls, bool allowModeSwitch)
{
    if (urls.isEmpty())
        return;
    if (m_engine->isRunning()) {
        setIntakeNotice(IntakeNotice::conversionRunning);
        return;
    }
    if (!m_engine->jobs().isEmpty())
        m_engine->reset();
    IntakeScanResult scan = FileIntakeService::scan(urls, m_settings.mode);
    if (!m_files.isEmpty() || !scan.acceptedFiles.isEmpty() || !allowModeSwitch) {
        setIntakeNotice(IntakeNotice::skippedItems(scan));
    } else {
        std::optional<ConversionMode> switchTo;
        QString notice;
        if (!scan.skippedVideoFiles.isEmpty() && m_settings.mode == ConversionMode::audioToAudio) {
            switchTo = ConversionMode::videoToVideo;
            notice = IntakeNotice::switchedToVideo;
        } else if (!scan.skippedAudioFiles.isEmpty() &&
                   m_settings.mode != ConversionMode::audioToAudio) {
            switchTo = ConversionMode::audioToAudio;
            notice = IntakeNotice::switchedToAudio;
        }
        if (!switchTo || !allowModeSwitch)
            return;
        ConversionSettings settings = m_settings;
        settings.mode = *switchTo;
        setSettings(settings);
        scan = FileIntakeService::scan(urls, *switchTo);
        setIntakeNotice(notice);
    }

    QSet<QString> seen;
    for (const MediaFile &file : m_files)
        seen.insert(file.url);
    QList<MediaFile> added;
    for (const MediaFile &file : std::as_const(scan.acceptedFiles)) {
        if (seen.contains(file.url))
            continue;
        seen.insert(file.url);
        added.append(file);
    }
    if (added.isEmpty())
        return;
    setFiles(m_files + added);
    probeAddedFiles(added);
}

void AppState::switchMode(ConversionMode mode)
{
    if (m_settings.mode == mode || m_engine->isRunning())
        return;
    if (!m_engine->jobs().isEmpty())
        m_engine->reset();
    const qsizetype before = m_files.size();
    ConversionSettings settings = m_settings;
    settings.mode = mode;
    setSettings(settings);
    QList<MediaFile> kept;
    bool thumbnailsDropped = false;
    for (const MediaFile &file : std::as_const(m_files)) {
        if (MediaFileTypes::isAccepted(file.url, mode))
            kept.append(file);
        else
            thumbnailsDropped |= m_thumbnails.remove(file.id) > 0;
    }
    if (kept.size() < before) {
        if (thumbnailsDropped)
            Q_EMIT thumbnailsChanged();
        setFiles(kept);
        setIntakeNotice(IntakeNotice::clearedByModeSwitch(before - kept.size(), mode));
    } else {
        setIntakeNotice(std::nullopt);
    }
}

void AppState::removeFile(QUuid id)
{
    if (m_engine->isRunning())
        return;
    QList<MediaFile> kept = m_files;
    kept.removeIf([&id](const MediaFile &file) { return file.id == id; });
    if (kept.size() != m_files.size())
        setFiles(kept);
    if (m_thumbnails.remove(id) > 0)
        Q_EMIT thumbnailsChanged();
    if (!m_engine->jobs().isEmpty())
        m_engine->reset();
    if (m_files.isEmpty())
        setIntakeNotice(std::nullopt);
}

void AppState::clearFiles()
{
    if (m_engine->isRunning())
        return;
    if (m_probeTask)
        m_probeTask->cancelled = true;
    setFiles({});
    m_thumbnails.clear();
    Q_EMIT thumbnailsChanged();
    setProbingFiles(false);
    setIntakeNotice(std::nullopt);
    m_engine->reset();
    QPointer<MediaProbeService> service(m_services.probeService);
    QMetaObject::invokeMethod(
        this,
        [service] {
            if (service)
                service->clearThumbnailCache();
        },
        Qt::QueuedConnection);
}

void AppState::probeAddedFiles(QList<MediaFile> added)
{
    const std::optional<QString> ffprobePath =
        m_installation ? m_installation->ffprobePath : std::nullopt;
    const std::optional<QString> ffmpegPath =
        m_installation ? std::optional(m_installation->ffmpegPath) : std::nullopt;
    setProbingFiles(true);
    std::shared_ptr<ProbeRun> previous = m_probeTask;
    m_probeTask = std::make_shared<ProbeRun>();
    runProbe(m_probeTask, previous, std::move(added), ffprobePath, ffmpegPath);
}

QCoro::Task<> AppState::runProbe(std::shared_ptr<ProbeRun> run, std::shared_ptr<ProbeRun> previous,
                                 QList<MediaFile> added, std::optional<QString> ffprobePath,
                                 std::optional<QString> ffmpegPath)
{
    QPointer<AppState> self(this);
    QPointer<MediaProbeService> service(m_services.probeService);
    QCoro::Task<> waitingForPrevious = waitUntilFinished(previous);
    co_await waitingForPrevious;
    if (!self || !service || run->cancelled) {
        run->finish();
        co_return;
    }
    QCoro::Task<> probing = service->probeFiles(
        added, ffprobePath, [self](const QUuid &id, const MediaMetadata &metadata) {
            if (!self)
                return;
            const qsizetype index = self->indexOfFile(id);
            if (index < 0)
                return;
            self->m_files[index].metadata = metadata;
            Q_EMIT self->fileUpdated(index);
        });
    co_await probing;
    for (const MediaFile &addedFile : std::as_const(added)) {
        if (!self || !service || run->cancelled) {
            run->finish();
            co_return;
        }
        if (!self->m_services.makeThumbnails)
            break;
        if (addedFile.kind != MediaKind::video)
            continue;
        const qsizetype index = self->indexOfFile(addedFile.id);
        if (index < 0)
            continue;
        QCoro::Task<std::optional<QImage>> rendering =
            service->thumbnail(self->m_files[index], ffmpegPath);
        const std::optional<QImage> image = co_await rendering;
        if (self && image) {
            self->m_thumbnails.insert(addedFile.id, *image);
            Q_EMIT self->thumbnailsChanged();
        }
    }
    if (self)
        self->setProbingFiles(false);
    run->finish();
}

QCoro::Task<> AppState::waitForProbing()
{
    std::shared_ptr<ProbeRun> newest = m_probeTask;
    QCoro::Task<> waiting = waitUntilFinished(newest);
    co_await waiting;
}

PanelRequest AppState::conversionFolderPanel(ConversionMode mode)
{
    return PanelRequest{
        .canChooseFiles = false,
        .canChooseDirectories = true,
        .canCreateDirectories = true,
        .allowsMultipleSelection = false,
        .showsHiddenFiles = false,
        .prompt = QStringLiteral("Convert Here"),
        .message = QStringLiteral("Choose a folder to save your converted ") +
                   (mode == ConversionMode::videoToVideo ? QStringLiteral("videos")
                                                         : QStringLiteral("audio files")),
    };
}

void AppState::startConversion()
{
    if (!m_installation || m_files.isEmpty() || m_engine->isRunning())
        return;
    if (m_destinationMode != DestinationMode::askEveryTime) {
        launchBatch(m_customDestinationURL, *m_installation);
        return;
    }
    const FFmpegInstallation installation = *m_installation;
    presentPanel(conversionFolderPanel(m_settings.mode),
                 [this, installation](const QStringList &chosen) {
                     if (!chosen.isEmpty())
                         launchBatch(chosen.first(), installation);
                 });
}

QList<ConversionJob> AppState::plannedJobs(const QList<MediaFile> &files,
                                           const ConversionSettings &settings,
                                           DestinationMode destinationMode,
                                           const std::optional<QString> &chosenFolder)
{
    const QString extension = QLatin1Char('.') + settings.targetFileExtension();
    QList<ConversionJob> jobs;
    for (const MediaFile &file : files) {
        ConversionJob job;
        job.file = file;
        const QString sourceFolder = QFileInfo(file.url).path();
        if (destinationMode == DestinationMode::sameAsSource) {
            job.outputURL = withoutExtension(file.url) + extension;
        } else {
            const QString base = chosenFolder.value_or(sourceFolder);
            job.outputURL =
                QDir::cleanPath(base + QLatin1Char('/') + withoutExtension(file.relativePath)) +
                extension;
        }
        jobs.append(job);
    }
    return jobs;
}

QList<ConversionJob> AppState::batchJobs(const QList<MediaFile> &files,
                                         const ConversionSettings &settings,
                                         DestinationMode destinationMode, bool overwriteExisting,
                                         const std::optional<QString> &chosenFolder)
{
    return deduplicated(plannedJobs(files, settings, destinationMode, chosenFolder),
                        overwriteExisting);
}

void AppState::launchBatch(std::optional<QString> chosenFolder, FFmpegInstallation installation)
{
    if (m_destinationMode == DestinationMode::sameAsSource)
        setLastRunDestination(m_files.isEmpty()
                                  ? std::nullopt
                                  : std::optional(QFileInfo(m_files.first().url).path()));
    else
        setLastRunDestination(chosenFolder);
    runBatch(m_files, m_settings, m_destinationMode, m_overwriteExisting, std::move(chosenFolder),
             std::move(installation));
}

QCoro::Task<> AppState::runBatch(QList<MediaFile> files, ConversionSettings settings,
                                 DestinationMode destinationMode, bool overwriteExisting,
                                 std::optional<QString> chosenFolder,
                                 FFmpegInstallation installation)
{
    QPointer<AppState> self(this);
    // A batch still winding down after a cancel is waited for: two never run at once.
    if (m_engine->isRunning())
        m_engine->cancel();
    while (self && m_engine->isRunning()) {
        auto stopped = qCoro(m_engine, &ConversionEngine::isRunningChanged);
        co_await stopped;
    }
    if (!self)
        co_return;
    const QList<ConversionJob> jobs =
        batchJobs(files, settings, destinationMode, overwriteExisting, chosenFolder);
    removeStaleTemporaryFiles(jobs);
    QCoro::Task<> running = m_engine->executeJobs(jobs, settings, installation, false);
    co_await running;
    if (self)
        Q_EMIT batchFinished();
}

void AppState::retryFailedJobs()
{
    if (!m_installation || m_engine->isRunning() || m_engine->failedJobs().isEmpty())
        return;
    runRetry(m_settings, *m_installation);
}

QCoro::Task<> AppState::runRetry(ConversionSettings settings, FFmpegInstallation installation)
{
    QPointer<AppState> self(this);
    QCoro::Task<> retrying = m_engine->retryFailed(settings, installation);
    co_await retrying;
    if (self)
        Q_EMIT batchFinished();
}

void AppState::revealLastDestinationInFinder()
{
    if (!m_services.fileViewer)
        return;
    for (const ConversionJob &job : m_engine->jobs()) {
        if (job.status.kind == ConversionJob::Status::Kind::done) {
            m_services.fileViewer->revealItem(job.outputURL);
            return;
        }
    }
    if (m_lastRunDestinationURL)
        m_services.fileViewer->revealItem(*m_lastRunDestinationURL);
}

void AppState::presentPanel(const PanelRequest &request, std::function<void(QStringList)> onAccept)
{
    if (!m_services.panels)
        return;
    QPointer<AppState> self(this);
    m_services.panels->present(request, m_appearanceMode,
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
                     m_services.preferences->setValue(QLatin1String(FFmpegLocator::customPathKey),
                                                      chosen.first());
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

#include "AppState.moc"
