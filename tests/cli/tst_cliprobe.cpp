/*
 * Runs the built program as a child process on small media files and compares its JSON facts and
 * its thumbnail with what those files are known to hold. The first slot creates the samples once
 * in a temporary folder, and the test slots then only read them through the stored paths. Probing
 * goes through one helper that turns each output line into an object in file order, so tests pick
 * a file's facts by its index. The same samples are probed with and without ffprobe, which shows
 * which facts the platform route leaves empty.
 */
#include "MediaGenerator.h"
#include "TestRegistry.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace pelko::test;

namespace {

// Used to make the samples. No command below passes it to the program under test.
const QString ffmpeg = QStringLiteral("/usr/bin/ffmpeg");

// A line that is not a JSON object gives an empty one, so the lookups yield undefined values and
// the comparisons fail instead of crashing.
QJsonObject probeLine(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object();
}

} // namespace

// The installed program on real files, with the distribution's FFmpeg and GStreamer.
class CliProbeIntegrationTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set once in initTestCase and read by the tests, which must not change the files behind them.
    QString m_coverMp3;
    QString m_surroundFlac;
    QString m_silentVideo;
    QString m_phone;
    QString m_notMedia;

    ProgramResult cli(const QStringList &arguments)
    {
        return runProgram(QStringLiteral(PELKO_CLI_EXECUTABLE), arguments);
    }

    // One JSON object per file, in the order given.
    QList<QJsonObject> probe(const QStringList &options, const QStringList &files)
    {
        const ProgramResult result =
            cli(QStringList{QStringLiteral("probe"), QStringLiteral("--json")} + options + files);
        QList<QJsonObject> lines;
        // A failed run gives an empty list, so callers check the size before they index into it.
        if (!result.finished || result.exitCode != 0)
            return lines;
        // The output ends in a newline, so the split leaves an empty last piece to drop.
        for (const QByteArray &line : result.standardOutput.split('\n')) {
            if (!line.isEmpty())
                lines.append(probeLine(line));
        }
        return lines;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the class's other tests too, so none of them runs without
        // samples.
        if (!QFileInfo(ffmpeg).isExecutable())
            QSKIP("the distribution's ffmpeg is not installed");
        m_coverMp3 = generateSample(ffmpeg, SampleMedia::mp3WithCover, m_dir.path());
        m_surroundFlac = generateSample(ffmpeg, SampleMedia::surround96k, m_dir.path());
        m_silentVideo = generateSample(ffmpeg, SampleMedia::lowFrameRate, m_dir.path());
        // A phone recording: stored landscape with a display matrix of -90, left half red.
        const QString stored = m_dir.filePath(QStringLiteral("stored.mp4"));
        m_phone = m_dir.filePath(QStringLiteral("phone.mp4"));
        // Two 160x180 halves side by side make a 320x180 frame, red on the left and blue on the
        // right.
        QVERIFY(runProgram(ffmpeg, {"-v", "error", "-f", "lavfi", "-i",
                                    "color=red:size=160x180:rate=25:duration=2[l];color=blue:"
                                    "size=160x180:rate=25:duration=2[r];[l][r]hstack",
                                    "-c:v", "libx264", "-pix_fmt", "yuv420p", stored})
                    .exitCode == 0);
        // The stream is copied, not encoded again: the pixels stay landscape and only the rotation
        // is added.
        QVERIFY(runProgram(ffmpeg, {"-v", "error", "-i", stored, "-c", "copy", "-metadata:s:v:0",
                                    "rotate=270", m_phone})
                    .exitCode == 0);
        // Plain text under a video's extension: the name alone must not make it count as media.
        m_notMedia = m_dir.filePath(QStringLiteral("notes.mp4"));
        QFile notes(m_notMedia);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("shopping list\n");
        notes.close();
        QVERIFY(!m_coverMp3.isEmpty() && !m_surroundFlac.isEmpty() && !m_silentVideo.isEmpty());
    }

    void ffprobeFacts()
    {
        // All five go into one call. The text file must not fail it, since the helper returns
        // nothing unless the status is 0.
        const QList<QJsonObject> lines =
            probe({}, {m_coverMp3, m_surroundFlac, m_silentVideo, m_phone, m_notMedia});
        QCOMPARE(lines.size(), 5);

        const QJsonObject cover = lines[0].value("metadata").toObject();
        QCOMPARE(lines[0].value("path").toString(), m_coverMp3);
        QVERIFY(cover.value("hasAudio").toBool());
        QVERIFY(!cover.value("hasVideo").toBool());
        QCOMPARE(cover.value("audioCodec").toString(), QStringLiteral("MP3"));
        // Stream 0 is the sound, so the cover is stream 1. The default of -1 keeps a missing index
        // apart from a real one.
        QCOMPARE(cover.value("attachedPicStreamIndex").toInt(-1), 1);
        QCOMPARE(cover.value("attachedPicCodec").toString(), QStringLiteral("png"));
        QCOMPARE(cover.value("containerFormat").toString(), QStringLiteral("mp3"));

        const QJsonObject surround = lines[1].value("metadata").toObject();
        QCOMPARE(surround.value("audioCodec").toString(), QStringLiteral("FLAC"));
        QCOMPARE(surround.value("audioChannels").toInt(), 6);
        QCOMPARE(surround.value("audioSampleRate").toInt(), 96000);
        QCOMPARE(lines[1].value("labels").toObject().value("channelLabel").toString(),
                 QStringLiteral("5.1"));
        QCOMPARE(lines[1].value("labels").toObject().value("sampleRateLabel").toString(),
                 QStringLiteral("96 kHz"));

        const QJsonObject silent = lines[2].value("metadata").toObject();
        QVERIFY(silent.value("hasVideo").toBool());
        QVERIFY(!silent.value("hasAudio").toBool());
        QCOMPARE(silent.value("videoCodec").toString(), QStringLiteral("H264"));
        QCOMPARE(silent.value("frameRate").toDouble(), 12.5);

        const QJsonObject phone = lines[3].value("metadata").toObject();
        // The stored 320x180 is reported as it is shown: turned by a quarter, 180x320.
        QCOMPARE(phone.value("width").toInt(), 180);
        QCOMPARE(phone.value("height").toInt(), 320);

        const QJsonObject notes = lines[4].value("metadata").toObject();
        QVERIFY(!notes.value("didProbeStreams").toBool());
        QCOMPARE(notes.value("duration").toDouble(), 0.0);
    }

    void platformFacts()
    {
        const QList<QJsonObject> lines =
            probe({QStringLiteral("--no-ffprobe")}, {m_silentVideo, m_surroundFlac, m_notMedia});
        QCOMPARE(lines.size(), 3);
        const QJsonObject video = lines[0].value("metadata").toObject();
        QVERIFY(video.value("didProbeStreams").toBool());
        QVERIFY(video.value("hasVideo").toBool());
        QCOMPARE(video.value("width").toInt(), 320);
        QCOMPARE(video.value("height").toInt(), 240);
        QCOMPARE(video.value("frameRate").toDouble(), 12.5);
        QVERIFY(video.value("duration").toDouble() > 0.5);
        // isNull is true for a JSON null but not for an absent key, so the key has to be there
        // with no value.
        QVERIFY(video.value("videoCodec").isNull());
        const QJsonObject audio = lines[1].value("metadata").toObject();
        QVERIFY(audio.value("hasAudio").toBool());
        QVERIFY(audio.value("audioChannels").isNull());
        QVERIFY(!lines[2].value("metadata").toObject().value("didProbeStreams").toBool());
    }

    void thumbnailOfAPhoneRecordingIsUpright()
    {
        const QString png = m_dir.filePath(QStringLiteral("thumb.png"));
        const ProgramResult result = cli({QStringLiteral("thumbnail"), m_phone, png});
        QCOMPARE(result.exitCode, 0);
        const QImage image(png);
        QVERIFY(!image.isNull());
        // The thumbnail must fit a 240x180 box; a 180x320 picture scaled to that height is about
        // 101x180.
        QVERIFY(image.width() <= 240 && image.height() <= 180);
        QVERIFY2(image.height() > image.width(), "a portrait recording comes out portrait");
        // Turned a quarter clockwise, the red left half of the stored frame is on top.
        QVERIFY(image.pixelColor(image.width() / 2, image.height() / 5).red() > 200);
        // One fifth and four fifths of the height lie well away from the edge between the colours
        // at the middle.
        QVERIFY(image.pixelColor(image.width() / 2, image.height() * 4 / 5).blue() > 200);

        // A file with sound alone has no frame to draw, and the command reports that by its
        // status.
        QCOMPARE(cli({QStringLiteral("thumbnail"), m_surroundFlac, png}).exitCode, 1);
    }
};

PELKO_REGISTER_TEST(CliProbeIntegrationTest)
#include "tst_cliprobe.moc"
