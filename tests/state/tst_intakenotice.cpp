/*
 * Checks the texts that IntakeNotice makes about files being taken in: fixed sentences, mode
 * names, and notices built from counts and folder names. Apart from the fixed sentences, the tests
 * are table-driven: Qt Test calls the function ending in _data first, then runs its partner for
 * each row, which fetches the columns by name. The expected strings spell out the full wording, so
 * a change of wording in IntakeNotice has to be made here as well. Scan results are put together
 * in memory, without touching the disk.
 */
#include "TestRegistry.h"
#include "state/IntakeNotice.h"

#include <QTest>

using namespace pelko;

namespace {

// Written with escapes so that a wrongly decoded arrow or bullet in the sources shows.
const QString arrow = QString(QChar(0x2192));
// Joins the parts of a notice that reports several things, with a space on either side.
const QString bullet = QString(QChar(0x2022));
// The curly quotes enclose the folder name in the expected notices.
const QString openQuote = QString(QChar(0x201C));
const QString closeQuote = QString(QChar(0x201D));

// The notices depend on how many files a list holds, so default-constructed entries will do:
// files(2) is a list of two blank files. The parentheses matter, as they select the constructor
// that takes a size.
QList<MediaFile> files(int count)
{
    return QList<MediaFile>(count);
}

} // namespace

class IntakeNoticeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixedTexts()
    {
        QCOMPARE(IntakeNotice::conversionRunning,
                 "Finish or cancel the current conversion before adding files.");
        QCOMPARE(IntakeNotice::switchedToVideo,
                 "Switched to Video " + arrow + " Video for your dropped video files.");
        QCOMPARE(IntakeNotice::switchedToAudio,
                 "Switched to Audio " + arrow + " Audio for your dropped audio files.");
    }

    // The name gives the source before the arrow and the target after it, so videoToAudio must
    // read as Video, arrow, Audio.
    void modeNames_data()
    {
        QTest::addColumn<ConversionMode>("mode");
        QTest::addColumn<QString>("name");
        QTest::newRow("videoToVideo")
            << ConversionMode::videoToVideo << "Video " + arrow + " Video";
        QTest::newRow("videoToAudio")
            << ConversionMode::videoToAudio << "Video " + arrow + " Audio";
        QTest::newRow("audioToAudio")
            << ConversionMode::audioToAudio << "Audio " + arrow + " Audio";
    }
    void modeNames()
    {
        QFETCH(ConversionMode, mode);
        QFETCH(QString, name);
        QCOMPARE(IntakeNotice::modeName(mode), name);
    }

    // Each row streams its values in the order of the columns below. Qt Test checks their types at
    // run time, so a missing or misplaced value shows when the test runs and not when it compiles.
    void skippedItems_data()
    {
        QTest::addColumn<int>("accepted");
        QTest::addColumn<int>("skippedVideo");
        QTest::addColumn<int>("skippedAudio");
        QTest::addColumn<int>("unsupported");
        QTest::addColumn<QStringList>("leftOut");
        // An empty optional stands for no notice at all, which is different from a notice with
        // empty text.
        QTest::addColumn<std::optional<QString>>("notice");

        // These parts are shared by the rows that combine them. The wording follows the count: 2
        // gives "files", 1 gives "file".
        const QString video2 = "2 video files skipped (switch to Video mode to convert)";
        const QString audio1 = "1 audio file skipped (switch to Audio mode to convert)";
        const QString unsupported1 = "1 unsupported item ignored";

        QTest::newRow("nothing") << 0 << 0 << 0 << 0 << QStringList() << std::optional<QString>();
        // Accepted files alone are nothing to report: 3 accepted and nothing skipped gives no
        // notice.
        QTest::newRow("clean intake")
            << 3 << 0 << 0 << 0 << QStringList() << std::optional<QString>();
        QTest::newRow("one video")
            << 1 << 1 << 0 << 0 << QStringList()
            << std::optional<QString>("1 video file skipped (switch to Video mode to convert)");
        QTest::newRow("two videos and one unsupported")
            << 1 << 2 << 0 << 1 << QStringList()
            << std::optional<QString>(video2 + " " + bullet + " " + unsupported1);
        QTest::newRow("one audio and one unsupported")
            << 0 << 0 << 1 << 1 << QStringList()
            << std::optional<QString>(audio1 + " " + bullet + " " + unsupported1);
        QTest::newRow("three audio")
            << 1 << 0 << 3 << 0 << QStringList()
            << std::optional<QString>("3 audio files skipped (switch to Audio mode to convert)");
        QTest::newRow("two unsupported") << 0 << 0 << 0 << 2 << QStringList()
                                         << std::optional<QString>("2 unsupported items ignored");
        // The order is fixed as video, audio, unsupported, whatever the counts. Here 2, 1 and 1
        // give three parts with two bullets between them.
        QTest::newRow("all three in order")
            << 0 << 2 << 1 << 1 << QStringList()
            << std::optional<QString>(video2 + " " + bullet + " " + audio1 + " " + bullet + " " +
                                      unsupported1);
        // The last component of the path is what gets named: /media/tree/out appears as "out".
        const QString leftOut = "Output folder " + openQuote + "out" + closeQuote +
                                " skipped (converted files go there)";
        QTest::newRow("output folder left out")
            << 2 << 0 << 0 << 0 << QStringList{"/media/tree/out"}
            << std::optional<QString>(leftOut);
        // Two folders were left out, but the expected text names the first one alone. It comes
        // after the counts, joined by the same bullet.
        QTest::newRow("output folder after the counts")
            << 0 << 2 << 0 << 1 << QStringList{"/media/tree/out", "/media/tree/bound"}
            << std::optional<QString>(video2 + " " + bullet + " " + unsupported1 + " " + bullet +
                                      " " + leftOut);
        // The name is outside text: a line break in it would split the notice.
        QTest::newRow("output folder named with a line break")
            << 1 << 0 << 0 << 0 << QStringList{"/media/tree/new\nout"}
            << std::optional<QString>("Output folder " + openQuote + "new out" + closeQuote +
                                      " skipped (converted files go there)");
    }
    void skippedItems()
    {
        QFETCH(int, accepted);
        QFETCH(int, skippedVideo);
        QFETCH(int, skippedAudio);
        QFETCH(int, unsupported);
        QFETCH(QStringList, leftOut);
        QFETCH(std::optional<QString>, notice);

        // The braces fill the members by position, and the first three are lists of the same type.
        // Swapping two of them would still compile and would show up as wrong wording in the rows
        // below one another.
        const IntakeScanResult result{files(accepted), files(skippedVideo), files(skippedAudio),
                                      unsupported, leftOut};
        QCOMPARE(IntakeNotice::skippedItems(result), notice);
    }

    // The count selects "file" or "files", and the sentence names the mode being switched to. So 1
    // with videoToVideo gives "1 incompatible file", and 12 with videoToAudio gives "12
    // incompatible files".
    void clearedByModeSwitch_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<ConversionMode>("mode");
        QTest::addColumn<QString>("notice");
        QTest::newRow("one") << 1 << ConversionMode::videoToVideo
                             << "Cleared 1 incompatible file when switching to Video " + arrow +
                                    " Video.";
        QTest::newRow("three") << 3 << ConversionMode::audioToAudio
                               << "Cleared 3 incompatible files when switching to Audio " + arrow +
                                      " Audio.";
        QTest::newRow("twelve") << 12 << ConversionMode::videoToAudio
                                << "Cleared 12 incompatible files when switching to Video " +
                                       arrow + " Audio.";
    }
    void clearedByModeSwitch()
    {
        QFETCH(int, count);
        QFETCH(ConversionMode, mode);
        QFETCH(QString, notice);
        QCOMPARE(IntakeNotice::clearedByModeSwitch(count, mode), notice);
    }
};

// A class with Q_OBJECT that is defined in a .cpp file needs its moc output included in the same
// file, hence the include that follows. Without it the meta-object code of the class would be
// undefined when linking.
PELKO_REGISTER_TEST(IntakeNoticeTest)
#include "tst_intakenotice.moc"
