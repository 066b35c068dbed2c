#pragma once

#include "AppController.h"
#include "FakeExecutable.h"
#include "FakeMediaFramework.h"
#include "MemoryPreferenceStore.h"
#include "OrderlyQuit.h"
#include "state/AppState.h"
#include "toolchain/MediaProbeService.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace pelko::uitest {

// The conversion mode at a place in the modes' order, as the tests' tables number them.
inline qml::ConversionMode::Case modeAt(int index)
{
    return qml::shown(allCases<ConversionMode>().at(index));
}

inline qml::AppearanceMode::Case lookOf(bool dark)
{
    return dark ? qml::AppearanceMode::Case::Dark : qml::AppearanceMode::Case::Light;
}

// One application state with its window controller. Nothing is found unless a test
// writes an ffmpeg into the candidate folder.
struct UiFixture {
    QTemporaryDir dir;
    test::MemoryPreferenceStore preferences;
    std::unique_ptr<MediaProbeService> probe =
        std::make_unique<MediaProbeService>(std::make_shared<test::FakeMediaFramework>());
    WindowAppearance appearance;
    PanelRequester panels;
    QList<QUrl> openedAddresses;
    QString osRelease = QStringLiteral("ID=debian\n");
    int coreCount = 8;
    // Set before start() to have the search try the GPU encoders ffmpeg lists.
    std::optional<GpuTrials> gpuTrials;
    // Set before start() to keep the session in this journal.
    std::optional<QString> sessionJournal;
    std::unique_ptr<AppState> state;
    // Its sites refuse connections, so a check ends in the failed state.
    std::unique_ptr<UpdateManager> updates;
    // Records the status it would end the program with.
    std::unique_ptr<OrderlyQuit> quit;
    std::optional<int> exitStatus;
    std::unique_ptr<AppController> controller;

    [[nodiscard]] QString ffmpegCandidate() const
    {
        // Only names the place the search looks in; the file exists once a test writes it, for
        // example with writeFFmpeg().
        return dir.filePath(QStringLiteral("bin/ffmpeg"));
    }

    QString writeFFmpeg(const QString &path, const QString &version = QStringLiteral("6.1.1"),
                        const QString &encoders = QStringLiteral(" V....D libx264 H.264"))
    {
        // The version is put behind "ffmpeg version ", the form of ffmpeg's own first output line,
        // so "6.1.1" is reported as "ffmpeg version 6.1.1".
        return test::writeFakeFFmpeg(path, QStringLiteral("ffmpeg version ") + version, encoders);
    }

    // The state as at launch: probing, with the first search not yet run.
    void start()
    {
        state = std::make_unique<AppState>(
            AppStateServices{
                .preferences = &preferences,
                .probeService = probe.get(),
                .searchPaths = FFmpegSearchPaths{.resourcesFolder = std::nullopt,
                                                 .ffmpegCandidates = {ffmpegCandidate()},
                                                 .ffprobeCandidates = {},
                                                 .loginShell = test::writeFakeExecutable(
                                                     dir.filePath(QStringLiteral("sh")),
                                                     QStringLiteral("exit 1")),
                                                 .gpuTrials = gpuTrials},
                .panels = &panels,
                .fileViewer = nullptr,
                .appearance = &appearance,
                .downloadsFolder = std::nullopt,
                .sessionJournal = sessionJournal,
            },
            /*skipInitialProbe=*/true);
        const QUrl closedPort(QStringLiteral("http://127.0.0.1:1/"));
        updates = std::make_unique<UpdateManager>(UpdateServices{
            .preferences = &preferences,
            .sites = {closedPort, closedPort},
            .currentVersion = QStringLiteral("0.1.0"),
            .openInBrowser = [this](const QUrl &url) { openedAddresses.append(url); },
        });
        quit = std::make_unique<OrderlyQuit>(*state, [this](int status) { exitStatus = status; });
        controller = std::make_unique<AppController>(
            *state, WindowServices{
                        .preferences = &preferences,
                        .appearance = &appearance,
                        .panels = &panels,
                        .osRelease = osRelease,
                        .coreCount = coreCount,
                        .openAddress = [this](const QUrl &url) { openedAddresses.append(url); },
                        .updates = updates.get(),
                        .quitInOrder = [this] { quit->quit(0); },
                        .presetsPath = presetsPath(),
                    });
    }

    // A presets file of the test's own, none there at first.
    [[nodiscard]] QString presetsPath() const
    {
        return dir.filePath(QStringLiteral("config/presets.json"));
    }

    // Needs start() first, since the state is null until then. It keeps the event loop running
    // until the search has ended, so the result can be checked on the next line.
    void locate() { QCoro::waitFor(state->refreshFFmpegInstallation()); }
};

} // namespace pelko::uitest
