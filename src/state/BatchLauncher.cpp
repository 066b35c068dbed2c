/*
 * Plans where a queue's outputs go and runs the conversions on one engine. A launch first waits
 * for an earlier batch to stop, then computes the jobs on a planning thread, and back on the main
 * thread hands them to the engine. Launch, cancel and retry share one token, held from a launch
 * until its batch starts: stopping it ends the wait or the plan, and its presence is what counts
 * as launching. Whoever removes the token earlier has to stop it too, because the coroutine goes
 * by the token alone when it decides whether to start a batch.
 */
#include "BatchLauncher.h"

#include "engine/OutputPlacement.h"
#include "model/Labels.h"
#include "platform/ThreadPriority.h"
#include "toolchain/ChildProcess.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace pelko {

// The planning thread works on its own copy, so the queue and settings may change meanwhile. The
// installation travels apart from it, since planning does not read it.
struct BatchLauncher::Plan {
    QList<MediaFile> files;
    ConversionSettings settings;
    DestinationMode destinationMode = DestinationMode::sameAsSource;
    ExistingOutputs existing;
    std::optional<QString> chosenFolder;
};

// The engine is a child object, so it is deleted after the members: the planner pool has waited
// for its plan by then.
BatchLauncher::BatchLauncher(QObject *parent)
    : QObject(parent)
    , m_engine(new ConversionEngine(this))
{
    m_planner.setObjectName(QStringLiteral("batchPlanner"));
}

BatchLauncher::~BatchLauncher()
{
    // Before the pool waits for the plan: a quit while a batch is planned ends the plan
    // within a file. Nobody is told: the owner is going too.
    if (const std::shared_ptr<CancelToken> stop = std::exchange(m_launchStop, nullptr))
        stop->stop();
}

PanelRequest BatchLauncher::conversionFolderPanel(ConversionMode mode,
                                                  std::optional<QString> startFolder)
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
        .startFolder = std::move(startFolder),
        .allowedExtensions = {},
    };
}

QList<ConversionJob> BatchLauncher::plannedJobs(const QList<MediaFile> &files,
                                                const ConversionSettings &settings,
                                                DestinationMode destinationMode,
                                                const std::optional<QString> &chosenFolder)
{
    // With the target extension mp4, /in/a.mov becomes /in/a.mp4 beside its source. For a chosen
    // folder /out and the relative path Shoot/a.mov it becomes /out/Shoot/a.mp4, so the dropped
    // folder's structure is kept.
    const QString extension = QLatin1Char('.') + settings.targetFileExtension();
    QList<ConversionJob> jobs;
    for (const MediaFile &file : files) {
        ConversionJob job;
        job.file = file;
        const QString sourceFolder = QFileInfo(file.url).path();
        if (destinationMode == DestinationMode::sameAsSource) {
            job.outputURL = Labels::withoutExtension(file.url).toString() + extension;
        } else {
            const QString base = chosenFolder.value_or(sourceFolder);
            // Cleaning folds the doubled separator that a base ending in a slash gives. The
            // extension is added afterwards.
            job.outputURL =
                QDir::cleanPath(base + QLatin1Char('/') +
                                Labels::withoutExtension(file.relativePath).toString()) +
                extension;
        }
        jobs.append(job);
    }
    return jobs;
}

NamedJobs BatchLauncher::batchJobs(const QList<MediaFile> &files,
                                   const ConversionSettings &settings,
                                   DestinationMode destinationMode, ExistingOutputs existing,
                                   const std::optional<QString> &chosenFolder,
                                   const ReadBudget::Stop &stop)
{
    // Files such as a.mov and a.avi in one folder are planned to the same output, which is why the
    // planned jobs go through this step before they run.
    return deduplicated(plannedJobs(files, settings, destinationMode, chosenFolder), existing,
                        stop);
}

