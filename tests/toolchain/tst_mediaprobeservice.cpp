#include "FakeExecutable.h"
#include "FakeMediaFramework.h"
#include "MediaGenerator.h"
#include "TestRegistry.h"
#include "platform/desktop/PictureImage.h"
#include "toolchain/MediaProbeService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

#include <limits>

using namespace pelko;
using namespace pelko::test;
using namespace std::chrono_literals;

namespace {

// A log that does not exist reads as an empty list, so "the program did not run" can be checked
// without a special case. Skipping empty parts drops the piece after the final newline.
QStringList lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// A file that no library reads, so that the stand-ins answer for it: only a regular file
// is read at all.
QString unreadable(const QString &path)
{
    // A file that already exists is left alone, so a real generated clip can be passed through
    // here without being overwritten.
    if (!QFileInfo::exists(path))
        test::writeFile(path, "not media\n");
    return path;
}

// Besides filling in the record, this creates the file on disk if it is absent. Tests that need a
// path to stay missing must build the MediaFile themselves.
MediaFile mediaFile(const QString &path, MediaKind kind = MediaKind::video)
{
    unreadable(path);
    MediaFile file;
    file.url = path;
    file.relativePath = path.section(u'/', -1);
    file.kind = kind;
    return file;
}

QImage solidImage(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

using Track = MediaAssetInfo::Track;
using TrackType = MediaAssetInfo::TrackType;

} // namespace

class MediaProbeServiceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Replaced before each test, so recorded calls do not carry over. A service made in a test
    // shares this object, which lets the test change the fake's answers after constructing the
    // service.
    std::shared_ptr<FakeMediaFramework> m_framework;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // An ffprobe that logs its file argument, notes how many copies run at once, and
    // answers with `json` after `delay` seconds.
    QString fakeFFprobe(const QString &json, const QString &delay = QStringLiteral("0"),
                        int status = 0)
    {
        // A copy creates its marker, named after its process id, before it counts the markers, so
        // the count includes itself. The marker goes away after the sleep, so overlapping runs
        // show up as counts above 1. The quoted 'EOF' keeps the shell from expanding anything in
        // the JSON. Calling this again writes another script to the same path.
        return writeFakeExecutable(
            path(QStringLiteral("bin/ffprobe")),
            QStringLiteral("dir='%1'\nmkdir -p \"$dir/running\"\necho \"$*\" >> \"$dir/started\"\n"
                           "touch \"$dir/running/$$\"\nls \"$dir/running\" | wc -l >> "
                           "\"$dir/concurrency\"\nsleep %2\nrm \"$dir/running/$$\"\n"
                           "cat <<'EOF'\n%3\nEOF\nexit %4")
                .arg(m_dir.path(), delay, json)
                .arg(status));
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_framework = std::make_shared<FakeMediaFramework>();
        // The framework's 9 s differs from the 4 s the fake ffprobe reports, so the duration alone
        // shows which of them answered.
        m_framework->asset.tracksLoaded = true;
        m_framework->asset.duration = 9;
        m_framework->asset.tracks = {Track{TrackType::video, 640, 480, 25}};
    }
    void cleanup()
    {
        // The QTemporaryDir lives as long as the test class, so its folder is emptied by hand
        // after each test and then made again. Otherwise the log lines and files of one row would
        // be counted in the next.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void emptyListReturnsWithoutCallbacks()
    {
        MediaProbeService service(m_framework);
        int callbacks = 0;
        QCoro::waitFor(service.probeFiles(
            {}, fakeFFprobe("{}"), [&](const QUuid &, const MediaMetadata &) { ++callbacks; }));
        QCOMPARE(callbacks, 0);
        // A working ffprobe was passed in, so an empty log shows that an empty list starts no
        // program.
        QVERIFY(lines(path(QStringLiteral("started"))).isEmpty());
    }

    void atMostSixAtOnceAndNextAfterCallback()
    {
        MediaProbeService service(m_framework);
        // One try each: the callbacks below hold the main thread long enough to use up a
        // first try.
        service.firstTry = service.factsBudget;
        // The 0.3 s keeps the first copies running side by side long enough for the concurrency
        // log to catch the overlap.
        const QString ffprobe = fakeFFprobe(R"({"format":{"duration":"4"}})", "0.3");
        QList<MediaFile> files;
        for (int i = 0; i < 10; ++i)
            files.append(mediaFile(path(QStringLiteral("clip%1.mp4").arg(i))));

        QList<QUuid> reported;
        QList<qsizetype> startedAtCallback;
        QCoro::waitFor(
            service.probeFiles(files, ffprobe, [&](const QUuid &id, const MediaMetadata &metadata) {
                QCOMPARE(metadata.duration, 4.0);
                reported.append(id);
                // Long enough for a prematurely started probe to show up in the log.
                QThread::msleep(150);
                // Entry k holds how many probes had started by the time callback k had finished
                // its wait.
                startedAtCallback.append(lines(path(QStringLiteral("started"))).size());
            }));

        QCOMPARE(reported.size(), 10);
        for (const MediaFile &file : files)
            QCOMPARE(reported.count(file.id), 1);
        // The first callback must still see exactly six starts: the place it frees is not filled
        // until it returns.
        QCOMPARE(startedAtCallback.first(), 6);
        // Each finished callback allows one more start, so callback 3, counting from 0, may see at
        // most 9. From callback 4 on, the ten files are the limit.
        for (qsizetype k = 0; k < startedAtCallback.size(); ++k)
            QVERIFY2(startedAtCallback[k] <= std::min<qsizetype>(6 + k, 10),
                     qPrintable(QString::number(k)));
        int most = 0;
        for (const QString &count : lines(path(QStringLiteral("concurrency"))))
            most = std::max(most, count.trimmed().toInt());
        // Equality checks both directions: six is not exceeded, and six is really reached. The
        // counts are trimmed because some versions of wc pad their output with spaces.
        QCOMPARE(most, 6);
        // Six start together, so which one logs first is up to the system.
        QVERIFY(lines(path(QStringLiteral("started")))
                    .contains(QStringLiteral("-v quiet -print_format json -show_format "
                                             "-show_streams ") +
                              files.first().url));
        QVERIFY(m_framework->calls().isEmpty());
    }

    void fallsBackToThePlatform_data()
    {
        QTest::addColumn<QString>("ffprobeBody");
        QTest::addColumn<int>("status");
        // A null string means that no ffprobe is passed at all. The test asks isNull(), so an
        // empty body would still create a script.
        QTest::newRow("no ffprobe") << QString() << 0;
        // The JSON is valid here, so the row shows that the exit status alone is enough to reject
        // the answer.
        QTest::newRow("exit status 1") << R"({"format":{"duration":"4"}})" << 1;
        // The channel count is a string where a number is expected, and that one wrong type turns
        // the whole answer down.
        QTest::newRow("wrongly typed json") << R"({"streams":[{"channels":"2"}]})" << 0;
        QTest::newRow("not json") << "moov atom not found" << 0;
    }
    void fallsBackToThePlatform()
    {
        QFETCH(QString, ffprobeBody);
        QFETCH(int, status);
        MediaProbeService service(m_framework);
        const std::optional<QString> ffprobe =
            ffprobeBody.isNull()
                ? std::nullopt
                : std::optional(fakeFFprobe(ffprobeBody, QStringLiteral("0"), status));
        const QString file = unreadable(path(QStringLiteral("movie.mkv")));
        const MediaMetadata metadata = QCoro::waitFor(service.probe(file, ffprobe));
        // The expected value goes through the service's own conversion, which metadataFromAsset()
        // below tests by itself.
        QCOMPARE(metadata, MediaProbeService::metadataFromAsset(m_framework->asset));
        QCOMPARE(m_framework->calls(), QStringList{QStringLiteral("probe ") + file});
    }

    void hangingFFprobeIsKilled()
    {
        MediaProbeService service(m_framework);
        // The script sleeps for 30 s, so the 300 ms limit is certain to run out first.
        service.ffprobeTimeLimit = 300ms;
        const QString ffprobe = fakeFFprobe(R"({"format":{"duration":"4"}})", "30");
        const MediaMetadata metadata =
            QCoro::waitFor(service.probe(unreadable(path(QStringLiteral("a.mp4"))), ffprobe));
        // 9 s is the framework's duration, so the fallback answered after the child was stopped,
        // within what was left of the budget.
        QCOMPARE(metadata.duration, 9.0);
        QCOMPARE(m_framework->calls().size(), 1);
    }

    // One budget for every way of reading a file: a child that uses it up leaves nothing
    // for the fallback, however long the child's own limit.
    void budgetSpentLeavesNoTimeForTheFallback()
    {
        MediaProbeService service(m_framework);
        // ffprobe's own limit is left as it is. The budget for the file is what ends the child
        // here.
        service.factsBudget = 400ms;
        const QString ffprobe = fakeFFprobe(R"({"format":{"duration":"4"}})", "30");
        QElapsedTimer timer;
        timer.start();
        const MediaMetadata metadata =
            QCoro::waitFor(service.probe(unreadable(path(QStringLiteral("a.mp4"))), ffprobe));
        // The bound lies far below the script's 30 s and far above the 400 ms budget, so a slow
        // machine does not fail the test.
        QVERIFY2(timer.elapsed() < 10'000, "the child was stopped at the budget's end");
        QCOMPARE(metadata.readFailure, QStringLiteral("took too long to read"));
        QVERIFY(!metadata.didProbeStreams);
        // The framework would have answered with 9 s, so the empty call list shows that it was not
        // asked once the time was gone.
        QVERIFY(m_framework->calls().isEmpty());
    }

    // What is not a regular file is never opened: a FIFO would block any reader.
    void onlyRegularFilesAreRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("folder") << "folder";
        QTest::newRow("missing") << "missing";
    }
    void onlyRegularFilesAreRead()
    {
        QFETCH(QString, kind);
        const QString file = path(QStringLiteral("clip.mp4"));
        // "missing" matches neither branch, so nothing is created at the path.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(file));
        MediaProbeService service(m_framework);
        const QString ffprobe = fakeFFprobe(R"({"format":{"duration":"4"}})");
        // This script writes to the same log as the fake ffprobe, so one check at the end covers
        // both programs.
        const QString ffmpeg = writeFakeExecutable(path(QStringLiteral("bin/ffmpeg")),
                                                   "echo run >> '" + path("started") + "'");

        QCOMPARE(QCoro::waitFor(service.probe(file, ffprobe)), MediaMetadata());
        // The record is filled in by hand because mediaFile() would create the missing file.
        MediaFile video;
        video.url = file;
        video.kind = MediaKind::video;
        QCOMPARE(QCoro::waitFor(service.thumbnail(video, ffmpeg)), std::nullopt);
        QVERIFY(lines(path(QStringLiteral("started"))).isEmpty());
        QVERIFY(m_framework->calls().isEmpty());
    }

    // A file still unread after its first try waits for the files behind it: the good
    // file at the end of a line of bad ones is read first.
    void badFilesWaitForTheGoodOnes()
    {
        MediaProbeService service(m_framework);
        // The first try gets half of the budget, so a bad file has time left for a second one
        // after the others.
        service.firstTry = 300ms;
        service.factsBudget = 600ms;
        // The loop leaves the last argument, the file's path, in `last`. With exec, sleep takes
        // the place of the shell, so stopping the child stops the sleep as well and leaves no
        // process behind.
        const QString ffprobe =
            writeFakeExecutable(path(QStringLiteral("bin/ffprobe")),
                                QStringLiteral("for last; do :; done\n"
                                               "case \"$last\" in *bad*) exec sleep 30 ;; esac\n"
                                               "echo '{\"format\":{\"duration\":\"4\"}}'"));
        QList<MediaFile> files;
        // One bad file more than there are places, so the bad ones fill the first round and one
        // still stands ahead of the good file.
        for (int i = 0; i < MediaProbeService::maxConcurrentProbes + 1; ++i)
            files.append(mediaFile(path(QStringLiteral("bad%1.mp4").arg(i))));
        files.append(mediaFile(path(QStringLiteral("good.mp4"))));

        QList<QUuid> reported;
        QCoro::waitFor(service.probeFiles(
            files, ffprobe, [&](const QUuid &id, const MediaMetadata &) { reported.append(id); }));
        // The bad files are reported too, once their second try has failed, so the caller hears
        // about the whole list.
        QCOMPARE(reported.size(), files.size());
        // The good file comes last in the list and first in the reports: the bad ones use up their
        // first try without a callback and go behind it.
        QCOMPARE(reported.first(), files.last().id);
    }

    // Files not yet probed are dropped, running children killed, nothing falls back.
    void cancelEndsTheBatchAtOnce()
    {
        MediaProbeService service(m_framework);
        // The 5 s keep the first six children alive while the test waits for their log lines and
        // then cancels.
        const QString ffprobe = fakeFFprobe(R"({"format":{"duration":"4"}})", "5");
        QList<MediaFile> files;
        for (int i = 0; i < 20; ++i)
            files.append(mediaFile(path(QStringLiteral("clip%1.mp4").arg(i))));
        int callbacks = 0;
        QCoro::Task<> probing = service.probeFiles(
            files, ffprobe, [&](const QUuid &, const MediaMetadata &) { ++callbacks; });
        // The task starts running when it is created, and this wait spins the event loop until six
        // scripts have logged. Cancelling sooner could catch children that had not written their
        // line yet.
        QTRY_COMPARE_WITH_TIMEOUT(lines(path(QStringLiteral("started"))).size(), 6, 30'000);
        service.cancel();
        // The cancelled task still has to be awaited, since its callback refers to locals of this
        // function.
        QCoro::waitFor(probing);
        QCOMPARE(callbacks, 0);
        // The count stays at six, so the other 14 files were dropped and not started in the freed
        // places.
        QCOMPARE(lines(path(QStringLiteral("started"))).size(), 6);
        QVERIFY(m_framework->calls().isEmpty());

        // Only the work under way was cancelled.
        fakeFFprobe(R"({"format":{"duration":"4"}})");
        // `ffprobe` still names the same path, where the script without a delay has just replaced
        // the slow one.
        QCoro::waitFor(service.probeFiles(files.mid(0, 2), ffprobe,
                                          [&](const QUuid &, const MediaMetadata &metadata) {
                                              QCOMPARE(metadata.duration, 4.0);
                                              ++callbacks;
                                          }));
        // The counter was still 0 after the cancelled batch, so 2 means one report for each of the
        // two files.
        QCOMPARE(callbacks, 2);
    }

    void probeOutlivingItsServiceTouchesNothing()
    {
        // Held by pointer so that the service can be destroyed while its probe is still waiting
        // for the child.
        auto service = std::make_unique<MediaProbeService>(m_framework);
        // The script fails after 0.3 s, which would normally lead on to the framework. With the
        // service gone by then, the probe has to end with empty facts and no call.
        QCoro::Task<MediaMetadata> probing =
            service->probe(unreadable(path(QStringLiteral("a.mp4"))), fakeFFprobe("{}", "0.3", 1));
        service.reset();
        QCOMPARE(QCoro::waitFor(probing), MediaMetadata());
        QVERIFY(m_framework->calls().isEmpty());
    }

    void metadataFromAsset_data()
    {
        QTest::addColumn<MediaAssetInfo>("asset");
        QTest::addColumn<MediaMetadata>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN();

        MediaMetadata durationOnly;
        durationOnly.duration = 3;
        // With the tracks not loaded, the listed video track is ignored and the duration alone
        // survives.
        QTest::newRow("tracks unreadable")
            << MediaAssetInfo{3, false, {Track{TrackType::video, 4, 4, 25}}} << durationOnly;
        QTest::newRow("no tracks") << MediaAssetInfo{3, true, {}} << durationOnly;
        // A duration that is NaN, or negative as in the next row, is treated as unknown and leaves
        // the default value.
        QTest::newRow("nothing readable") << MediaAssetInfo{nan, false, {}} << MediaMetadata{};
        QTest::newRow("negative duration") << MediaAssetInfo{-1, false, {}} << MediaMetadata{};

        MediaMetadata video;
        video.didProbeStreams = true;
        video.duration = 12;
        video.hasVideo = true;
        video.hasAudio = true;
        video.width = 1920;
        video.height = 1080;
        video.frameRate = 29.97;
        // A size loses its sign and its fraction: -1920.7 becomes 1920 and 1080.2 becomes 1080.
        // The first video track gives the size and the rate, so the 320x240 one after it changes
        // nothing.
        QTest::newRow("video and audio")
            << MediaAssetInfo{12,
                              true,
                              {Track{TrackType::audio, {}, {}, {}},
                               Track{TrackType::video, -1920.7, 1080.2, 29.97},
                               Track{TrackType::video, 320, 240, 60}}}
            << video;

        MediaMetadata unreadable;
        unreadable.didProbeStreams = true;
        unreadable.hasVideo = true;
        // NaN, a number too large for an int and a rate of 0 leave their fields at the default,
        // yet the file still counts as having video.
        QTest::newRow("unreadable size and zero rate")
            << MediaAssetInfo{{}, true, {Track{TrackType::video, nan, 1e12, 0}}} << unreadable;

        MediaMetadata other;
        other.didProbeStreams = true;
        // Tracks of other kinds still show that the streams were read, so this differs from the
        // rows without tracks.
        QTest::newRow("only other tracks")
            << MediaAssetInfo{{}, true, {Track{TrackType::other, {}, {}, {}}}} << other;
    }
    void metadataFromAsset()
    {
        QFETCH(MediaAssetInfo, asset);
        QFETCH(MediaMetadata, expected);
        QCOMPARE(MediaProbeService::metadataFromAsset(asset), expected);
    }

    void seekPosition_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("position");
        // Up to and including 2 s the position is the start. Beyond that it is a tenth of the
        // duration, held at 3 s at most: 4.5 s gives 0.45, 20 s gives 2.00, and 600 s would give
        // 60 but stops at 3.00.
        QTest::newRow("unknown") << 0.0 << "0.00";
        QTest::newRow("1.5 s") << 1.5 << "0.00";
        QTest::newRow("exactly 2 s") << 2.0 << "0.00";
        QTest::newRow("4.5 s") << 4.5 << "0.45";
        QTest::newRow("20 s") << 20.0 << "2.00";
        QTest::newRow("600 s") << 600.0 << "3.00";
    }
    void seekPosition()
    {
        QFETCH(double, duration);
        QFETCH(QString, position);
        QCOMPARE(MediaProbeService::thumbnailSeekPosition(duration), position);
    }

    void audioGetsNoThumbnail()
    {
        MediaProbeService service(m_framework);
        // The fake has frames ready at both positions and an ffmpeg is passed as well, so no
        // picture here means that neither was asked.
        m_framework->framePositions = {0.0, 1.0};
        const QString ffmpeg = writeFakeExecutable(path(QStringLiteral("bin/ffmpeg")),
                                                   "echo run >> '" + path("ffmpeg-log") + "'");
        const std::optional<Picture> image = QCoro::waitFor(service.thumbnail(
            mediaFile(path(QStringLiteral("song.mp3")), MediaKind::audio), ffmpeg));
        QVERIFY(!image);
        QVERIFY(m_framework->calls().isEmpty());
        QVERIFY(!QFile::exists(path("ffmpeg-log")));
    }

    void platformFrameIsCached()
    {
        MediaProbeService service(m_framework);
        // The fake has a frame at 1 s and nowhere else, which is the position the service asks for
        // first.
        m_framework->framePositions = {1.0};
        m_framework->frame = pictureOf(solidImage({240, 135}, Qt::red));
        const MediaFile file = mediaFile(path(QStringLiteral("clip.mov")));
        const std::optional<Picture> first = QCoro::waitFor(service.thumbnail(file, std::nullopt));
        QVERIFY(first);
        QCOMPARE(first->size(), QSize(240, 135));
        QCOMPARE(m_framework->calls(),
                 QStringList{QStringLiteral("frame %1 1 240x180").arg(file.url)});
        // The second request gives the same picture while the call count stays at 1, so it came
        // from the cache.
        const std::optional<Picture> second = QCoro::waitFor(service.thumbnail(file, std::nullopt));
        QCOMPARE(second, first);
        QCOMPARE(m_framework->calls().size(), 1);

        service.clearThumbnailCache();
        QVERIFY(QCoro::waitFor(service.thumbnail(file, std::nullopt)));
        QCOMPARE(m_framework->calls().size(), 2);
    }

    void shortClipUsesItsFirstFrame()
    {
        MediaProbeService service(m_framework);
        // There is a frame at 0 s alone, as in a clip shorter than a second. The request for 1 s
        // fails and a second one for 0 s succeeds, as the call list below records.
        m_framework->framePositions = {0.0};
        m_framework->frame = pictureOf(solidImage({100, 100}, Qt::green));
        const MediaFile file = mediaFile(path(QStringLiteral("blink.mp4")));
        const std::optional<Picture> image = QCoro::waitFor(service.thumbnail(file, std::nullopt));
        QVERIFY(image);
        QCOMPARE(imageOf(*image).pixelColor(50, 50), QColor(Qt::green));
        QCOMPARE(m_framework->calls(),
                 QStringList({QStringLiteral("frame %1 1 240x180").arg(file.url),
                              QStringLiteral("frame %1 0 240x180").arg(file.url)}));
    }

    // A file the libraries decode needs neither the framework nor a program, and its
    // picture is made at the size the row draws.
    void picturesAreDecodedInProcessFirst()
    {
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        // The real ffmpeg makes the clip first. The logging script made next has its own path
        // under bin/ and is the one handed to the service, so a run of it would leave a log.
        const QString clip = generateSample(ffmpeg, SampleMedia::landscapeStereo, m_dir.path());
        QVERIFY(!clip.isEmpty());
        const QString logging = writeFakeExecutable(path(QStringLiteral("bin/ffmpeg")),
                                                    "echo run >> '" + path("ffmpeg-log") + "'");
        MediaProbeService service(m_framework);
        service.setThumbnailTarget({64, 42}, LibavThumbnail::Fit::cover);
        const std::optional<Picture> image =
            QCoro::waitFor(service.thumbnail(mediaFile(clip), logging));
        QVERIFY(image);
        // Covering gives exactly the target here, because the in-process route cuts the overhang
        // away.
        QCOMPARE(image->size(), QSize(64, 42));
        QVERIFY(m_framework->calls().isEmpty());
        QVERIFY(!QFile::exists(path("ffmpeg-log")));

        // With the libraries switched off and the cache emptied, the same clip has to go to the
        // framework. The fake has no frames, so its two calls both fail, and without an ffmpeg
        // there is no picture.
        service.setReadsInProcess(false);
        service.clearThumbnailCache();
        QVERIFY(!QCoro::waitFor(service.thumbnail(mediaFile(clip), std::nullopt)));
        QCOMPARE(m_framework->calls().size(), 2);
    }

    // The fallbacks' larger pictures are brought down to the target too.
    void fallbackPicturesAreScaledToTheTarget()
    {
        MediaProbeService service(m_framework);
        service.setThumbnailTarget({64, 42}, LibavThumbnail::Fit::cover);
        m_framework->framePositions = {1.0};
        m_framework->frame = pictureOf(solidImage({240, 135}, Qt::red));
        const std::optional<Picture> image = QCoro::waitFor(
            service.thumbnail(mediaFile(path(QStringLiteral("clip.mov"))), std::nullopt));
        QVERIFY(image);
        // The fallback picture is scaled to cover the target but not cut: 240x135 by 42/135 is
        // 74.7x42, and the fraction is dropped.
        QCOMPARE(image->size(), QSize(74, 42));
        QCOMPARE(imageOf(*image).pixelColor(30, 20), QColor(Qt::red));
    }

    void ffmpegTakesOverWhenThePlatformFails()
    {
        MediaProbeService service(m_framework);
        const QString png = path(QStringLiteral("frame.png"));
        QVERIFY(solidImage({240, 180}, Qt::blue).save(png));
        // The script records its arguments and then prints a ready-made PNG, so the test sees both
        // the exact command and a picture it can recognise. The fake framework has no frames,
        // which is why ffmpeg is reached.
        const QString ffmpeg = writeFakeExecutable(
            path(QStringLiteral("bin/ffmpeg")),
            QStringLiteral("echo \"$*\" >> '%1'\ncat '%2'").arg(path("ffmpeg-log"), png));
        MediaFile file = mediaFile(path(QStringLiteral("odd.avi")));
        file.metadata = MediaMetadata{};
        // The known duration sets the seek: a tenth of 20 s appears as "-ss 2.00" in the logged
        // command.
        file.metadata->duration = 20;

        const std::optional<Picture> image = QCoro::waitFor(service.thumbnail(file, ffmpeg));
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(240, 180));
        QCOMPARE(imageOf(*image).pixelColor(10, 10), QColor(Qt::blue));
        QCOMPARE(lines(path("ffmpeg-log")),
                 QStringList{QStringLiteral("-v error -ss 2.00 -i %1 -frames:v 1 -vf scale=240:-1 "
                                            "-f image2pipe -vcodec png pipe:1")
                                 .arg(file.url)});
        QVERIFY(QCoro::waitFor(service.thumbnail(file, ffmpeg)));
        // Still one line after the second request, so ffmpeg's picture was cached as well.
        QCOMPARE(lines(path("ffmpeg-log")).size(), 1);
    }

