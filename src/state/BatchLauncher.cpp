#include "BatchLauncher.h"

#include "engine/OutputNaming.h"
#include "engine/OutputPlacement.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace pelko {

namespace {

// Path of the file name without its extension, so that a new one can be appended.
QString withoutExtension(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > slash + 1 ? path.left(dot) : path;
}

} // namespace

BatchLauncher::BatchLauncher(QObject *parent)
    : QObject(parent)
    , m_engine(new ConversionEngine(this))
{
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

QList<ConversionJob> BatchLauncher::batchJobs(const QList<MediaFile> &files,
                                              const ConversionSettings &settings,
                                              DestinationMode destinationMode,
                                              bool overwriteExisting,
                                              const std::optional<QString> &chosenFolder)
{
    return deduplicated(plannedJobs(files, settings, destinationMode, chosenFolder),
                        overwriteExisting);
}

void BatchLauncher::launch(const QList<MediaFile> &files, const ConversionSettings &settings,
                           DestinationMode destinationMode, bool overwriteExisting,
                           std::optional<QString> chosenFolder, FFmpegInstallation installation)
{
    if (destinationMode == DestinationMode::sameAsSource)
        m_lastRunDestinationURL =
            files.isEmpty() ? std::nullopt : std::optional(QFileInfo(files.first().url).path());
    else
        m_lastRunDestinationURL = chosenFolder;
    Q_EMIT lastRunDestinationURLChanged();
    runBatch(files, settings, destinationMode, overwriteExisting, std::move(chosenFolder),
             std::move(installation));
}

QCoro::Task<> BatchLauncher::runBatch(QList<MediaFile> files, ConversionSettings settings,
                                      DestinationMode destinationMode, bool overwriteExisting,
                                      std::optional<QString> chosenFolder,
                                      FFmpegInstallation installation)
{
    QPointer<BatchLauncher> self(this);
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

QCoro::Task<> BatchLauncher::retryFailed(ConversionSettings settings,
                                         FFmpegInstallation installation)
{
    if (m_engine->isRunning() || m_engine->failedJobs().isEmpty())
        co_return;
    QPointer<BatchLauncher> self(this);
    QCoro::Task<> retrying = m_engine->retryFailed(settings, installation);
    co_await retrying;
    if (self)
        Q_EMIT batchFinished();
}

std::optional<QString> BatchLauncher::lastDestinationItem() const
{
    for (const ConversionJob &job : m_engine->jobs()) {
        if (job.status.kind == ConversionJob::Status::Kind::done)
            return job.outputURL;
    }
    return m_lastRunDestinationURL;
}

} // namespace pelko
