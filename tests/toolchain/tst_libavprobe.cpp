/*
 * Checks the in-process reader against the ffprobe program: a file goes through both, and the two
 * sets of facts must match. ffprobe's JSON passes through FFprobeOutput::parse, so both sides
 * arrive as MediaMetadata and can be compared field by field. The data functions supply generated
 * samples or corpus files, and the shared comparison helper does the checking. Generated samples
 * have to be readable, while a corpus file may defeat both readers. A last test feeds in an empty
 * file, plain text and a missing path, and expects no result.
 */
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

    // Every fact, where ffprobe reads the file; where it cannot (allowed only when not
    // `mustRead`), the libraries read no streams either.
    void compareWithFFprobe(const QString &path, bool mustRead)
    {
        // The parser takes bytes rather than an object, so the JSON is written out again before it
        // is parsed. An empty object still serialises, which is why emptiness is tested on
        // `probed` itself further down.
        const QJsonObject probed = test::probeMedia(m_ffprobe, path);
        const std::optional<MediaMetadata> expected =
            FFprobeOutput::parse(QJsonDocument(probed).toJson(QJsonDocument::Compact));
        const std::optional<MediaMetadata> read = LibavProbe::probe(path);
        // An empty object: ffprobe failed, and the service would ask the next step.
        if (probed.isEmpty() || !expected || !expected->didProbeStreams) {
            QVERIFY2(!mustRead, "ffprobe read no streams");
            // No result and a result without streams are both accepted here, because either one
            // leaves the file to the next way of reading.
            QVERIFY(!read || !read->didProbeStreams);
            return;
        }
        // A failed check returns from this helper and not from the test that called it. Both
        // callers end with this call, so nothing runs on after a failure.
        QVERIFY(read);
        // The facts are compared one at a time first, so that a failure names the fact that
        // differs.
        QCOMPARE(read->containerFormat, expected->containerFormat);
        QCOMPARE(read->duration, expected->duration);
        QCOMPARE(read->hasVideo, expected->hasVideo);
        QCOMPARE(read->hasAudio, expected->hasAudio);
        QCOMPARE(read->attachedPicStreamIndex, expected->attachedPicStreamIndex);
        QCOMPARE(read->attachedPicCodec, expected->attachedPicCodec);
        QCOMPARE(read->videoCodec, expected->videoCodec);
        QCOMPARE(read->width, expected->width);
        QCOMPARE(read->height, expected->height);
        QCOMPARE(read->frameRate, expected->frameRate);
        QCOMPARE(read->audioCodec, expected->audioCodec);
        QCOMPARE(read->audioSampleRate, expected->audioSampleRate);
        QCOMPARE(read->audioChannels, expected->audioChannels);
        QCOMPARE(read->bitRate, expected->bitRate);
        QCOMPARE(read->colorPrimaries, expected->colorPrimaries);
        QCOMPARE(read->colorTransfer, expected->colorTransfer);
        QCOMPARE(read->colorSpace, expected->colorSpace);
        QCOMPARE(read->colorRange, expected->colorRange);
        QCOMPARE(read->streams, expected->streams);
        // The whole value is compared last and covers whatever its equality includes beyond the
        // fields listed above.
        QCOMPARE(*read, *expected);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        m_ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        // A skip in initTestCase skips the whole class, so the tests below can rely on both paths
        // being set.
        if (m_ffmpeg.isEmpty() || m_ffprobe.isEmpty())
            QSKIP("ffmpeg and ffprobe are not installed");
    }

    void sameFactsAsFFprobe_data()
    {
        // The sample travels as an int and is cast back in the test, which spares registering the
        // enum as a metatype.
        QTest::addColumn<int>("sample");
        using S = test::SampleMedia;
        const QList<std::pair<const char *, S>> samples = {{"landscape stereo", S::landscapeStereo},
                                                           {"portrait mono", S::portraitMono},
                                                           {"silent odd size", S::silentOddSize},
                                                           {"webm opus", S::webmOpus},
                                                           {"low frame rate", S::lowFrameRate},
                                                           {"wide above bound", S::wideAboveBound},
                                                           {"tall above bound", S::tallAboveBound},
                                                           {"surround 96k", S::surround96k},
                                                           {"mp3 with cover", S::mp3WithCover},
                                                           {"multi-track", S::multiTrack},
                                                           {"PQ", S::highDynamicRangePq},
                                                           {"HLG", S::highDynamicRangeHlg}};
        for (const auto &[name, sample] : samples)
            QTest::newRow(name) << static_cast<int>(sample);
    }
    void sameFactsAsFFprobe()
    {
        QFETCH(int, sample);
        const QString path =
            test::generateSample(m_ffmpeg, static_cast<test::SampleMedia>(sample), m_folder.path());
        // An empty path means the sample could not be made, which is a failure here and not a
        // reason to skip.
        QVERIFY(!path.isEmpty());
        compareWithFFprobe(path, true);
    }

    // Real files of every kind the corpus script gathers, where it has been run.
    void sameFactsOnTheCorpus_data() { test::addCorpusRows(); }
    void sameFactsOnTheCorpus()
    {
        QFETCH(QString, path);
        // A row with an empty path stands for a corpus that has not been gathered.
        if (path.isEmpty())
            QSKIP("no corpus here: bench/corpus.sh gathers it");
        compareWithFFprobe(path, false);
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
        // Both rows write to the same name; opening with WriteOnly truncates what the earlier row
        // left. The media suffix checks that the content decides, not the name.
        const QString path = m_folder.filePath(QStringLiteral("notes.mp4"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the buffered bytes, so the probe sees the full content on disk.
        file.close();
        QCOMPARE(LibavProbe::probe(path), std::nullopt);
        QCOMPARE(LibavProbe::probe(m_folder.filePath(QStringLiteral("missing.wav"))), std::nullopt);
    }
};

// The class is declared in a .cpp file and uses Q_OBJECT, so its generated moc source has to be
// included after it.
PELKO_REGISTER_TEST(LibavProbeTest)
#include "tst_libavprobe.moc"
