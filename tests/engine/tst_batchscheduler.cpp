/*
 * Runs whole batches through a ConversionEngine, with shell scripts in place of ffmpeg, and checks
 * how many jobs run at once and what cancelling, retrying, resetting or destroying the engine
 * leaves behind. Some scripts finish at once, others write part of their output and then hang, so
 * a test can hold a batch at a known point. A test that steps in keeps the task from executeJobs,
 * waits with QTRY_COMPARE for that point, acts, and then waits for the task to end. The scripts
 * log their inputs to `started` in the shared temporary folder, which gives a record of launches
 * that does not depend on the engine's own figures.
 */
#include "EngineFixtures.h"
#include "TestRegistry.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

using namespace pelko;
using namespace pelko::test;

namespace {

using Kind = ConversionJob::Status::Kind;

// Inputs whose name starts with "quick" convert at once; the others write part of their
// output and then run until they are stopped.
const QString quickOrEndless =
    QStringLiteral("case \"$in\" in\n"
                   "  */quick*) printf converted > \"$out\"; printf 'progress=end\\n'; exit 0;;\n"
                   "esac\n"
                   "printf partial > \"$out\"\necho speed=1x\nexec sleep 30\n");

// Succeeds for whatever input it is given. The output is the 9 bytes of "converted", which the
// byte totals and the content checks below count on.
const QString converts = QStringLiteral("printf converted > \"$out\"\nprintf 'progress=end\\n'\n");

// An explicit limit, so the number of slots does not follow from the cores of the machine that
// runs the tests.
ConversionSettings limitedTo(qint64 jobsAtOnce)
{
    ConversionSettings settings;
    settings.mode = ConversionMode::audioToAudio;
    settings.useHardwareAcceleration = false;
    settings.maxConcurrentJobs = jobsAtOnce;
    return settings;
}

qsizetype countOf(const ConversionEngine &engine, Kind kind)
{
    return std::count_if(engine.jobs().cbegin(), engine.jobs().cend(),
                         [kind](const ConversionJob &job) { return job.status.kind == kind; });
}

} // namespace

class BatchSchedulerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }
    [[nodiscard]] FFmpegInstallation fake(const QString &name, const QString &body) const
    {
        // The log folder is the same for each fake, whatever its name: two fakes used in one test
        // append to one `started` file.
        return {writeFakeConverter(path(QStringLiteral("bin/") + name), m_dir.path(), body),
                std::nullopt,
                QStringLiteral("fake"),
                {}};
    }
    // One job per name, sources in in/ (100 bytes each), outputs in out/.
    QList<ConversionJob> jobs(const QStringList &names)
    {
        QList<ConversionJob> list;
        for (const QString &name : names) {
            const QString source = path(QStringLiteral("in/") + name + QStringLiteral(".wav"));
            // Written before conversionJob() is called, which reads the file's size from disk: ten
            // jobs make 1000 input bytes.
            writeFile(source, QByteArray(100, 'w'));
            list.append(conversionJob(
                source, path(QStringLiteral("out/") + name + QStringLiteral(".mp3"))));
        }
        return list;
    }
    // The quick jobs come first in the batch, so they end and free their slots before the endless
    // ones fill them for good. With (2, 7) and two slots, jobs 0 and 1 end, 2 and 3 hold the
    // slots, and 4 to 8 never get one.
    QList<ConversionJob> quickThenEndless(int quick, int endless)
    {
        QStringList names;
        for (int i = 0; i < quick; ++i)
            names.append(QStringLiteral("quick%1").arg(i));
        for (int i = 0; i < endless; ++i)
            names.append(QStringLiteral("endless%1").arg(i));
        return jobs(names);
    }

