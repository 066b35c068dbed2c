// The session's journal against none: COUNT files (links to one small file in twelve
// folders) dropped into the queue, then, after a clear, the files of one folder converted
// by an ffmpeg that reports progress and finishes at once, eight at a time, each way in
// turn. Prints the main thread's longest gap between two ticks of a 4 ms timer while the
// files come in (with the journal until it holds them) and while they convert, how often the
// journal was written meanwhile, and what one write of the whole queue and one of a few finished
// files take on the writing thread, with their fsync.
//
//   pelko-journal-bench FOLDER COUNT
#include "DriverSupport.h"
#include "MemoryPreferenceStore.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

namespace {

using namespace pelko;

constexpr int folders = 12;

struct Run {
    double intakeGapMs = 0;
    double batchGapMs = 0;
    double batchSeconds = 0;
    int intakeWrites = 0;
    int batchWrites = 0;
    qint64 journalBytes = 0;
};

Run run(const QDir &work, const QString &ffmpeg, const std::optional<QString> &journal)
{
    test::MemoryPreferenceStore preferences;
    AppStateServices services =
        bench::standInServices(preferences, nullptr, ffmpeg, /*showsQueue=*/false);
    services.sessionJournal = journal;
    AppState state(services, /*skipInitialProbe=*/true);
    QCoro::waitFor(state.refreshFFmpegInstallation());
    int writes = 0;
    if (state.session())
        QObject::connect(state.session(), &SessionKeeper::written, [&writes] { ++writes; });
    bench::StallWatch stalls;
    Run result;

    stalls.start();
    QCoro::waitFor(state.addFiles({work.filePath(QStringLiteral("in"))}));
    // Until the journal holds them all.
    if (state.session())
        bench::waitFor(state.session(), &SessionKeeper::written);
    bench::tickAgain();
    result.intakeGapMs = stalls.stop();
    result.intakeWrites = writes;
    if (journal)
        result.journalBytes = QFileInfo(*journal).size();

    state.clearFiles();
    QCoro::waitFor(state.addFiles({work.filePath(QStringLiteral("in/d00"))}));
    ConversionSettings settings = state.userSettings().settings();
    settings.maxConcurrentJobs = 8;
    state.setSettings(settings);
    state.setCustomDestinationURL(work.filePath(QStringLiteral("out")));
    state.setDestinationMode(DestinationMode::customFolder);
    bench::tickAgain();
    writes = 0;
    QElapsedTimer timer;
    stalls.start();
    timer.start();
    state.startConversion();
    bench::waitFor(&state.batch(), &BatchLauncher::batchFinished);
    result.batchSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    bench::tickAgain();
    result.batchGapMs = stalls.stop();
    result.batchWrites = writes;
    QDir(work.filePath(QStringLiteral("out"))).removeRecursively();
    return result;
}

// One write of `session` as the journal's thread makes it, in milliseconds.
double timedWrite(SessionJournal &journal, const SessionRecord &session)
{
    QElapsedTimer timer;
    timer.start();
    if (!journal.write(session))
        return -1;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const std::optional<bench::Workbench> setup =
        bench::workbench(application.arguments(), folders,
                         "for out; do :; done\n"
                         "printf 'out_time_us=500000\\nprogress=continue\\n'\n"
                         "printf converted > \"$out\"\n"
                         "printf 'progress=end\\n'\n");
    if (!setup)
        return 2;
    const QDir &work = setup->work;
    const int count = setup->count;
    const QString &ffmpeg = setup->ffmpeg;

    const QString journal = work.filePath(QStringLiteral("state/session.journal"));
    const Run without = run(work, ffmpeg, std::nullopt);
    const Run with = run(work, ffmpeg, journal);

    SessionRecord session;
    for (int i = 0; i < count; ++i) {
        MediaFile file;
        file.url =
            work.filePath(QStringLiteral("in/d00/clip%1.mp4").arg(i, 5, 10, QLatin1Char('0')));
        file.relativePath = QStringLiteral("d00/clip%1.mp4").arg(i, 5, 10, QLatin1Char('0'));
        session.files.append(file);
    }
    session.batch = SessionRecord::Batch{};
    SessionJournal writer(journal);
    const double whole = timedWrite(writer, session);
    for (int i = 0; i < 8; ++i)
        session.finished.append(
            {session.files[i].url, session.files[i].url + QStringLiteral(".out")});
    const double appended = timedWrite(writer, session);

    std::printf("%d files dropped, then a batch of the %d of one folder\n", count,
                (count + folders - 1) / folders);
    std::printf("without a journal: longest gap %.1f ms while dropping, %.1f ms while "
                "converting (%.1f s)\n",
                without.intakeGapMs, without.batchGapMs, without.batchSeconds);
    std::printf("with the journal: longest gap %.1f ms while dropping, %.1f ms while "
                "converting (%.1f s); %d writes while dropping, %d while converting (%.1f a "
                "second); the journal of %d files is %lld bytes\n",
                with.intakeGapMs, with.batchGapMs, with.batchSeconds, with.intakeWrites,
                with.batchWrites, with.batchWrites / with.batchSeconds, count,
                static_cast<long long>(with.journalBytes));
    std::printf("longest gap, journal / none: %.2f while dropping, %.2f while converting\n",
                with.intakeGapMs / without.intakeGapMs, with.batchGapMs / without.batchGapMs);
    std::printf("on the journal's thread: the whole queue written in %.1f ms, 8 finished files "
                "appended in %.1f ms\n",
                whole, appended);
    return 0;
}