    void failedFFmpegIsNotCached_data()
    {
        QTest::addColumn<QString>("body");
        // PNG is replaced in the test by the path of a real picture. The output is then a valid
        // image, and the exit status alone makes the run a failure.
        QTest::newRow("non-zero exit") << "cat 'PNG'; exit 1";
        QTest::newRow("no output") << "exit 0";
        QTest::newRow("not an image") << "echo garbage";
        QTest::newRow("hangs") << "exec sleep 30";
    }
    void failedFFmpegIsNotCached()
    {
        QFETCH(QString, body);
        MediaProbeService service(m_framework);
        // Short enough to end the row that hangs for 30 s, but long enough for the script to write
        // its log line first.
        service.thumbnailTimeLimit = 300ms;
        const QString png = path(QStringLiteral("frame.png"));
        QVERIFY(solidImage({24, 18}, Qt::blue).save(png));
        const QString ffmpeg =
            writeFakeExecutable(path(QStringLiteral("bin/ffmpeg")),
                                QStringLiteral("echo run >> '%1'\n").arg(path("ffmpeg-log")) +
                                    body.replace(QLatin1String("PNG"), png));
        const MediaFile file = mediaFile(path(QStringLiteral("odd.avi")));
        QVERIFY(!QCoro::waitFor(service.thumbnail(file, ffmpeg)));
        QVERIFY(!QCoro::waitFor(service.thumbnail(file, ffmpeg)));
        // Two requests leave two lines, so the failure was not remembered and ffmpeg was tried
        // again.
        QCOMPARE(lines(path("ffmpeg-log")).size(), 2);
    }
};

PELKO_REGISTER_TEST(MediaProbeServiceTest)
#include "tst_mediaprobeservice.moc"