void BatchLauncher::launch(const QList<MediaFile> &files, const ConversionSettings &settings,
                           DestinationMode destinationMode, ExistingOutputs existing,
                           std::optional<QString> chosenFolder, FFmpegInstallation installation)
{
    // For outputs beside their sources the first file's folder stands for the whole batch:
    // /a/x.mov and /b/y.mov give /a, and an empty list gives none.
    if (destinationMode == DestinationMode::sameAsSource)
        m_lastRunDestinationURL =
            files.isEmpty() ? std::nullopt : std::optional(QFileInfo(files.first().url).path());
    else
        m_lastRunDestinationURL = chosenFolder;
    Q_EMIT lastRunDestinationURLChanged();
    // The older token must be stopped before it is replaced, or that launch would still go on to
    // start its own batch.
    stopLaunch();
    setLaunchStop(std::make_shared<CancelToken>());
    runBatch(Plan{files, settings, destinationMode, existing, std::move(chosenFolder)},
             std::move(installation), m_launchStop);
}

void BatchLauncher::cancel()
{
    // The waiting launch goes first: otherwise the engine's stop would be its cue to start.
    stopLaunch();
    m_engine->cancel();
}

void BatchLauncher::stopLaunch()
{
    // The local copy keeps the token alive after the member is cleared.
    if (const std::shared_ptr<CancelToken> stop = m_launchStop) {
        setLaunchStop(nullptr);
        stop->stop();
    }
}

void BatchLauncher::setLaunchStop(std::shared_ptr<CancelToken> stop)
{
    // Replacing one token with another leaves the state as it was and emits nothing.
    const bool was = isLaunching();
    m_launchStop = std::move(stop);
    if (was != isLaunching())
        Q_EMIT isLaunchingChanged();
}

QCoro::Task<> BatchLauncher::runBatch(Plan plan, FFmpegInstallation installation,
                                      std::shared_ptr<CancelToken> stop)
{
    // The launcher may be deleted at any suspension below, so members are touched only after a
    // check of this pointer or of the token, which the destructor stops.
    QPointer<BatchLauncher> self(this);
    // A batch still winding down after a cancel is waited for: two never run at once.
    if (m_engine->isRunning())
        m_engine->cancel();
    while (self && !stop->isStopped() && m_engine->isRunning()) {
        auto stopped = qCoro(m_engine, &ConversionEngine::isRunningChanged);
        co_await stopped;
    }
    if (!stop->isStopped()) {
        QFuture<NamedJobs> planning =
            ThreadPriority::inBackground(&m_planner, [plan, flag = stop->flag()] {
                NamedJobs named = batchJobs(plan.files, plan.settings, plan.destinationMode,
                                            plan.existing, plan.chosenFolder, flag);
                removeStaleTemporaryFiles(named.jobs, flag);
                return named;
            });
        const NamedJobs named = co_await planning;
        // Stopped meanwhile, the plan is unfinished: the launch was cancelled or gave way,
        // or the launcher is gone with its engine.
        if (!stop->isStopped()) {
            // From here a cancel has to reach the engine, no longer the token. The token is
            // dropped without being stopped, and the count is set before the signal so that slots
            // read this batch's own.
            setLaunchStop(nullptr);
            m_alreadyConverted = named.alreadyConverted;
            Q_EMIT batchStarted();
            QCoro::Task<> running =
                m_engine->executeJobs(named.jobs, plan.settings, installation, false);
            co_await running;
        }
    }
    // A launch stopped before its batch arrives here as well, so this signal can come without a
    // batchStarted before it.
    if (self)
        Q_EMIT batchFinished();
}

QCoro::Task<> BatchLauncher::retryFailed(ConversionSettings settings,
                                         FFmpegInstallation installation)
{
    // Checked before the pending launch is stopped: a retry with nothing to do leaves that launch
    // alone.
    if (m_engine->isRunning() || m_engine->failedJobs().isEmpty())
        co_return;
    stopLaunch();
    QPointer<BatchLauncher> self(this);
    QCoro::Task<> retrying = m_engine->retryFailed(settings, installation);
    co_await retrying;
    if (self)
        Q_EMIT batchFinished();
}

std::optional<QString> BatchLauncher::lastDestinationItem() const
{
    // The first in the engine's job order, which need not be the first to finish.
    for (const ConversionJob &job : m_engine->jobs()) {
        if (job.status.kind == ConversionJob::Status::Kind::done)
            return job.outputURL;
    }
    return m_lastRunDestinationURL;
}

} // namespace pelko
