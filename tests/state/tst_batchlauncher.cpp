#include "FakeExecutable.h"
#include "HeldThreadPool.h"
#include "StateFixtures.h"
#include "TestRegistry.h"
#include "engine/OutputNaming.h"
#include "state/BatchLauncher.h"

#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace pelko;
using namespace pelko::test;

class BatchLauncherTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The argument has to be relative: QTemporaryDir::filePath returns an empty string for an
    // absolute path.
    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // An ffmpeg that fails each conversion, counting them in `runs`.
    [[nodiscard]] FFmpegInstallation failingFFmpeg() const
    {
        FFmpegInstallation installation;
        // The script appends, so the log keeps its count across several batches of one test, and
        // the non-zero exit makes the conversion fail. The log's path sits inside single quotes in
        // the shell command, so it must not contain one itself.
        installation.ffmpegPath = writeFakeExecutable(
            path(QStringLiteral("bin/ffmpeg")),
            QStringLiteral("echo run >> '%1'; echo 'Conversion failed!' >&2; exit 1")
                .arg(path(QStringLiteral("runs"))));
        return installation;
    }

    // Enough files in `folder` for their plan to take a while, each empty, so that its job
    // fails before any ffmpeg starts.
    [[nodiscard]] QList<MediaFile> manyFiles(const QString &folder, int count = 3000) const
    {
        QList<MediaFile> files;
        for (int i = 0; i < count; ++i) {
            // Pads the number to five digits: 7 gives clip00007.mov, and the last of 3000 files is
            // clip02999.mov.
            const QString name = QStringLiteral("clip%1.mov").arg(i, 5, 10, QLatin1Char('0'));
            touch(path(folder + u'/' + name), {});
            files.append(queued(path(folder + u'/' + name), name, MediaKind::video));
        }
        return files;
    }

    // A hidden folder and file that a killed run left in `folder`.
    [[nodiscard]] QString staleTemporaryOutput(const QString &folder) const
    {
        // Asks the naming code for the path instead of spelling it out, so the leftover has the
        // form the sweep looks for. x.mp4 itself is not created.
        const QString stale = temporaryOutputPath(path(folder + QStringLiteral("/x.mp4")));
        touch(stale);
        return stale;
    }

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row. Without it, files would carry
    // over: the log's line counts would add up across rows, and leftover outputs would shift later
    // names to "(2)".
    void cleanup()
    {
        QDir(m_dir.path()).removeRecursively();
        // removeRecursively deletes the root directory too, so it is made again for the next test
        // to use the same path.
        QDir().mkpath(m_dir.path());
    }

    void plannedOutputs_data()
    {
        QTest::addColumn<MediaFile>("file");
        QTest::addColumn<ConversionMode>("mode");
        QTest::addColumn<DestinationMode>("destination");
        QTest::addColumn<std::optional<QString>>("chosen");
        QTest::addColumn<QString>("output");
        // A table value must have exactly its column's type, so the empty case is a typed
        // optional, not a bare std::nullopt.
        const auto none = std::optional<QString>();
        QTest::newRow("custom folder, audio")
            << queued("/Music/Live/set1.flac", "set1.flac", MediaKind::audio)
            << ConversionMode::audioToAudio << DestinationMode::customFolder
            << std::optional<QString>("/Volumes/Out") << "/Volumes/Out/set1.m4a";
        // The folders of the queued relative path are rebuilt below the chosen one: "/Out" plus
        // "Shoot/Day1" plus "a.mp4".
        QTest::newRow("chosen folder mirrors sub-folders")
            << queued("/Media/Shoot/Day1/a.mov", "Shoot/Day1/a.mov", MediaKind::video)
            << ConversionMode::videoToVideo << DestinationMode::askEveryTime
            << std::optional<QString>("/Out") << "/Out/Shoot/Day1/a.mp4";
        // A folder is passed but has no effect in this mode, and the relative "Shoot/" is not
        // mirrored either: the output lands directly next to the source.
        QTest::newRow("beside the source")
            << queued("/Movies/clip.mov", "Shoot/clip.mov", MediaKind::video)
            << ConversionMode::videoToVideo << DestinationMode::sameAsSource
            << std::optional<QString>("/Out") << "/Movies/clip.mp4";
        // The source's own folder, /Movies/Trip, takes the place of the chosen one, and the
        // relative path "Trip/clip.mov" is still mirrored below it, so Trip appears twice.
        QTest::newRow("no folder chosen falls back to the source's")
            << queued("/Movies/Trip/clip.mov", "Trip/clip.mov", MediaKind::video)
            << ConversionMode::videoToVideo << DestinationMode::customFolder << none
            << "/Movies/Trip/Trip/clip.mp4";
        // Just the last suffix is exchanged; the earlier dots belong to the name.
        QTest::newRow("name with dots")
            << queued("/M/my.song.v2.wav", "my.song.v2.wav", MediaKind::audio)
            << ConversionMode::audioToAudio << DestinationMode::sameAsSource << none
            << "/M/my.song.v2.m4a";
    }
    void plannedOutputs()
    {
        QFETCH(MediaFile, file);
        QFETCH(ConversionMode, mode);
        QFETCH(DestinationMode, destination);
        QFETCH(std::optional<QString>, chosen);
        QFETCH(QString, output);
        ConversionSettings settings;
        settings.mode = mode;
        // Set explicitly because the audio rows expect .m4a, so they don't depend on the default
        // codec.
        settings.audioCodec = AudioCodec::aac;
        const QList<ConversionJob> jobs =
            BatchLauncher::plannedJobs({file}, settings, destination, chosen);
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs.first().outputURL, output);
        QCOMPARE(jobs.first().file, file);
        QCOMPARE(jobs.first().status, ConversionJob::Status::pending());
    }

    // All three sources would naturally become a.mp4 in the same folder, and a.mp4 is itself one
    // of them, so each needs another name.
    void twoSourcesNeverShareAnOutput()
    {
        touch(path(QStringLiteral("a.mov")));
        touch(path(QStringLiteral("a.mkv")));
        touch(path(QStringLiteral("a.mp4")));
        const QList<MediaFile> files = {
            queued(path(QStringLiteral("a.mov")), "a.mov", MediaKind::video),
            queued(path(QStringLiteral("a.mkv")), "a.mkv", MediaKind::video),
            queued(path(QStringLiteral("a.mp4")), "a.mp4", MediaKind::video)};
        const QList<ConversionJob> jobs =
            BatchLauncher::batchJobs(files, ConversionSettings{}, DestinationMode::sameAsSource, {},
                                     std::nullopt)
                .jobs;
        // A set drops equal paths, so a size of 3 below proves that the three outputs differ.
        QSet<QString> outputs;
        for (const ConversionJob &job : jobs) {
            QVERIFY(job.outputURL.endsWith(QLatin1String(".mp4")));
            outputs.insert(job.outputURL);
        }
        QCOMPARE(outputs.size(), 3);
        // The existing a.mp4 is a source of the batch, so nothing may write over it.
        QVERIFY(!outputs.contains(path(QStringLiteral("a.mp4"))));
    }

    // A launch plans off the main thread and starts the jobs the queue's order and the
    // naming rules give, with what each may replace; the sweep of a killed run's leftovers
    // still comes first. Every source is "in/…", queued with the path below "in/".
    void launchedJobs_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<DestinationMode>("destination");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QStringList>("outputs");

        QTest::newRow("queue order")
            << QStringList{} << QStringList{"in/c.mov", "in/a.mov", "in/b.mov"}
            << DestinationMode::customFolder << false
            << QStringList{"out/c.mp4", "out/a.mp4", "out/b.mp4"};
        // Two different clashes: a.mov wants a.mp4, which is another source, and gets a number;
        // a.mp4 would be written onto itself and gets "(converted)".
        QTest::newRow("beside the sources, one of them in the way")
            << QStringList{} << QStringList{"in/a.mov", "in/a.mp4"} << DestinationMode::sameAsSource
            << false << QStringList{"in/a (2).mp4", "in/a (converted).mp4"};
        QTest::newRow("existing output kept")
            << QStringList{"out/a.mp4"} << QStringList{"in/a.mov"} << DestinationMode::customFolder
            << false << QStringList{"out/a (2).mp4"};
        // The output keeps its plain name here. As the conversion fails, the old file must still
        // be there afterwards, which the end of launchedJobs checks.
        QTest::newRow("existing output replaced")
            << QStringList{"out/a.mp4"} << QStringList{"in/a.mov"} << DestinationMode::customFolder
            << true << QStringList{"out/a.mp4"};
        QTest::newRow("sub-folders mirrored")
            << QStringList{} << QStringList{"in/x/a.mov", "in/y/a.mov"}
            << DestinationMode::customFolder << false << QStringList{"out/x/a.mp4", "out/y/a.mp4"};
        // The source queued first keeps the plain name; the later one is numbered, though neither
        // output exists on disk yet.
        QTest::newRow("two sources, one name")
            << QStringList{} << QStringList{"in/a.mov", "in/a.mkv"} << DestinationMode::customFolder
            << false << QStringList{"out/a.mp4", "out/a (2).mp4"};
    }
    void launchedJobs()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, sources);
        QFETCH(DestinationMode, destination);
        QFETCH(bool, overwrite);
        QFETCH(QStringList, outputs);
        for (const QString &file : existing)
            touch(path(file));
        QList<MediaFile> files;
        for (const QString &source : sources) {
            touch(path(source));
            // section drops the leading "in", so "in/x/a.mov" is queued as "x/a.mov" and its
            // sub-folder can be mirrored.
            files.append(queued(path(source), source.section(u'/', 1), MediaKind::video));
        }
        // Planted before the launch, in the folder the first output goes to: for "out/x/a.mp4"
        // that is out/x.
        const QString stale = staleTemporaryOutput(QFileInfo(outputs.first()).path());
        BatchLauncher launcher;
        QSignalSpy finished(&launcher, &BatchLauncher::batchFinished);
        launcher.launch(files, ConversionSettings{}, destination, {.overwrite = overwrite},
                        path(QStringLiteral("out")), failingFFmpeg());
        QVERIFY(finished.wait(20'000));

        const QList<ConversionJob> &jobs = launcher.engine().jobs();
        QCOMPARE(jobs.size(), files.size());
        for (qsizetype i = 0; i < jobs.size(); ++i) {
            QCOMPARE(jobs[i].file, files[i]);
            // cleanPath evens out doubled slashes and the like, so the comparison is about the
            // location, not the spelling.
            QCOMPARE(QDir::cleanPath(jobs[i].outputURL), path(outputs[i]));
            QCOMPARE(jobs[i].mayReplaceExisting, overwrite);
            QVERIFY(jobs[i].status.isFailed());
        }
        QVERIFY(!QFileInfo::exists(stale));
        // touch writes "x" by default. Finding it unchanged shows that a failed conversion leaves
        // an existing output alone, even where replacing it was allowed.
        for (const QString &file : existing)
            QCOMPARE(contentsOf(path(file)), "x");
    }

    // The window's thread goes on turning its event loop while a large batch is planned, and
    // the plan keeps off Qt's global pool, which the window's painting waits for.
    void eventLoopTurnsWhileABatchIsPlanned()
    {
        // Declared before the launcher, so it is in place when planning starts and is destroyed
        // after the launcher.
        const HeldThreadPool held;
        const QList<MediaFile> files = manyFiles(QStringLiteral("in"));
        BatchLauncher launcher;
        QSignalSpy finished(&launcher, &BatchLauncher::batchFinished);
        launcher.launch(files, ConversionSettings{}, DestinationMode::customFolder, {},
                        path(QStringLiteral("out")), failingFFmpeg());
        // Both checks run before the event loop turns again: the launch is under way, but the
        // engine has no jobs until the plan is handed over.
        QVERIFY(launcher.isLaunching());
        QVERIFY(launcher.engine().jobs().isEmpty());
        int turnsWhilePlanning = 0;
        QTimer turns;
        // With an interval of 0 the timer fires each time the event loop comes round. Turns are
        // counted while the launcher is still planning, so the count stays 0 if planning blocks
        // this thread.
        connect(&turns, &QTimer::timeout, this, [&] {
            if (launcher.isLaunching())
                ++turnsWhilePlanning;
        });
        turns.start(0);

        QVERIFY(finished.wait(60'000));
        QVERIFY(turnsWhilePlanning > 0);
        QVERIFY(!launcher.isLaunching());
        QCOMPARE(launcher.engine().jobs().size(), files.size());
        // Relies on the default of 3000 files in manyFiles, whose numbering ends at 2999.
        QCOMPARE(launcher.engine().jobs().last().outputURL,
                 path(QStringLiteral("out/clip02999.mp4")));
    }

    // Destroyed while it plans, the launcher waits only for the file being named: the
    // sweep at the plan's end never comes, and the plan's end starts nothing.
    void destroyedWhilePlanning()
    {
        const QList<MediaFile> files = manyFiles(QStringLiteral("in"));
        const QString stale = staleTemporaryOutput(QStringLiteral("out"));
        // Held by pointer so that the test picks the moment of destruction, ahead of the
        // processEvents call below.
        auto launcher = std::make_unique<BatchLauncher>();
        launcher->launch(files, ConversionSettings{}, DestinationMode::customFolder, {},
                         path(QStringLiteral("out")), failingFFmpeg());
        QVERIFY(launcher->isLaunching());
        launcher.reset();
        // Had the destructor waited for the whole plan, the sweep would have removed this file by
        // now.
        QVERIFY(QFileInfo::exists(stale));
        // The plan's end reaches the launch after its launcher has gone.
        QCoreApplication::processEvents();
        QVERIFY(QFileInfo::exists(stale));
    }

    // What is asked after a launch whose plan is not ready replaces it: one batch runs, the
    // one asked last.
    void laterRequestReplacesAPlannedBatch_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::newRow("another launch") << false;
        QTest::newRow("a retry") << true;
    }
    void laterRequestReplacesAPlannedBatch()
    {
        QFETCH(bool, retry);
        const FFmpegInstallation installation = failingFFmpeg();
        touch(path(QStringLiteral("first/a.mov")));
        const QList<MediaFile> first = {
            queued(path(QStringLiteral("first/a.mov")), "a.mov", MediaKind::video)};
        BatchLauncher launcher;
        QSignalSpy finished(&launcher, &BatchLauncher::batchFinished);
        // A retry needs a failed job, so this row first runs a batch to its end. Clearing the spy
        // then leaves just the signals of the two requests below to be counted.
        if (retry) {
            launcher.launch(first, ConversionSettings{}, DestinationMode::sameAsSource, {},
                            std::nullopt, installation);
            QVERIFY(finished.wait(20'000));
            finished.clear();
        }
        launcher.launch(manyFiles(QStringLiteral("second")), ConversionSettings{},
                        DestinationMode::sameAsSource, {}, std::nullopt, installation);
        if (retry)
            launcher.retryFailed(ConversionSettings{}, installation);
        else
            launcher.launch(first, ConversionSettings{}, DestinationMode::sameAsSource, {},
                            std::nullopt, installation);
        // Two signals are expected although one batch runs: the replaced request reports its end
        // as well. A single wait would return at the first of them, so the count is polled.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 20'000);
        QVERIFY(!launcher.isLaunching());
        QCOMPARE(launcher.engine().jobs().size(), 1);
        QCOMPARE(launcher.engine().jobs().first().file, first.first());
        // With a retry the log holds the first batch's run and the retry's, otherwise one run. The
        // files in "second" are empty and start no ffmpeg, so it is the job checks above that rule
        // them out.
        QCOMPARE(linesOf(path(QStringLiteral("runs"))).size(), retry ? 2 : 1);
    }

    // The message follows what is produced, not what is read: videoToAudio speaks of audio files.
    void conversionFolderPanelNamesWhatIsSaved()
    {
        QCOMPARE(BatchLauncher::conversionFolderPanel(ConversionMode::videoToAudio).message,
                 QStringLiteral("Choose a folder to save your converted audio files"));
        QCOMPARE(BatchLauncher::conversionFolderPanel(ConversionMode::videoToVideo).message,
                 QStringLiteral("Choose a folder to save your converted videos"));
        QCOMPARE(BatchLauncher::conversionFolderPanel(ConversionMode::audioToAudio).prompt,
                 QStringLiteral("Convert Here"));
    }

    // A batch with a failing stand-in: it ends failed, the destination is remembered and
    // is what Show in Folder reveals, and a retry runs the failed job again.
    void launchRetryAndReveal()
    {
        const QString log = path(QStringLiteral("runs"));
        FFmpegInstallation installation;
        installation.ffmpegPath = writeFakeExecutable(
            path(QStringLiteral("bin/ffmpeg")),
            QStringLiteral("echo run >> '%1'; echo 'Conversion failed!' >&2; exit 1").arg(log));
        // Not empty, unlike the files of manyFiles, so the job gets as far as starting ffmpeg and
        // leaves a line in the log.
        touch(path(QStringLiteral("in/a.wav")));
        const QList<MediaFile> files = {
            queued(path(QStringLiteral("in/a.wav")), "a.wav", MediaKind::audio)};
        ConversionSettings settings;
        settings.mode = ConversionMode::audioToAudio;
        BatchLauncher launcher;
        QSignalSpy finished(&launcher, &BatchLauncher::batchFinished);
        launcher.launch(files, settings, DestinationMode::customFolder, {},
                        path(QStringLiteral("out")), installation);
        // Checked before the event loop turns, so launch itself must record the destination, not
        // the end of the batch.
        QCOMPARE(launcher.lastRunDestinationURL(), std::optional(path(QStringLiteral("out"))));
        QVERIFY(finished.wait(20'000));
        QCOMPARE(launcher.engine().failedJobs().size(), 1);

        // The one job failed and left no converted file, and the item to reveal is the destination
        // folder.
        QCOMPARE(launcher.lastDestinationItem(), std::optional(path(QStringLiteral("out"))));

        launcher.retryFailed(settings, installation);
        // Each wait needs a new signal, so the first batch's end cannot satisfy this one.
        QVERIFY(finished.wait(20'000));
        QFile runs(log);
        QVERIFY(runs.open(QIODevice::ReadOnly));
        // One "run" comes from the launch and one from the retry; a retry that skipped the failed
        // job would leave the count at 1.
        QCOMPARE(runs.readAll().count("run"), 2);
    }
};

PELKO_REGISTER_TEST(BatchLauncherTest)
#include "tst_batchlauncher.moc"
