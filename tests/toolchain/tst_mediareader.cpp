#include "FakeExecutable.h"
#include "FakeMediaFramework.h"
#include "MediaGenerator.h"
#include "TestRegistry.h"
#include "toolchain/LibavProbe.h"
#include "toolchain/MediaProbeService.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace pelko;
using namespace pelko::test;
using namespace std::chrono_literals;

// FFmpeg's libraries read each file in a reader process of its own: what a file does to its
// reader (a crash, a hang) ends there, within the file's budget.
class MediaReaderTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<FakeMediaFramework> m_framework = std::make_shared<FakeMediaFramework>();
    QString m_clip;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }
    // An ffprobe and an ffmpeg that note each run: nothing should fall back to them.
    [[nodiscard]] QString loggingChild(const QString &name) const
    {
        return writeFakeExecutable(path(QStringLiteral("bin/") + name),
                                   "echo " + name + " >> '" + path(QStringLiteral("children")) +
                                       "'\nexit 1");
    }
    [[nodiscard]] QStringList childrenRun() const { return linesOf(path("children")); }
    [[nodiscard]] MediaFile clip(std::optional<MediaMetadata> facts = std::nullopt) const
    {
        MediaFile video;
        video.url = m_clip;
        video.kind = MediaKind::video;
        video.metadata = std::move(facts);
        return video;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        m_clip = generateSample(ffmpeg, SampleMedia::landscapeStereo, m_dir.path());
        QVERIFY(!m_clip.isEmpty());
    }
    void cleanup() { QFile::remove(path(QStringLiteral("children"))); }

    void readerGivesWhatThisProcessReads()
    {
        MediaProbeService service(m_framework);
        service.setReaderProgram(QStringLiteral(PELKO_MEDIA_READER));
        const MediaMetadata facts = QCoro::waitFor(service.probe(m_clip, std::nullopt));
        QCOMPARE(facts, LibavProbe::probe(m_clip).value());
        const MediaFile video = clip(facts);
        const std::optional<Picture> picture =
            QCoro::waitFor(service.thumbnail(video, std::nullopt));
        QVERIFY(picture);
        service.setReaderProgram({});
        service.clearThumbnailCache();
        const std::optional<Picture> here = QCoro::waitFor(service.thumbnail(video, std::nullopt));
        QVERIFY(here);
        QCOMPARE(*picture, *here);
        QVERIFY(m_framework->calls().isEmpty());
    }

    // The desktop's framework, the last way of reading a file, reads in the reader too.
    void frameworkReadsInTheReader()
    {
        MediaProbeService service(m_framework);
        service.setReadsInProcess(false);
        service.setReaderProgram(QStringLiteral(PELKO_MEDIA_READER));
        const MediaMetadata facts = QCoro::waitFor(service.probe(m_clip, std::nullopt));
        const MediaMetadata libraries = LibavProbe::probe(m_clip).value();
        QVERIFY(facts.didProbeStreams);
        QCOMPARE(facts.hasVideo, libraries.hasVideo);
        QCOMPARE(facts.hasAudio, libraries.hasAudio);
        QCOMPARE(facts.width, libraries.width);
        QCOMPARE(facts.height, libraries.height);
        QVERIFY(qAbs(facts.duration - libraries.duration) < 0.1);
        const MediaFile video = clip(facts);
        const std::optional<Picture> picture =
            QCoro::waitFor(service.thumbnail(video, std::nullopt));
        QVERIFY(picture);
        QCOMPARE(picture->width(), MediaProbeService::thumbnailBox.width());
        QVERIFY(m_framework->calls().isEmpty());
    }

    // A file that takes its reader down is read no further, by no other reader and no
    // child; the next file gets a new reader. So too when the framework reads it there.
    void fileThatKillsItsReaderIsNotReadFurther_data()
    {
        QTest::addColumn<bool>("librariesFirst");
        // ffprobe, a child of its own, reads before the framework.
        QTest::addColumn<QStringList>("childrenBefore");
        QTest::newRow("libraries") << true << QStringList();
        QTest::newRow("framework") << false << QStringList{QStringLiteral("ffprobe")};
    }
    void fileThatKillsItsReaderIsNotReadFurther()
    {
        QFETCH(bool, librariesFirst);
        QFETCH(QStringList, childrenBefore);
        MediaProbeService service(m_framework);
        service.setReadsInProcess(librariesFirst);
        service.setReaderProgram(writeFakeExecutable(path(QStringLiteral("bin/crashing-reader")),
                                                     QStringLiteral("kill -SEGV $$")));
        const MediaFile video = clip();
        QCOMPARE(QCoro::waitFor(service.probe(m_clip, loggingChild(QStringLiteral("ffprobe"))))
                     .readFailure,
                 QStringLiteral("could not be read safely"));
        QCOMPARE(QCoro::waitFor(service.thumbnail(video, loggingChild(QStringLiteral("ffmpeg")))),
                 std::nullopt);
        QCOMPARE(childrenRun(), childrenBefore);
        QVERIFY(m_framework->calls().isEmpty());

        service.setReaderProgram(QStringLiteral(PELKO_MEDIA_READER));
        QVERIFY(QCoro::waitFor(service.probe(m_clip, std::nullopt)).hasVideo);
    }

    // A reader that hangs is stopped at the file's budget, and a cancel stops it at once.
    void hangingReaderEndsWithTheBudgetOrACancel_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("budget spent") << false;
        QTest::newRow("cancelled") << true;
    }
    void hangingReaderEndsWithTheBudgetOrACancel()
    {
        QFETCH(bool, cancelled);
        MediaProbeService service(m_framework);
        service.factsBudget = cancelled ? 60s : 500ms;
        service.setReaderProgram(
            writeFakeExecutable(path(QStringLiteral("bin/hanging-reader")), "exec sleep 60"));
        if (cancelled)
            QTimer::singleShot(200ms, &service, &MediaProbeService::cancel);
        QElapsedTimer timer;
        timer.start();
        const MediaMetadata facts =
            QCoro::waitFor(service.probe(m_clip, loggingChild(QStringLiteral("ffprobe"))));
        QVERIFY2(timer.elapsed() < 5'000, qPrintable(QString::number(timer.elapsed())));
        // A cancel is no fault of the file's.
        QCOMPARE(facts.readFailure,
                 cancelled ? std::nullopt : std::optional(QStringLiteral("took too long to read")));
        QVERIFY(!facts.didProbeStreams);
        QCOMPARE(childrenRun(), QStringList());
    }
};

PELKO_REGISTER_TEST(MediaReaderTest)

#include "tst_mediareader.moc"
