#pragma once

#include "engine/ConversionEngine.h"
#include "engine/OutputNaming.h"
#include "model/ConversionSettings.h"
#include "platform/DesktopServices.h"
#include "platform/ReadBudget.h"

#include <QCoroTask>
#include <QObject>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace pelko {

class CancelToken;

// Turns the queue into a batch: the output of every file, the engine that runs them, and
// where the last batch went. Main thread only.
class BatchLauncher : public QObject {
    Q_OBJECT

public:
    explicit BatchLauncher(QObject *parent = nullptr);
    ~BatchLauncher() override;

    [[nodiscard]] ConversionEngine &engine() { return *m_engine; }
    [[nodiscard]] const ConversionEngine &engine() const { return *m_engine; }
    [[nodiscard]] const std::optional<QString> &lastRunDestinationURL() const
    {
        return m_lastRunDestinationURL;
    }

    // Runs these files, after a batch still winding down from a cancel has stopped. Returns
    // at once: their outputs are planned on a thread of the launcher's (batchJobs, then the
    // sweep of what killed runs left there), and the batch starts when the plan is ready. A
    // launch whose batch has not started yet gives way to this one.
    void launch(const QList<MediaFile> &files, const ConversionSettings &settings,
                DestinationMode destinationMode, ExistingOutputs existing,
                std::optional<QString> chosenFolder, FFmpegInstallation installation);
    // Ends a launch whose batch has not started yet, which then starts none, and cancels the
    // running batch.
    void cancel();
    // A launch is waiting for the batch before it to stop, or planning.
    [[nodiscard]] bool isLaunching() const { return m_launchStop != nullptr; }
    // Resolves when the retry has ended, at once when there is nothing to retry. A launch
    // whose batch has not started yet gives way to it.
    QCoro::Task<> retryFailed(ConversionSettings settings, FFmpegInstallation installation);
    // What Show in Folder reveals: the first finished output, else the last destination
    // folder.
    [[nodiscard]] std::optional<QString> lastDestinationItem() const;
    // The files the batch started last left out, their outputs already there and up to date.
    [[nodiscard]] qsizetype alreadyConverted() const { return m_alreadyConverted; }

    // One job per file with its output location, before names are made unique.
    [[nodiscard]] static QList<ConversionJob>
    plannedJobs(const QList<MediaFile> &files, const ConversionSettings &settings,
                DestinationMode destinationMode, const std::optional<QString> &chosenFolder);
    // The jobs a batch of these files runs, outputs made unique, and how many files it
    // leaves out; unfinished once `stop` is set (deduplicated).
    [[nodiscard]] static NamedJobs
    batchJobs(const QList<MediaFile> &files, const ConversionSettings &settings,
              DestinationMode destinationMode, ExistingOutputs existing,
              const std::optional<QString> &chosenFolder, const ReadBudget::Stop &stop = {});
    // The panel that asks where a batch goes.
    [[nodiscard]] static PanelRequest
    conversionFolderPanel(ConversionMode mode, std::optional<QString> startFolder = std::nullopt);

Q_SIGNALS:
    void lastRunDestinationURLChanged();
    // A launch's plan is ready and its batch starts (alreadyConverted is its own now).
    void batchStarted();
    // A batch started by launch or retryFailed has ended.
    void batchFinished();
    void isLaunchingChanged();

private:
    // What planning a batch reads of the queue and the settings, copied for the planning
    // thread.
    struct Plan;
    QCoro::Task<> runBatch(Plan plan, FFmpegInstallation installation,
                           std::shared_ptr<CancelToken> stop);
    void stopLaunch();

    ConversionEngine *m_engine;
    std::optional<QString> m_lastRunDestinationURL;
    qsizetype m_alreadyConverted = 0;
    // Present from a launch until its batch starts.
    std::shared_ptr<CancelToken> m_launchStop;
    // Sets the launch under way, none for null, saying when whether one is changes.
    void setLaunchStop(std::shared_ptr<CancelToken> stop);
    // Plans at background priority, off Qt's global pool (ThreadPriority).
    QThreadPool m_planner;
};

} // namespace pelko
