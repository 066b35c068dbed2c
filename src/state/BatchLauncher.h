#pragma once

#include "engine/ConversionEngine.h"
#include "model/ConversionSettings.h"
#include "platform/DesktopServices.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace pelko {

// Turns the queue into a batch: the output of every file, the engine that runs them, and
// where the last batch went. Main thread only.
class BatchLauncher : public QObject {
    Q_OBJECT

public:
    explicit BatchLauncher(QObject *parent = nullptr);

    [[nodiscard]] ConversionEngine &engine() { return *m_engine; }
    [[nodiscard]] const ConversionEngine &engine() const { return *m_engine; }
    [[nodiscard]] const std::optional<QString> &lastRunDestinationURL() const
    {
        return m_lastRunDestinationURL;
    }

    // Runs these files, after a batch still winding down from a cancel has stopped.
    void launch(const QList<MediaFile> &files, const ConversionSettings &settings,
                DestinationMode destinationMode, bool overwriteExisting,
                std::optional<QString> chosenFolder, FFmpegInstallation installation);
    // Resolves when the retry has ended, at once when there is nothing to retry.
    QCoro::Task<> retryFailed(ConversionSettings settings, FFmpegInstallation installation);
    // What Show in Folder reveals: the first finished output, else the last destination
    // folder.
    [[nodiscard]] std::optional<QString> lastDestinationItem() const;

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
    // The panel that asks where a batch goes.
    [[nodiscard]] static PanelRequest
    conversionFolderPanel(ConversionMode mode, std::optional<QString> startFolder = std::nullopt);

Q_SIGNALS:
    void lastRunDestinationURLChanged();
    // A batch started by launch or retryFailed has ended.
    void batchFinished();

private:
    QCoro::Task<> runBatch(QList<MediaFile> files, ConversionSettings settings,
                           DestinationMode destinationMode, bool overwriteExisting,
                           std::optional<QString> chosenFolder, FFmpegInstallation installation);

    ConversionEngine *m_engine;
    std::optional<QString> m_lastRunDestinationURL;
};

} // namespace pelko
