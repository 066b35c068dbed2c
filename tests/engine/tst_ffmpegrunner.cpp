/*
 * Runs shell scripts as real child processes through JobPipeline::runFFmpeg and checks what comes
 * back: the progress reports, the exit code, the text from standard error and the way the process
 * ended. Each test has a pipeline of its own, because a cancel also holds for runs started on it
 * later. Where a process has to be caught alive, the test waits for its first report before it
 * cancels.
 */
#include "EngineFixtures.h"
#include "TestRegistry.h"
#include "engine/ProcessIOState.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace pelko;
using namespace pelko::test;

namespace {

// One call of the progress callback; either value may be missing from it.
struct Report {
    std::optional<double> progress;
    std::optional<QString> speed;
};

} // namespace

class FFmpegRunnerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString script(const QString &body)
    {
        return writeFakeExecutable(path(QStringLiteral("bin/ffmpeg")), body);
    }

private Q_SLOTS:
    void cleanup()
    {
        // The folder is shared by all tests and rows, so a script or marker file left by one could
        // change the outcome of the next.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void progressStreamEndsAtOne()
    {
        // The times are in microseconds and the duration passed below is 10 seconds, so the three
        // blocks stand for 0.25, 0.5 and 1.0. The sleeps between them make it likely that they
        // arrive in separate reads.
        const QString ffmpeg = script(
            QStringLiteral("printf '%s\\n' \"$@\" > '%1'\n"
                           "printf 'out_time_us=2500000\\nspeed=1.5x\\nprogress=continue\\n'\n"
                           "sleep 0.2\n"
                           "printf 'out_time_us=5000000\\nspeed=N/A\\nprogress=continue\\n'\n"
                           "sleep 0.2\n"
                           "printf 'out_time_us=10000000\\nspeed=2x\\nprogress=end\\n'\n"
                           "echo 'a warning' >&2\n")
                .arg(path(QStringLiteral("arguments"))));
        // A shell would split, unquote or expand these. The script writes one argument per line,
        // so the comparison shows that each arrived whole and unchanged.
        const QStringList arguments = {"-i", "with space 'and quote'.mp4", "$HOME", "out.mp3"};
        JobPipeline pipeline;
        QList<Report> reports;
        const FFmpegRunResult result = QCoro::waitFor(
            pipeline.runFFmpeg(QUuid::createUuid(), ffmpeg, arguments, 10,
                               [&](std::optional<double> progress, std::optional<QString> speed) {
                                   reports.append({progress, speed});
                               }));

        // Standard error alone: the progress lines on standard output must not get into the text.
        QCOMPARE(result, (FFmpegRunResult{0, QStringLiteral("a warning\n")}));
        QCOMPARE(linesOf(path(QStringLiteral("arguments"))), arguments);
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.last().progress, 1.0);
        QCOMPARE(reports.last().speed, QStringLiteral("2x"));
        // However the chunks were cut, nothing goes backwards and N/A is never shown.
        double previous = 0;
        for (const Report &report : reports) {
            // The duration is known here, so each report must carry a progress.
            QVERIFY(report.progress);
            QVERIFY(*report.progress >= previous);
            previous = *report.progress;
            // The speed may be missing, as when ffmpeg gives N/A.
            QVERIFY(!report.speed || *report.speed == QStringLiteral("1.5x") ||
                    *report.speed == QStringLiteral("2x"));
        }
        QCOMPARE(pipeline.activeProcessCount(), 0);
    }

    void failureKeepsExitCodeAndErrorText()
    {
        const QString ffmpeg = script(QStringLiteral("echo 'first' >&2\n"
                                                     "printf 'in.mp4: Invalid data\\n' >&2\n"
                                                     "exit 3"));
        JobPipeline pipeline;
        // No duration and no callback: the result must be complete without them.
        const FFmpegRunResult result =
            QCoro::waitFor(pipeline.runFFmpeg(QUuid::createUuid(), ffmpeg, {}, 0, {}));
        QCOMPARE(result, (FFmpegRunResult{3, QStringLiteral("first\nin.mp4: Invalid data\n")}));
    }

    void standardErrorFloodKeepsTheTail()
    {
        // 300000 bytes are far more than a pipe holds, so the script would block for ever if its
        // standard error were not read while it runs.
        const QString ffmpeg =
            script(QStringLiteral("{ echo HEAD; head -c 300000 /dev/zero | tr '\\0' x; echo;"
                                  " echo END; } >&2\nexit 1"));
        JobPipeline pipeline;
        const FFmpegRunResult result =
            QCoro::waitFor(pipeline.runFFmpeg(QUuid::createUuid(), ffmpeg, {}, 0, {}));
        QCOMPARE(result.exitCode, 1);
        // The text is plain ASCII, so its length in characters equals its bytes. The limit must be
        // used in full, with the start dropped rather than the end, where ffmpeg tells why it
        // failed.
        QCOMPARE(result.standardError.size(), ProcessIOState::stderrTailLimit);
        QVERIFY(result.standardError.endsWith(QStringLiteral("x\nEND\n")));
        QVERIFY(!result.standardError.contains(QStringLiteral("HEAD")));
    }

    void cancelStopsTheProcess_data()
    {
        QTest::addColumn<bool>("ignoresTerminate");
        QTest::addColumn<int>("signal");
        QTest::newRow("stops on SIGTERM") << false << int(SIGTERM);
        // A signal ignored by the shell stays ignored after `exec`, so `sleep` does not react to
        // SIGTERM either and only SIGKILL ends it.
        QTest::newRow("ignores SIGTERM, killed later") << true << int(SIGKILL);
    }
    void cancelStopsTheProcess()
    {
        QFETCH(bool, ignoresTerminate);
        QFETCH(int, signal);
        // `exec` keeps the pipes with the process that gets the signals.
        const QString ffmpeg = script(QStringLiteral("%1echo speed=1x\nexec sleep 30")
                                          .arg(ignoresTerminate ? "trap '' TERM\n" : ""));
        JobPipeline pipeline;
        bool ready = false;
        QCoro::Task<FFmpegRunResult> run = pipeline.runFFmpeg(
            QUuid::createUuid(), ffmpeg, {}, 0,
            [&](std::optional<double>, std::optional<QString>) { ready = true; });
        // The first report proves that the script is past its `trap` line. An earlier cancel could
        // stop the shell before it ignores SIGTERM.
        QTRY_VERIFY(ready);
        QCOMPARE(pipeline.activeProcessCount(), 1);

        QElapsedTimer sinceCancel;
        sinceCancel.start();
        pipeline.cancel();
        const FFmpegRunResult result = QCoro::waitFor(run);

        // For a process ended by a signal the exit code is the signal's number; `crashed` tells it
        // from a script that exits with that number itself.
        QCOMPARE(result.exitCode, signal);
        QCOMPARE(result.end, FFmpegRunResult::End::crashed);
        // The process may not be killed before the delay is over; 100 ms are allowed for inexact
        // timers.
        if (ignoresTerminate)
            QVERIFY(sinceCancel.elapsed() >= JobPipeline::forcedStopDelay.count() - 100);
        // Well below the 30 seconds of the `sleep`, so the process cannot have ended by itself.
        QVERIFY(sinceCancel.elapsed() < 20'000);
        QCOMPARE(pipeline.activeProcessCount(), 0);
    }

    void launchFailure_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << "bin/none" << false;
        QTest::newRow("not executable") << "bin/plain" << true;
    }
    void launchFailure()
    {
        QFETCH(QString, relativePath);
        QFETCH(bool, exists);
        // The content is a working script, so only the missing permission to execute it can make
        // the launch fail.
        if (exists)
            writeFile(path(relativePath), "#!/bin/sh\nexit 0\n");
        JobPipeline pipeline;
        const FFmpegRunResult result =
            QCoro::waitFor(pipeline.runFFmpeg(QUuid::createUuid(), path(relativePath), {}, 0, {}));
        // No process can exit with -1, so this cannot be mistaken for a code from ffmpeg.
        QCOMPARE(result.exitCode, -1);
        QCOMPARE(result.end, FFmpegRunResult::End::notStarted);
        QVERIFY2(!result.standardError.isEmpty(), "the system's description of the failure");
        QCOMPARE(pipeline.activeProcessCount(), 0);
    }

    void nothingStartsAfterCancel()
    {
        const QString ffmpeg = script(QStringLiteral("touch '%1'").arg(path("ran")));
        JobPipeline pipeline;
        // Before any run: the cancel is remembered although there is nothing to stop yet.
        pipeline.cancel();
        const FFmpegRunResult result =
            QCoro::waitFor(pipeline.runFFmpeg(QUuid::createUuid(), ffmpeg, {}, 0, {}));
        QVERIFY(result.exitCode != 0);
        QCOMPARE(result.standardError, QStringLiteral("conversion canceled"));
        // The script's only act is to make this file, so its absence shows that the script did not
        // run at all, rather than being stopped soon after its start.
        QVERIFY(!QFileInfo::exists(path("ran")));
    }
};

PELKO_REGISTER_TEST(FFmpegRunnerTest)
#include "tst_ffmpegrunner.moc"
