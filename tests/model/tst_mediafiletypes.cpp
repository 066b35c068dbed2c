/*
 * Sorts sample paths by extension into audio, video or neither, and checks which of them a
 * conversion mode takes. Qt Test runs a slot once for each row its _data partner adds, and QFETCH
 * reads a column by its name and exact type. The paths are plain text with no file created behind
 * them, so the answers have to come from the name.
 */
#include "TestRegistry.h"
#include "model/MediaFileTypes.h"

#include <QTest>

using namespace pelko;

class MediaFileTypesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void extensionSets()
    {
        // Exact sizes, so a change to either set fails here until the number is changed with it.
        QCOMPARE(MediaFileTypes::audioExtensions().size(), 24);
        QCOMPARE(MediaFileTypes::videoExtensions().size(), 20);
        // classify() gives a path one kind at most, so an extension held by both sets would have
        // no clear answer.
        QVERIFY(!MediaFileTypes::audioExtensions().intersects(MediaFileTypes::videoExtensions()));
    }

    void classify_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<std::optional<MediaKind>>("kind");
        const std::optional<MediaKind> none;
        QTest::newRow("upper-case MOV") << "/media/clip.MOV" << std::optional(MediaKind::video);
        QTest::newRow("mixed-case Flac") << "/media/song.Flac" << std::optional(MediaKind::audio);
        QTest::newRow("no extension") << "/media/README" << none;
        QTest::newRow("text file") << "/media/notes.txt" << none;
        QTest::newRow("mka is audio") << "/media/movie.mka" << std::optional(MediaKind::audio);
        QTest::newRow("ogv is video") << "/media/movie.ogv" << std::optional(MediaKind::video);
        QTest::newRow("last dot wins") << "/media/a.mp3.mp4" << std::optional(MediaKind::video);
        // The file name is track, without a dot; the dot in album.flac belongs to the folder.
        QTest::newRow("dot in folder only") << "/media/album.flac/track" << none;
        QTest::newRow("trailing dot") << "/media/track." << none;
        // A leading dot starts a hidden name, not an extension, so .mp4 has none, while .take.mp4
        // has a second dot and ends in mp4.
        QTest::newRow("hidden name, no extension") << "/media/.mp4" << none;
        QTest::newRow("hidden name with an extension")
            << "/media/.take.mp4" << std::optional(MediaKind::video);
        QTest::newRow("m2ts") << "/media/disc.m2ts" << std::optional(MediaKind::video);
        QTest::newRow("amr") << "/media/voice.amr" << std::optional(MediaKind::audio);
    }
    void classify()
    {
        QFETCH(QString, path);
        QFETCH(std::optional<MediaKind>, kind);
        QCOMPARE(MediaFileTypes::classify(path), kind);
    }

    void isAccepted_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<ConversionMode>("mode");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("video in video mode") << "a.mkv" << ConversionMode::videoToVideo << true;
        QTest::newRow("video in extract mode") << "a.mkv" << ConversionMode::videoToAudio << true;
        QTest::newRow("mp4 in audio mode") << "a.mp4" << ConversionMode::audioToAudio << false;
        // A mode is judged by its input side: videoToAudio writes audio but refuses an audio file.
        QTest::newRow("m4a in extract mode") << "a.m4a" << ConversionMode::videoToAudio << false;
        QTest::newRow("m4a in video mode") << "a.m4a" << ConversionMode::videoToVideo << false;
        QTest::newRow("m4a in audio mode") << "a.m4a" << ConversionMode::audioToAudio << true;
        QTest::newRow("unknown in audio mode") << "a.txt" << ConversionMode::audioToAudio << false;
        QTest::newRow("unknown in video mode") << "a.txt" << ConversionMode::videoToVideo << false;
    }
    void isAccepted()
    {
        QFETCH(QString, path);
        QFETCH(ConversionMode, mode);
        QFETCH(bool, accepted);
        QCOMPARE(MediaFileTypes::isAccepted(path, mode), accepted);
    }
};

PELKO_REGISTER_TEST(MediaFileTypesTest)
#include "tst_mediafiletypes.moc"
