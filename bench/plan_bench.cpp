// Plans a batch of COUNT queued files spread over twelve folders, converted into a custom
// folder, two ways in turn, three rounds each: on the main thread, as a launch used to
// (BatchLauncher::batchJobs, then the sweep of stale temporary files), and through
// AppState::startConversion, as the window starts a batch, until the batch runs. For each it
// prints the best time and the best of the main thread's longest gaps between two ticks of a
// 4 ms timer while the plan was made; for startConversion the time runs until the engine has
// taken the jobs, and the longest gap also until the batch runs, with the batch's start (the
// engine's own look-ups of every source and output, then the first ffmpeg runs). ffmpeg is a
// script that waits until it is stopped.
//
//   pelko-plan-bench FOLDER COUNT
#include "DriverSupport.h"
#include "MemoryPreferenceStore.h"
#include "engine/OutputPlacement.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

using namespace pelko;

constexpr int rounds = 3;
constexpr int folders = 12;

struct Round {
    double planMs = 0;
    // The longest gap while the plan was made; for startConversion also the longest until
    // the batch runs.
    double planningGapMs = 0;
    double runningGapMs = 0;
};

Round onTheMainThread(AppState &state, bench::StallWatch &stalls)
{
    QElapsedTimer timer;
    stalls.start();
    timer.start();
    const QList<ConversionJob> jobs =
        BatchLauncher::batchJobs(state.queue().files(), state.userSettings().settings(),
                                 state.userSettings().destinationMode(),
                                 state.userSettings().existingOutputs(),
                                 state.userSettings().customDestinationURL())
            .jobs;
    removeStaleTemporaryFiles(jobs);
    const double planMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    bench::tickAgain();
    return Round{.planMs = planMs, .planningGapMs = stalls.stop(), .runningGapMs = 0};
}

Round throughStartConversion(AppState &state, bench::StallWatch &stalls)
{
    const ConversionEngine &engine = state.batch().engine();
    QElapsedTimer timer;
    double planMs = 0;
    double planningGapMs = 0;
    // The plan is ready when the engine takes its jobs.
    const QMetaObject::Connection planned =
        QObject::connect(&engine, &ConversionEngine::jobsReset, &engine, [&] {
            planMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            planningGapMs = stalls.longest();
        });
    stalls.start();
    timer.start();
    state.startConversion();
    while (!engine.isRunning())
        bench::waitFor(&engine, &ConversionEngine::isRunningChanged);
    bench::tickAgain();
    const double gapMs = stalls.stop();
    QObject::disconnect(planned);
    state.cancelConversion();
    while (engine.isRunning())
        bench::waitFor(&engine, &ConversionEngine::isRunningChanged);
    return Round{.planMs = planMs, .planningGapMs = planningGapMs, .runningGapMs = gapMs};
}

Round best(const QList<Round> &runs)
{
    Round fastest = runs.first();
    for (const Round &run : runs) {
        fastest.planMs = std::min(fastest.planMs, run.planMs);
        fastest.planningGapMs = std::min(fastest.planningGapMs, run.planningGapMs);
        fastest.runningGapMs = std::min(fastest.runningGapMs, run.runningGapMs);
    }
    return fastest;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const std::optional<bench::Workbench> setup =
        bench::workbench(application.arguments(), folders, "exec sleep 600\n");
    if (!setup)
        return 2;
    const QDir &work = setup->work;
    const int count = setup->count;
    const QString &ffmpeg = setup->ffmpeg;

    test::MemoryPreferenceStore preferences;
    AppState state(bench::standInServices(preferences, nullptr, ffmpeg, /*showsQueue=*/false),
                   /*skipInitialProbe=*/true);
    QCoro::waitFor(state.refreshFFmpegInstallation());
    if (!state.ffmpeg().installation())
        return 2;
    ConversionSettings settings = state.userSettings().settings();
    settings.maxConcurrentJobs = 2;
    state.setSettings(settings);
    state.setCustomDestinationURL(work.filePath(QStringLiteral("out")));
    state.setDestinationMode(DestinationMode::customFolder);
    QCoro::waitFor(state.addFiles({work.filePath(QStringLiteral("in"))}));
    if (state.queue().files().size() != count) {
        std::fprintf(stderr, "queued %lld of %d files\n",
                     static_cast<long long>(state.queue().files().size()), count);
        return 1;
    }

    bench::StallWatch stalls;
    QList<Round> mainThread;
    QList<Round> launched;
    for (int round = 0; round < rounds; ++round) {
        mainThread.append(onTheMainThread(state, stalls));
        launched.append(throughStartConversion(state, stalls));
        if (state.batch().engine().jobs().size() != count)
            return 1;
    }
    const Round before = best(mainThread);
    const Round after = best(launched);
    std::printf("%d files in %d folders, best of %d rounds\n", count, folders, rounds);
    std::printf("on the main thread: planned in %.0f ms, longest gap %.1f ms\n", before.planMs,
                before.planningGapMs);
    std::printf("through startConversion: planned and taken by the engine in %.0f ms; longest "
                "gap until the batch runs %.1f ms, %.1f ms of it while planning\n",
                after.planMs, after.runningGapMs, after.planningGapMs);
    std::printf("longest gap, startConversion / main thread: %.3f until the batch runs, %.3f "
                "while planning\n",
                after.runningGapMs / before.planningGapMs,
                after.planningGapMs / before.planningGapMs);
    std::printf("planning time, startConversion / main thread: %.2f\n",
                after.planMs / before.planMs);
    return 0;
}
