/*
 * Ties the settings, the FFmpeg search, the queue and the batch together: a user action enters
 * here, is checked against the state of the other parts, and their signals come back to recompute
 * what is allowed next. Added files pass through a chain of intakes and a wait for the FFmpeg
 * search into a folder scan, which streams its finds through the filter of the current mode into
 * the queue. The object can be destroyed while a coroutine is suspended, so those that use it
 * afterwards hold a QPointer and check it after each wait. Intakes also check their stop token,
 * which is how Clear, Stop and the destructor end them.
 */
#include "AppState.h"

#include "ChainedRun.h"
#include "FileIntakeService.h"
#include "IntakeNotice.h"
#include "engine/FailureReason.h"
#include "model/EnumCatalog.h"
#include "model/Logging.h"
#include "model/MediaFileTypes.h"
#include "toolchain/MediaProbeService.h"

#include <QFileInfo>
#include <QPointer>

#include <utility>

namespace pelko {

// The preferences are dereferenced here, so that pointer must be set. The session keeper gets
// references to the settings, the queue and the batch, so it has to be created after them.
AppState::AppState(AppStateServices services, bool skipInitialProbe, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_settings(new UserSettings(*m_services.preferences, m_services.appearance,
                                  m_services.downloadsFolder, this))
    , m_ffmpeg(new FFmpegSetup(*m_services.preferences, m_services.searchPaths, this))
    , m_queue(new QueueStore(m_services.probeService, m_services.showsQueue, this))
    , m_batch(new BatchLauncher(this))
    , m_session(m_services.sessionJournal ? new SessionKeeper(*m_services.sessionJournal,
                                                              *m_settings, *m_queue, *m_batch, this)
                                          : nullptr)
{
    m_scanner.setObjectName(QStringLiteral("intakeScanner"));
    // Files may be added again once the batch has stopped.
    connect(&m_batch->engine(), &ConversionEngine::isRunningChanged, this, [this] {
        // Only this notice is cleared; a different one set in the meantime stays.
        if (!m_batch->engine().isRunning() && m_intakeNotice == IntakeNotice::conversionRunning)
            setIntakeNotice(std::nullopt);
    });
    connect(m_queue, &QueueStore::filesChanged, this, &AppState::refreshAvailableActions);
    connect(m_ffmpeg, &FFmpegSetup::installationChanged, this, &AppState::refreshAvailableActions);
    connect(&m_batch->engine(), &ConversionEngine::isRunningChanged, this,
            &AppState::refreshAvailableActions);
    connect(m_batch, &BatchLauncher::isLaunchingChanged, this, &AppState::refreshAvailableActions);
    connect(m_batch, &BatchLauncher::batchStarted, this, [this] {
        if (m_batch->alreadyConverted() > 0)
            setIntakeNotice(IntakeNotice::alreadyConverted(m_batch->alreadyConverted()));
    });
    connect(this, &AppState::isScanningChanged, this, &AppState::refreshAvailableActions);
    // The connections above report changes only, so the first state is worked out by hand.
    refreshAvailableActions();
    m_settings->applyAppearance();
    // The returned task is dropped on purpose of nothing waiting for it: a QCoro task starts at
    // once and runs on without its handle.
    if (!skipInitialProbe)
        refreshFFmpegInstallation();
}

void AppState::refreshAvailableActions()
{
    // A batch being launched counts as running, so there is no gap between the press and the
    // engine's start in which the queue could be changed.
    const AvailableActions now = AvailableActions::in(
        {.queued = m_queue->files().size(),
         .intakeRunning = isScanning(),
         .hasInstallation = m_ffmpeg->installation().has_value(),
         .batchRunning = m_batch->engine().isRunning() || m_batch->isLaunching()});
    // Several signals can lead here for one event; comparing first keeps listeners from hearing of
    // changes that are none.
    if (now == m_actions)
        return;
    // Stored before the signal, so a slot that asks for the actions gets the new ones.
    m_actions = now;
    Q_EMIT availableActionsChanged();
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
    if (self)
        fitSettingsToInstallation();
}

void AppState::fitSettingsToInstallation()
{
    // One copy serves both checks, so the second write carries the format chosen by the first.
    // With formats A and B on offer and C chosen, A is taken. An empty list leaves the choice
    // alone, as there is no first entry to take.
    ConversionSettings settings = m_settings->settings();
    const QList<VideoFormat> formats = m_ffmpeg->availableVideoFormats();
    if (!formats.isEmpty() && !formats.contains(settings.videoFormat)) {
        settings.videoFormat = formats.first();
        setSettings(settings);
    }
    const QList<AudioCodec> codecs = m_ffmpeg->availableAudioCodecs();
    if (!codecs.isEmpty() && !codecs.contains(settings.audioCodec)) {
        settings.audioCodec = codecs.first();
        setSettings(settings);
    }
}

// A finished batch's rows give way as soon as the queue changes.
void AppState::resetFinishedBatch()
{
    // addFound, intake and removeFile turn back while the engine runs before they come here, so
    // that this meets finished rows and not a batch under way.
    if (!m_batch->engine().jobs().isEmpty())
        m_batch->engine().reset();
}

QCoro::Task<> AppState::addFiles(QStringList urls, bool allowModeSwitch)
{
    if (urls.isEmpty())
        co_return;
    if (m_batch->engine().isRunning()) {
        setIntakeNotice(IntakeNotice::conversionRunning);
        co_return;
    }
    QPointer<AppState> self(this);
    // The predecessor is looked up before this run joins the list; the other way round the run
    // would wait for itself.
    const std::shared_ptr<ChainedRun> previous = m_intakes.isEmpty() ? nullptr : m_intakes.last();
    const auto run = std::make_shared<ChainedRun>();
    m_intakes.append(run);
    // The signal marks the change between no intake and some. With two intakes overlapping it
    // comes twice: when the first joins and when the second leaves.
    if (m_intakes.size() == 1)
        Q_EMIT isScanningChanged();
    // Intakes end in the order they began; files given at start wait for the first FFmpeg
    // search, so they are probed with what it finds, not with the fallback's thinner facts.
    QCoro::Task<> waitingForPrevious = ChainedRun::waitFor(previous);
    co_await waitingForPrevious;
    // Checked again after each wait, as a stop or the destruction of the object can fall into
    // either of them.
    if (self && !run->token.isStopped()) {
        QCoro::Task<> searching = self->m_ffmpeg->waitForSearch();
        co_await searching;
    }
    if (self && !run->token.isStopped()) {
        QCoro::Task<> intake = self->intake(urls, allowModeSwitch, run);
        co_await intake;
    }
    // Reached on the stopped paths too, and even when the object is gone: the next intake waits
    // for this run and would otherwise never go on.
    run->finish();
    if (self && self->m_intakes.removeOne(run) && self->m_intakes.isEmpty())
        Q_EMIT self->isScanningChanged();
}

// The files are already found, so this joins no chain and leaves isScanning as it is.
void AppState::addFound(QList<MediaFile> files)
{
    if (m_batch->engine().isRunning()) {
        setIntakeNotice(IntakeNotice::conversionRunning);
        return;
    }
    resetFinishedBatch();
    queueFound(std::move(files));
}

QCoro::Task<> AppState::intake(QStringList urls, bool allowModeSwitch,
                               std::shared_ptr<ChainedRun> run)
{
    QPointer<AppState> self(this);
    // addFiles checked this before its waits; a batch may have started since.
    if (m_batch->engine().isRunning()) {
        setIntakeNotice(IntakeNotice::conversionRunning);
        co_return;
    }
    resetFinishedBatch();
    const ConversionMode mode = m_settings->settings().mode;
    // Read before the scan, which streams into the queue: afterwards its own finds would make the
    // queue look filled.
    const bool intoEmptyQueue = m_queue->files().isEmpty();
    // The scan leaves out the folder the batch writes into, when it is known already: a
    // pinned one. A folder asked at Convert is not, and outputs beside their sources go
    // into the folders being scanned.
    const std::optional<QString> destination =
        m_settings->destinationMode() == DestinationMode::customFolder
            ? m_settings->customDestinationURL()
            : std::nullopt;
    QCoro::Task<IntakeRun::Scanned> scanning = scanIntoQueue(urls, mode, destination, run);
    const IntakeRun::Scanned scanned = co_await scanning;
    // A stopped intake ends without a notice, so it does not overwrite what the stopping action
    // has set or cleared.
    if (!self || run->token.isStopped())
        co_return;
    const IntakeScanResult &scan = scanned.result;
    // Going on to a mode switch takes all three: the queue was empty, nothing was queued and the
    // caller allows it. If one file of ten fits, the mode stays and the other nine are reported as
    // skipped.
    if (!intoEmptyQueue || scanned.queued > 0 || !allowModeSwitch) {
        setIntakeNotice(IntakeNotice::skippedItems(scan));
        co_return;
    }
    // Into an empty queue, files of the other kind switch the mode rather than be skipped.
    std::optional<ConversionMode> switchTo;
    QString notice;
    // In audio mode skipped videos decide; in the other modes skipped audio files do. A folder
    // holding neither kind leaves switchTo empty and ends the intake below.
    if (!scan.skippedVideoFiles.isEmpty() && mode == ConversionMode::audioToAudio) {
        switchTo = ConversionMode::videoToVideo;
        notice = IntakeNotice::switchedToVideo;
    } else if (!scan.skippedAudioFiles.isEmpty() && mode != ConversionMode::audioToAudio) {
        switchTo = ConversionMode::audioToAudio;
        notice = IntakeNotice::switchedToAudio;
    }
    if (!switchTo)
        co_return;
    qCDebug(lcIntake).noquote() << "nothing fits" << rawValue(mode) << "mode; switching to"
                                << rawValue(*switchTo);
    ConversionSettings switched = m_settings->settings();
    switched.mode = *switchTo;
    // The mode must change before the second scan, because queueFound filters by the mode in the
    // settings and would turn the same files away again.
    setSettings(switched);
    setIntakeNotice(notice);
    QCoro::Task<IntakeRun::Scanned> rescanning = scanIntoQueue(urls, *switchTo, destination, run);
    // The result is not used: the notice about the switch stays, rather than giving way to one
    // about skipped items.
    co_await rescanning;
}

QCoro::Task<IntakeRun::Scanned> AppState::scanIntoQueue(QStringList urls, ConversionMode mode,
                                                        std::optional<QString> destination,
                                                        std::shared_ptr<ChainedRun> run)
{
    IntakeRun streaming(std::move(run), this,
                        [this](QList<MediaFile> found) { return queueFound(std::move(found)); });
    QCoro::Task<IntakeRun::Scanned> scanning =
        streaming.scan(m_scanner, std::move(urls), mode, std::move(destination));
    // Awaited here rather than handing the task on, because the IntakeRun is a local of this
    // coroutine and must live until its scan has ended.
    co_return co_await scanning;
}

qsizetype AppState::queueFound(QList<MediaFile> found)
{
    // A mode switch meanwhile: only what the new mode takes.
    const ConversionMode now = m_settings->settings().mode;
    // Files dropped here are not in the returned count either, so an intake does not take them for
    // queued.
    found.removeIf(
        [now](const MediaFile &file) { return !MediaFileTypes::isAccepted(file.url, now); });
    // Without an installation both paths are absent. With one, ffprobe can still be absent, as its
    // path is optional in itself.
    const std::optional<FFmpegInstallation> &installation = m_ffmpeg->installation();
    return m_queue->add(found, installation ? installation->ffprobePath : std::nullopt,
                        installation ? std::optional(installation->ffmpegPath) : std::nullopt);
}

void AppState::switchMode(ConversionMode mode)
{
    // Choosing the mode already set changes nothing, not even the notice or the finished rows.
    if (m_settings->settings().mode == mode || !availableActions().switchMode)
        return;
    resetFinishedBatch();
    ConversionSettings switched = m_settings->settings();
    switched.mode = mode;
    // Set before the queue is trimmed, so whoever follows the queue's change already reads the new
    // mode.
    setSettings(switched);
    const qsizetype dropped = m_queue->removeIf(
        [mode](const MediaFile &file) { return !MediaFileTypes::isAccepted(file.url, mode); });
    // With two of five files dropped the notice reports two; with none dropped an older notice is
    // cleared.
    setIntakeNotice(dropped > 0 ? std::optional(IntakeNotice::clearedByModeSwitch(dropped, mode))
                                : std::nullopt);
}

void AppState::setThumbnailTarget(QSize box, LibavThumbnail::Fit fit)
{
    const std::optional<FFmpegInstallation> &found = m_ffmpeg->installation();
    m_queue->setThumbnailTarget(box, fit, found ? std::optional(found->ffmpegPath) : std::nullopt);
}

void AppState::removeFile(QUuid id)
{
    if (m_batch->engine().isRunning())
        return;
    // An unknown id removes nothing, but finished rows are still reset below.
    m_queue->removeIf([&id](const MediaFile &file) { return file.id == id; });
    resetFinishedBatch();
    if (m_queue->files().isEmpty())
        setIntakeNotice(std::nullopt);
}

AppState::~AppState()
{
    cancelIntakes();
    // The keeper refers to parts that are children of this object. They are deleted later, in
    // QObject's destructor, so it is finished here while they still exist.
    if (m_session)
        m_session->finish();
}

void AppState::cancelIntakes()
{
    // This only asks for the end. Each intake leaves the list when its coroutine next resumes, so
    // isScanning can stay true for a while after.
    for (const std::shared_ptr<ChainedRun> &intake : std::as_const(m_intakes))
        intake->token.stop();
}

void AppState::stopIntake()
{
    // The scans are told to stop before the probing is cancelled, as they are what feeds it new
    // files.
    cancelIntakes();
    if (m_services.probeService)
        m_services.probeService->cancel();
}

void AppState::clearFiles()
{
    if (!availableActions().clear)
        return;
    // The queue's clear stops the probing itself.
    cancelIntakes();
    m_queue->clear();
    setIntakeNotice(std::nullopt);
    m_batch->engine().reset();
}

bool AppState::startConversion()
{
    // The dereferences of the installation below rely on start being offered only when one has
    // been found.
    if (!availableActions().start)
        return false;
    if (m_settings->destinationMode() != DestinationMode::askEveryTime) {
        launchBatch(m_settings->customDestinationURL(), *m_ffmpeg->installation());
        return true;
    }
    // A copy, because a new search may replace the installation while the panel is open.
    const FFmpegInstallation found = *m_ffmpeg->installation();
    // Where the last batch went, as the user is likely to choose it again.
    presentPanel(BatchLauncher::conversionFolderPanel(m_settings->settings().mode,
                                                      m_batch->lastRunDestinationURL()),
                 [this, found](const QStringList &chosen) {
                     // A cancelled panel gives an empty list and starts no batch, though true has
                     // been returned by then.
                     if (!chosen.isEmpty())
                         launchBatch(chosen.first(), found);
                 });
    return true;
}

// The old notice is recognised by its text: if the last batch counted 3, only the text made from 3
// is cleared, and other notices stay.
void AppState::launchBatch(std::optional<QString> chosenFolder, FFmpegInstallation installation)
{
    // The last batch's count gives way to this one's.
    if (m_intakeNotice == IntakeNotice::alreadyConverted(m_batch->alreadyConverted()))
        setIntakeNotice(std::nullopt);
    m_batch->launch(m_queue->files(), m_settings->settings(), m_settings->destinationMode(),
                    m_settings->existingOutputs(), std::move(chosenFolder),
                    std::move(installation));
}

void AppState::cancelConversion()
{
    m_batch->cancel();
}

QCoro::Task<> AppState::retryFailedJobs()
{
    // A second press while the retry runs starts nothing, so it has nothing to report.
    if (!m_ffmpeg->installation() || m_batch->engine().isRunning())
        co_return;
    QPointer<AppState> self(this);
    QCoro::Task<> retrying =
        m_batch->retryFailed(m_settings->settings(), *m_ffmpeg->installation());
    co_await retrying;
    if (!self)
        co_return;
    // A file that fails again at once leaves its row and the banner as they were.
    const QList<ConversionJob> failed = m_batch->engine().failedJobs();
    // Cancelled jobs are in the failed list too but are not counted: four entries with one
    // cancelled report three. At zero the present notice is left alone.
    const qsizetype failedAgain =
        std::count_if(failed.cbegin(), failed.cend(), [](const auto &job) {
            return job.status.failureReason != FailureReason::conversionCanceled &&
                   job.status.failureReason != FailureReason::cancelledBeforeStart;
        });
    if (failedAgain > 0)
        setIntakeNotice(IntakeNotice::failedAgain(failedAgain));
}

QCoro::Task<> AppState::restoreLastSession()
{
    if (!m_session || !m_session->offer() || !m_actions.switchMode)
        co_return;
    // The files are read with what the search finds, as those given at start are.
    QPointer<AppState> self(this);
    QCoro::Task<> searching = m_ffmpeg->waitForSearch();
    co_await searching;
    // Checked a second time, as a batch may have started during the search.
    if (!self || !m_actions.switchMode)
        co_return;
    // Taken only now, so a second press meanwhile finds it answered.
    const std::optional<SessionRecord> restored = m_session->takeOffer();
    if (!restored)
        co_return;
    resetFinishedBatch();
    // Comes before the full settings because it also drops queued files the restored mode does not
    // take, which setSettings alone would not do.
    switchMode(restored->settings.mode);
    setSettings(restored->settings);
    // The FFmpeg found now may lack the format or codec that was saved.
    fitSettingsToInstallation();
    setDestinationMode(restored->destinationMode);
    // A folder that no longer exists is passed over, which leaves the present one set.
    if (restored->customDestination && QFileInfo(*restored->customDestination).isDir())
        setCustomDestinationURL(restored->customDestination);
    setOverwriteExisting(restored->overwriteExisting);
    // After the settings, as the files are filtered by the mode just restored.
    queueFound(restored->files);
    if (!restored->batch || !restored->batch->running)
        co_return;
    // With their facts, as a batch started by hand once the rows are read.
    QCoro::Task<> probing = m_queue->waitForProbing();
    co_await probing;
    // While the files were being read the user may have cleared the queue or started a batch.
    if (!self || !m_actions.start)
        co_return;
    QList<MediaFile> rest;
    for (const MediaFile &file : restored->files) {
        // Matched by id against the queue: files removed meanwhile or refused by the mode drop
        // out. The queue's entry is taken rather than the record's, as it is the one that was
        // probed.
        if (const qsizetype index = m_queue->indexOf(file.id); index >= 0)
            rest.append(m_queue->files()[index]);
    }
    if (rest.isEmpty())
        co_return;
    qCDebug(lcState) << "going on with the last session's batch:" << rest.size() << "files";
    // The destination is the one the interrupted batch had, not the one now in the settings.
    m_batch->launch(rest, m_settings->settings(), restored->batch->destinationMode,
                    m_settings->existingOutputs(), restored->batch->folder,
                    *m_ffmpeg->installation());
}

void AppState::discardLastSession()
{
    if (m_session)
        m_session->discardOffer();
}

void AppState::keepSessionAsItIs()
{
    if (m_session)
        m_session->keepAsItIs();
}

void AppState::revealOutput(const QString &path)
{
    if (!m_services.fileViewer)
        return;
    // The callback may come after this object is gone, so it holds a guarded pointer instead of
    // this.
    QPointer<AppState> self(this);
    m_services.fileViewer->revealItem(path, [self] {
        if (self)
            self->setIntakeNotice(IntakeNotice::noFileManager);
    });
}

void AppState::revealLastDestinationInFinder()
{
    if (const std::optional<QString> item = m_batch->lastDestinationItem())
        revealOutput(*item);
}

void AppState::presentPanel(PanelRequest request, std::function<void(QStringList)> onAccept)
{
    // Without a presenter onAccept is not called at all, so callers must not count on an answer.
    if (!m_services.panels)
        return;
    // Where the user last was, unless the panel has a place of its own that still exists.
    const auto isFolder = [](const std::optional<QString> &folder) {
        return folder && QFileInfo(*folder).isDir();
    };
    // If the wanted folder is on a drive since removed, the last panel's folder is tried; if that
    // is gone too, none is passed.
    if (!isFolder(request.startFolder))
        request.startFolder =
            isFolder(m_settings->lastPanelFolder()) ? m_settings->lastPanelFolder() : std::nullopt;
    qCDebug(lcUi) << "asking through a panel:" << request.message << "in"
                  << request.startFolder.value_or(QStringLiteral("the default folder"));
    QPointer<AppState> self(this);
    m_services.panels->present(request, m_settings->appearanceMode(),
                               [self, onAccept = std::move(onAccept)](const PanelAnswer &answer) {
                                   // This check comes before onAccept, which is why the callers'
                                   // lambdas can capture a plain this.
                                   if (!self)
                                       return;
                                   // The folder is remembered whenever the answer has one, whether
                                   // or not any path was chosen.
                                   if (answer.folder)
                                       self->m_settings->setLastPanelFolder(*answer.folder);
                                   onAccept(answer.paths);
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
                     .message = QStringLiteral("Choose a destination folder for converted files"),
                     .startFolder = m_settings->customDestinationURL(),
                     .allowedExtensions = {}},
        [this](const QStringList &chosen) {
            // Cancelling leaves both the folder and the destination mode as they were.
            if (chosen.isEmpty())
                return;
            // The folder goes first, so that it is already there when the mode that needs it is
            // set.
            setCustomDestinationURL(chosen.first());
            setDestinationMode(DestinationMode::customFolder);
        });
}

void AppState::chooseCustomFFmpegBinary()
{
    // Hidden entries are shown so that a binary in a folder such as ~/.local/bin can be reached.
    presentPanel(PanelRequest{.canChooseFiles = true,
                              .canChooseDirectories = false,
                              .canCreateDirectories = false,
                              .allowsMultipleSelection = false,
                              .showsHiddenFiles = true,
                              .prompt = QStringLiteral("Select ffmpeg"),
                              .message = QStringLiteral(
                                  "Locate the ffmpeg executable binary on your computer"),
                              .startFolder = std::nullopt,
                              .allowedExtensions = {}},
                 [this](const QStringList &chosen) {
                     if (chosen.isEmpty())
                         return;
                     m_ffmpeg->setCustomBinary(chosen.first());
                     // Setting the path alone does not search; this does, and then fits the format
                     // and codec to what the new binary offers.
                     refreshFFmpegInstallation();
                 });
}

void AppState::presentFilePicker()
{
    // An empty choice needs no check here, as addFiles returns at once for an empty list.
    presentPanel(PanelRequest{.canChooseFiles = true,
                              .canChooseDirectories = true,
                              .canCreateDirectories = false,
                              .allowsMultipleSelection = true,
                              .showsHiddenFiles = false,
                              .prompt = QStringLiteral("Add"),
                              .message = QStringLiteral(
                                  "Choose media files or folders to add to Pelko Converter"),
                              .startFolder = std::nullopt,
                              .allowedExtensions = mediaExtensions()},
                 [this](const QStringList &chosen) { addFiles(chosen); });
}

QStringList AppState::mediaExtensions()
{
    QStringList extensions =
        MediaFileTypes::videoExtensions().values() + MediaFileTypes::audioExtensions().values();
    // Sorted so that the order does not depend on how the two collections hand out their values.
    extensions.sort();
    return extensions;
}

void AppState::presentFolderPickerForAdd()
{
    // No extensions are given, as only folders can be chosen; what is inside them is sorted out by
    // the intake's scan.
    presentPanel(
        PanelRequest{.canChooseFiles = false,
                     .canChooseDirectories = true,
                     .canCreateDirectories = false,
                     .allowsMultipleSelection = true,
                     .showsHiddenFiles = false,
                     .prompt = QStringLiteral("Add Folder"),
                     .message = QStringLiteral("Choose folders containing audio or video files"),
                     .startFolder = std::nullopt,
                     .allowedExtensions = {}},
        [this](const QStringList &chosen) { addFiles(chosen); });
}

} // namespace pelko
