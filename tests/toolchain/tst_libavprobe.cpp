#include "MediaGenerator.h"
#include "TestRegistry.h"
#include "toolchain/FFprobeOutput.h"
#include "toolchain/LibavProbe.h"

#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace pelko;

// The facts read in process equal ffprobe's, fact by fact, on every sample the tests
// can make, and nothing is read from what is not media.
class LibavProbeTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    QString m_ffmpeg;
    QString m_ffprobe;

private Q_SLOTS:
    void initTestCase()
    {
        m_ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        m_ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        if (m_ffmpeg.isEmpty() || m_ffprobe.isEmpty())
            QSKIP("ffmpeg and ffprobe are not installed");
    }

    void sameFactsAsFFprobe_data()
    {
        QTest::addColumn<int>("sample");
        using S = test::SampleMedia;
        const QList<std::pair<const char *, S>> samples = {
            {"landscape stereo", S::landscapeStereo}, {"portrait mono", S::portraitMono},
            {"silent odd size", S::silentOddSize},    {"webm opus", S::webmOpus},
            {"low frame rate", S::lowFrameRate},      {"wide above bound", S::wideAboveBound},
            {"tall above bound", S::tallAboveBound},  {"surround 96k", S::surround96k},
            {"mp3 with cover", S::mp3WithCover}};
        for (const auto &[name, sample] : samples)
            QTest::newRow(name) << static_cast<int>(sample);
    }
    void sameFactsAsFFprobe()
    {
        QFETCH(int, sample);
        const QString path =
            test::generateSample(m_ffmpeg, static_cast<test::SampleMedia>(sample), m_folder.path());
        QVERIFY(!path.isEmpty());
        const std::optional<MediaMetadata> expected = FFprobeOutput::parse(
            QJsonDocument(test::probeMedia(m_ffprobe, path)).toJson(QJsonDocument::Compact));
        QVERIFY(expected && expected->didProbeStreams);
        const std::optional<MediaMetadata> probed = LibavProbe::probe(path);
        QVERIFY(probed);
        QCOMPARE(probed->containerFormat, expected->containerFormat);
        QCOMPARE(probed->duration, expected->duration);
        QCOMPARE(probed->hasVideo, expected->hasVideo);
        QCOMPARE(probed->hasAudio, expected->hasAudio);
        QCOMPARE(probed->attachedPicStreamIndex, expected->attachedPicStreamIndex);
        QCOMPARE(probed->attachedPicCodec, expected->attachedPicCodec);
        QCOMPARE(probed->videoCodec, expected->videoCodec);
        QCOMPARE(probed->width, expected->width);
        QCOMPARE(probed->height, expected->height);
        QCOMPARE(probed->frameRate, expected->frameRate);
        QCOMPARE(probed->audioCodec, expected->audioCodec);
        QCOMPARE(probed->audioSampleRate, expected->audioSampleRate);
        QCOMPARE(probed->audioChannels, expected->audioChannels);
        QCOMPARE(probed->bitRate, expected->bitRate);
        QCOMPARE(*probed, *expected);
    }

    void nothingFromWhatIsNotMedia_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("just some notes\n");
    }
    void nothingFromWhatIsNotMedia()
    {
        QFETCH(QByteArray, content);
        const QString path = m_folder.filePath(QStringLiteral("notes.mp4"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QCOMPARE(LibavProbe::probe(path), std::nullopt);
        QCOMPARE(LibavProbe::probe(m_folder.filePath(QStringLiteral("missing.wav"))), std::nullopt);
    }
};

PELKO_REGISTER_TEST(LibavProbeTest)
#include "tst_libavprobe.moc"