private Q_SLOTS:
    void cleanup()
    {
        // Takes the folder itself away too, so it must be made again: the one QTemporaryDir serves
        // all the tests, and lines left in `started` would upset the next test's counts.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void neverMoreThanTheLimit()
    {
        // The short sleep lets neighbouring jobs overlap, so that two at once can be seen at all.
        const FFmpegInstallation installation =
            fake(QStringLiteral("ffmpeg"), QStringLiteral("sleep 0.1\n") + converts);
        QStringList names;
        for (int i = 0; i < 10; ++i)
            names.append(QStringLiteral("song%1").arg(i));
        const QList<ConversionJob> batch = jobs(names);

        ConversionEngine engine;
        qsizetype mostRunning = 0;
        // With two slots, job 5 needs at least four jobs done before it. Jobs 0 and 1 are compared
        // with -1 and 0 and can never set this.
        bool startedBeforeASlotFreed = false;
        QList<qsizetype> startOrder;
        connect(&engine, &ConversionEngine::jobChanged, this, [&](qsizetype index) {
            mostRunning = std::max(mostRunning, countOf(engine, Kind::running));
            // A job can be reported several times while it runs; only the first report that shows
            // it running counts as its start.
            if (engine.jobs()[index].status.kind != Kind::running || startOrder.contains(index))
                return;
            startOrder.append(index);
            // Job k (from 0) may start only once k - 1 jobs have ended.
            if (countOf(engine, Kind::done) < index - 1)
                startedBeforeASlotFreed = true;
        });
        QCoro::waitFor(engine.executeJobs(batch, limitedTo(2), installation));

        // Exactly two: more would break the limit, fewer would leave a slot unused.
        QCOMPARE(mostRunning, 2);
        QVERIFY(!startedBeforeASlotFreed);
        QCOMPARE(startOrder, (QList<qsizetype>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        QStringList inputs;
        for (const ConversionJob &job : batch)
            inputs.append(job.file.url);
        QStringList started = linesOf(path(QStringLiteral("started")));
        // Scripts running side by side may log in either order. The names end in one digit, so
        // sorting brings them back to the order of the batch.
        started.sort();
        QCOMPARE(started, inputs);
        QCOMPARE(engine.completedCount(), 10);
        QVERIFY(engine.isFinished());
        QVERIFY(!engine.isRunning());
        QCOMPARE(engine.totalInputBytesCompleted(), 1000);
        // sizeof counts the closing zero byte of the literal, hence the - 1: ten outputs of 9
        // bytes make 90.
        QCOMPARE(engine.totalOutputBytesCompleted(), 10 * qsizetype(sizeof("converted") - 1));
        QCOMPARE(engine.overallProgress(), 1.0);
    }

    void cancelThenRetry()
    {
        const QList<ConversionJob> batch = quickThenEndless(2, 7);
        // What the sources hold before the run, compared at the end: neither the cancel nor the
        // retry may touch them.
        QHash<QString, QByteArray> sources;
        for (const ConversionJob &job : batch)
            sources.insert(job.file.url, contentsOf(job.file.url));

        ConversionEngine engine;
        QCoro::Task<> run = engine.executeJobs(
            batch, limitedTo(2), fake(QStringLiteral("endless-ffmpeg"), quickOrEndless));
        QTRY_COMPARE(countOf(engine, Kind::done), 2);
        QTRY_COMPARE(countOf(engine, Kind::running), 2);
        // A job can count as running before its script has written anything. Waiting for two files
        // that are not empty makes sure the cancel has partial output to remove.
        QTRY_COMPARE(temporaryFilesWrittenBelow(m_dir.path()), 2);
        QVERIFY(engine.isRunning());

        engine.cancel();
        QCoro::waitFor(run);

        // The three outcomes side by side: two jobs done before the cancel, two whose process it
        // stopped, and five that never had a process. The last two kinds both count as failed,
        // with different messages, so 2 + 5 = 7 can be retried.
        QList<ConversionJob::Status> statuses;
        for (const ConversionJob &job : engine.jobs())
            statuses.append(job.status);
        const auto canceled = ConversionJob::Status::failed("conversion canceled");
        const auto notStarted = ConversionJob::Status::failed("cancelled before it started");
        QCOMPARE(statuses, (QList<ConversionJob::Status>{ConversionJob::Status::done(),
                                                         ConversionJob::Status::done(), canceled,
                                                         canceled, notStarted, notStarted,
                                                         notStarted, notStarted, notStarted}));
        QVERIFY(!engine.isRunning());
        QVERIFY(engine.isFinished());
        QCOMPARE(engine.failedJobs().size(), 7);
        QCOMPARE(engine.estimatedSecondsRemaining(), std::nullopt);
        QCOMPARE(engine.activeProcessCount(), 0);
        QCOMPARE(temporaryFilesBelow(m_dir.path()), QStringList());
        for (const ConversionJob &job : engine.jobs().mid(2))
            QVERIFY2(!QFileInfo::exists(job.outputURL), qPrintable(job.outputURL));

        // Four inputs by now, two quick and two endless. The retry appends to the same file, so
        // its own launches are what follows these lines.
        const QStringList startedBefore = linesOf(path(QStringLiteral("started")));
        // Another fake, since the first would hang on the endless inputs again.
        QCoro::waitFor(
            engine.retryFailed(limitedTo(2), fake(QStringLiteral("working-ffmpeg"), converts)));

        QCOMPARE(engine.completedCount(), 9);
        const QStringList startedByRetry =
            linesOf(path(QStringLiteral("started"))).mid(startedBefore.size());
        QCOMPARE(startedByRetry.size(), 7);
        // The two jobs already done are not converted a second time.
        QVERIFY(!startedByRetry.join(u'\n').contains(QStringLiteral("quick")));
        for (const ConversionJob &job : engine.jobs())
            QCOMPARE(contentsOf(job.outputURL), "converted");
        for (auto source = sources.cbegin(); source != sources.cend(); ++source)
            QCOMPARE(contentsOf(source.key()), source.value());
    }

    // Neither call may disturb a running batch. Both waits come back while an endless job still
    // holds the only slot, so neither call waits for the batch to end.
    void callsThatWaitForTheRunningBatch()
    {
        ConversionEngine engine;
        QCoro::Task<> first =
            engine.executeJobs(quickThenEndless(1, 3), limitedTo(1),
                               fake(QStringLiteral("endless-ffmpeg"), quickOrEndless));
        QTRY_COMPARE(countOf(engine, Kind::done), 1);
        QTRY_COMPARE(countOf(engine, Kind::running), 1);

        // Nothing has failed, so there is nothing to retry and nothing is stopped.
        QCoro::waitFor(engine.retryFailed(limitedTo(1), fake(QStringLiteral("working"), converts)));
        QVERIFY(engine.isRunning());
        QVERIFY(!engine.isCancelRequested());
        // A second batch is refused while this one runs.
        QCoro::waitFor(engine.executeJobs(quickThenEndless(0, 1), limitedTo(1),
                                          fake(QStringLiteral("working"), converts)));
        // The first batch's 1 + 3 jobs; had the second batch of one job been taken, it would stand
        // here instead.
        QCOMPARE(engine.jobs().size(), 4);
        QCOMPARE(countOf(engine, Kind::running), 1);

        engine.cancel();
        QCoro::waitFor(first);
        // The endless job that was running and the two still waiting for the slot.
        QCOMPARE(engine.failedJobs().size(), 3);
    }

    // Here one job has failed, so there is something to retry: "a" fails by itself, "b" holds the
    // only slot and "c" waits.
    void retryCancelsTheRunningBatchFirst()
    {
        ConversionEngine engine;
        QCoro::Task<> first = engine.executeJobs(
            jobs({"a", "b", "c"}), limitedTo(1),
            fake(QStringLiteral("first"),
                 QStringLiteral("case \"$in\" in */a.wav) echo 'Unknown encoder' >&2; exit 1;; "
                                "esac\n") +
                     quickOrEndless));
        QTRY_COMPARE(engine.failedJobs().size(), 1);
        QTRY_COMPARE(countOf(engine, Kind::running), 1);

        QCoro::waitFor(engine.retryFailed(limitedTo(1), fake(QStringLiteral("second"), converts)));

        // Checked without waiting for it: the first run must have ended by the time the retry is
        // through.
        QVERIFY(first.isReady());
        // All three, though only "a" had failed when the retry was called: "b" and "c" were cut
        // short by the cancel and are converted as well.
        QCOMPARE(engine.completedCount(), 3);
        QVERIFY(engine.isFinished());
        QCOMPARE(temporaryFilesBelow(m_dir.path()), QStringList());
    }

    void currentFileNameIsTheFirstOfTheRunningNames()
    {
        // Two inputs named alike in different folders; one ends while the other runs.
        QList<ConversionJob> batch = jobs({"quick", "zz-endless"});
        // Same file name as the first job's source, and conversionJob() keeps only the file name
        // as relative path. The extra case in the script, tested before the "quick" one, makes
        // this input hang.
        const QString sameName = path(QStringLiteral("other/quick.wav"));
        writeFile(sameName, "w");
        batch.insert(1, conversionJob(sameName, path(QStringLiteral("out/other.mp3"))));
        const FFmpegInstallation installation = fake(
            QStringLiteral("ffmpeg"),
            QStringLiteral("case \"$in\" in */other/*) echo speed=1x; exec sleep 30;; esac\n") +
                quickOrEndless);

        ConversionEngine engine;
        QCoro::Task<> run = engine.executeJobs(batch, limitedTo(3), installation);
        QTRY_COMPARE(countOf(engine, Kind::done), 1);
        QTRY_COMPARE(countOf(engine, Kind::running), 2);
        // The name must outlast the job in in/ that ended, since the one in other/ still runs
        // under it. Dropping a name as soon as one of its jobs ends would give "zz-endless.wav".
        QCOMPARE(engine.currentFileName(), QStringLiteral("quick.wav"));

        engine.cancel();
        QCoro::waitFor(run);
        QCOMPARE(engine.currentFileName(), std::nullopt);
    }

    void resetForgetsTheRunningBatch()
    {
        const QList<ConversionJob> batch = quickThenEndless(0, 3);
        ConversionEngine engine;
        // Set up before the batch starts, so the two signals expected below cover the start as
        // well as the reset.
        QSignalSpy resets(&engine, &ConversionEngine::jobsReset);
        QCoro::Task<> run = engine.executeJobs(
            batch, limitedTo(2), fake(QStringLiteral("endless-ffmpeg"), quickOrEndless));
        QTRY_COMPARE(temporaryFilesWrittenBelow(m_dir.path()), 2);

        engine.reset();
        // Checked before control goes back to the event loop: the list is empty as soon as reset()
        // returns, while the run itself ends only in the wait below.
        QVERIFY(engine.jobs().isEmpty());
        QCOMPARE(resets.size(), 2);
        QCOMPARE(engine.currentFileName(), std::nullopt);
        QVERIFY(!engine.isCancelRequested());
        QCoro::waitFor(run);

        // The stopped jobs found their places gone and wrote nothing; the third never ran.
        QVERIFY(engine.jobs().isEmpty());
        QVERIFY(!engine.isRunning());
        QCOMPARE(linesOf(path(QStringLiteral("started"))).size(), 2);
        QCOMPARE(temporaryFilesBelow(m_dir.path()), QStringList());
        for (const ConversionJob &job : batch)
            QVERIFY(!QFileInfo::exists(job.outputURL));
    }

    void engineDestroyedDuringARun()
    {
        const QList<ConversionJob> batch = quickThenEndless(0, 2);
        // On the heap, so that it can be deleted while the task it returned is still held.
        auto *engine = new ConversionEngine;
        QCoro::Task<> run = engine->executeJobs(
            batch, limitedTo(2), fake(QStringLiteral("endless-ffmpeg"), quickOrEndless));
        QTRY_COMPARE(temporaryFilesWrittenBelow(m_dir.path()), 2);

        delete engine;
        // The partial outputs must be gone when the destructor returns, with no help from the
        // event loop. The same check after the wait shows that the task, which outlives the
        // engine, leaves no new ones.
        QCOMPARE(temporaryFilesBelow(m_dir.path()), QStringList());
        QCoro::waitFor(run);
        QCOMPARE(temporaryFilesBelow(m_dir.path()), QStringList());
        for (const ConversionJob &job : batch)
            QVERIFY(!QFileInfo::exists(job.outputURL));
    }
};

PELKO_REGISTER_TEST(BatchSchedulerTest)
#include "tst_batchscheduler.moc"
