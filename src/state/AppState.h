#pragma once

#include "AvailableActions.h"
#include "BatchLauncher.h"
#include "FFmpegSetup.h"
#include "FileIntakeService.h"
#include "IntakeRun.h"
#include "QueueStore.h"
#include "SessionKeeper.h"
#include "UserSettings.h"
#include "platform/DesktopServices.h"
#include "toolchain/FFmpegLocator.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace pelko {

class ChainedRun;
class MediaProbeService;
class PreferenceStore;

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
    // A front end that shows no queue has no use for the still pictures, nor for rows
    // drawn before the reading starts.
    bool showsQueue = true;
    // The journal that keeps the session for the next start; absent keeps none.
    std::optional<QString> sessionJournal = std::nullopt;
};

// The one state object the window and the CLI talk to. It owns the parts that each do
// one job (the user's settings, the FFmpeg found, the queue, the batch) and keeps the
// rules between them: intake and its notices, mode switches, the panels, and the start,
// cancel and retry of a batch. It alone drives the conversion engine. Main thread only.
class AppState : public QObject {
    Q_OBJECT

public:
    explicit AppState(AppStateServices services, bool skipInitialProbe = false,
                      QObject *parent = nullptr);
    // Ends the intakes under way before their pool waits for them: a quit during the scan
    // of a large folder ends it within a folder entry.
    ~AppState() override;

    // The parts, read only: the window and the CLI follow their signals, and change them
    // through this object.
    [[nodiscard]] const UserSettings &userSettings() const { return *m_settings; }
    [[nodiscard]] const FFmpegSetup &ffmpeg() const { return *m_ffmpeg; }
    [[nodiscard]] const QueueStore &queue() const { return *m_queue; }
    [[nodiscard]] const BatchLauncher &batch() const { return *m_batch; }
    // Null where no journal is kept.
    [[nodiscard]] const SessionKeeper *session() const { return m_session; }

    // The user's choices.
    void setAppearanceMode(AppearanceMode mode) { m_settings->setAppearanceMode(mode); }
    void setSettings(const ConversionSettings &settings) { m_settings->setSettings(settings); }
    void setDestinationMode(DestinationMode mode) { m_settings->setDestinationMode(mode); }
    void setCustomDestinationURL(const std::optional<QString> &folder)
    {
        m_settings->setCustomDestinationURL(folder);
    }
    void setOverwriteExisting(bool overwrite) { m_settings->setOverwriteExisting(overwrite); }
    void setSkipExisting(bool skip) { m_settings->setSkipExisting(skip); }

    // Searches again and moves the format and codec to ones the FFmpeg found can encode.
    QCoro::Task<> refreshFFmpegInstallation();

    // "Scanning…" while an intake or the probing is under way and no duration is known.
    [[nodiscard]] QString totalDurationLabel() const
    {
        return QueueStore::durationLabel(m_queue->totalDuration(),
                                         m_queue->isProbing() || isScanning());
    }
    // The one-line notice above the queue (IntakeNotice's texts).
    [[nodiscard]] const std::optional<QString> &intakeNotice() const { return m_intakeNotice; }

    // Intake and queue editing.
    // `allowModeSwitch` false keeps the mode even when it accepts none of the files, and
    // reports them as skipped.
    // The folders are scanned on the thread pool, what the mode takes streaming into the
    // queue; resolves when the intake has ended (the notice set). Intakes run one after
    // another, after the FFmpeg search under way.
    QCoro::Task<> addFiles(QStringList urls, bool allowModeSwitch = true);
    // Queues files that a scan of the caller's own found (the folders a watch keeps an eye
    // on), with the relative paths that scan gave them, as an intake queues what its scan
    // finds: what the mode takes, then probed. Not during a batch.
    void addFound(QList<MediaFile> files);
    // An intake is waiting or scanning; Clear ends it.
    [[nodiscard]] bool isScanning() const { return !m_intakes.isEmpty(); }
    void switchMode(ConversionMode mode);
    // By value: callers may hand in the id of an entry that the removal frees.
    void removeFile(QUuid id);
    // The size the queue's pictures are made for; a change makes them again.
    void setThumbnailTarget(QSize box, LibavThumbnail::Fit fit);
    void clearFiles();
    // Ends the intakes under way and the probing; what is queued stays.
    void stopIntake();
    // The notice's close button.
    void dismissIntakeNotice() { setIntakeNotice(std::nullopt); }

    // What the user may do now; availableActionsChanged when that changes.
    [[nodiscard]] const AvailableActions &availableActions() const { return m_actions; }

    // Starting and following a batch. False when the batch may not start now; with
    // "Ask when converting", true once the folder panel is up (the batch follows its
    // choice).
    bool startConversion();
    void launchBatch(std::optional<QString> chosenFolder, FFmpegInstallation installation);
    void cancelConversion();
    // Resolves when the retry has ended; the notice counts the files that failed again.
    QCoro::Task<> retryFailedJobs();
    // A row's output; the notice says when no file manager could show it.
    void revealOutput(const QString &path);
    // The banner's Show in Folder, as revealOutput.
    void revealLastDestinationInFinder();

    // The last session's offer (SessionKeeper). Restore puts its files back in the queue
    // with its choices and, when its batch was under way, goes on with that batch's files
    // not yet done once they are read; Not Now forgets it. Only while no batch runs.
    QCoro::Task<> restoreLastSession();
    void discardLastSession();
    // For a quit: the journal keeps the session as it is now, not as the quit leaves it.
    void keepSessionAsItIs();

    // Panels.
    void chooseCustomOutputFolder();
    void chooseCustomFFmpegBinary();
    void presentFilePicker();
    void presentFolderPickerForAdd();

Q_SIGNALS:
    void isScanningChanged();
    void intakeNoticeChanged();
    void availableActionsChanged();

private:
    // Every extension the intake takes, for the file panel's filter.
    [[nodiscard]] static QStringList mediaExtensions();
    QCoro::Task<> intake(QStringList urls, bool allowModeSwitch, std::shared_ptr<ChainedRun> run);
    QCoro::Task<IntakeRun::Scanned> scanIntoQueue(QStringList urls, ConversionMode mode,
                                                  std::optional<QString> destination,
                                                  std::shared_ptr<ChainedRun> run);
    // Queues what a scan found that the mode of now takes; returns how many it queued.
    qsizetype queueFound(QList<MediaFile> found);
    void cancelIntakes();
    void setIntakeNotice(std::optional<QString> notice);
    void resetFinishedBatch();
    void refreshAvailableActions();
    // The first format and codec the FFmpeg found can encode, where it cannot the chosen.
    void fitSettingsToInstallation();
    // Opens the panel in its start folder where that exists, else where the last one was.
    void presentPanel(PanelRequest request, std::function<void(QStringList)> onAccept);

    AppStateServices m_services;
    UserSettings *m_settings;
    FFmpegSetup *m_ffmpeg;
    QueueStore *m_queue;
    BatchLauncher *m_batch;
    SessionKeeper *m_session;
    std::optional<QString> m_intakeNotice;
    AvailableActions m_actions;
    // The intakes under way, oldest first.
    QList<std::shared_ptr<ChainedRun>> m_intakes;
    // The folder scans, at background priority. Last, so that it is the first to go and
    // waits for a scan while the rest is still there.
    QThreadPool m_scanner{this};
};

} // namespace pelko
