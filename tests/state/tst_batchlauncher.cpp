#include "FakeExecutable.h"
#include "StateFixtures.h"
#include "TestRegistry.h"
#include "state/BatchLauncher.h"

#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace pelko;
using namespace pelko::test;

class BatchLauncherTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }

private Q_SLOTS:
    void plannedOutputs_data()
    {
        QTest::addColumn<MediaFile>("file");
        QTest::addColumn<ConversionMode>("mode");
        QTest::addColumn<DestinationMode>("destination");
        QTest::addColumn<std::optional<QString>>("chosen");
        QTest::addColumn<QString>("output");
        const auto none = std::optional<QString>();
        QTest::newRow("custom folder, audio")
            << queued("/Music/Live/set1.flac", "set1.flac", MediaKind::audio)
            << ConversionMode::audioToAudio << DestinationMode::customFolder
            << std::optional<QString>("/Volumes/Out") << "/Volumes/Out/set1.m4a";
        QTest::newRow("chosen folder mirrors sub-folders")
            << queued("/Media/Shoot/Day1/a.mov", "Shoot/Day1/a.mov", MediaKind::video)
            << ConversionMode::videoToVideo << DestinationMode::askEveryTime
            << std::optional<QString>("/Out") << "/Out/Shoot/Day1/a.mp4";
        QTest::newRow("beside the source")
            << queued("/Movies/clip.mov", "Shoot/clip.mov", MediaKind::video)
            << ConversionMode::videoToVideo << DestinationMode::sameAsSource
            << std::optional<QString>("/Out") << "/Movies/clip.mp4";
        QTest::newRow("no folder chosen falls back to the source's")
            << queued("/Movies/Trip/clip.mov", "Trip/clip.mov", MediaKind::video)
            << ConversionMode::videoToVideo << DestinationMode::customFolder << none
            << "/Movies/Trip/Trip/clip.mp4";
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
        settings.audioCodec = AudioCodec::aac;
        const QList<ConversionJob> jobs =
            BatchLauncher::plannedJobs({file}, settings, destination, chosen);
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs.first().outputURL, output);
        QCOMPARE(jobs.first().file, file);
        QCOMPARE(jobs.first().status, ConversionJob::Status::pending());
    }

    void twoSourcesNeverShareAnOutput()
    {
        touch(path(QStringLiteral("a.mov")));
        touch(path(QStringLiteral("a.mkv")));
        touch(path(QStringLiteral("a.mp4")));
        const QList<MediaFile> files = {
            queued(path(QStringLiteral("a.mov")), "a.mov", MediaKind::video),
            queued(path(QStringLiteral("a.mkv")), "a.mkv", MediaKind::video),
            queued(path(QStringLiteral("a.mp4")), "a.mp4", MediaKind::video)};
        const QList<ConversionJob> jobs = BatchLauncher::batchJobs(
            files, ConversionSettings{}, DestinationMode::sameAsSource, false, std::nullopt);
        QSet<QString> outputs;
        for (const ConversionJob &job : jobs) {
            QVERIFY(job.outputURL.endsWith(QLatin1String(".mp4")));
            outputs.insert(job.outputURL);
        }
        QCOMPARE(outputs.size(), 3);
        // The existing a.mp4 is a source of the batch, so nothing may write over it.
        QVERIFY(!outputs.contains(path(QStringLiteral("a.mp4"))));
    }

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
        touch(path(QStringLiteral("in/a.wav")));
        const QList<MediaFile> files = {
            queued(path(QStringLiteral("in/a.wav")), "a.wav", MediaKind::audio)};
        ConversionSettings settings;
        settings.mode = ConversionMode::audioToAudio;
        BatchLauncher launcher;
        QSignalSpy finished(&launcher, &BatchLauncher::batchFinished);
        launcher.launch(files, settings, DestinationMode::customFolder, false,
                        path(QStringLiteral("out")), installation);
        QCOMPARE(launcher.lastRunDestinationURL(), std::optional(path(QStringLiteral("out"))));
        QVERIFY(finished.wait(20'000));
        QCOMPARE(launcher.engine().failedJobs().size(), 1);

        QCOMPARE(launcher.lastDestinationItem(), std::optional(path(QStringLiteral("out"))));

        launcher.retryFailed(settings, installation);
        QVERIFY(finished.wait(20'000));
        QFile runs(log);
        QVERIFY(runs.open(QIODevice::ReadOnly));
        QCOMPARE(runs.readAll().count("run"), 2);
    }
};

PELKO_REGISTER_TEST(BatchLauncherTest)
#include "tst_batchlauncher.moc"
