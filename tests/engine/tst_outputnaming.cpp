#include "TestRegistry.h"
#include "engine/FailureReason.h"
#include "engine/OutputNaming.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace pelko;

namespace {

// "source -> proposed output", both relative to the test folder.
using JobPlan = QStringList;

} // namespace

class OutputNamingTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }
    // Creates an empty file, with its parent folders first because opening a file for writing
    // doesn't create them. A failed QVERIFY here returns from this helper only: the test is
    // recorded as failed, yet the caller's next statement still runs.
    void touch(const QString &relative)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Builds jobs without touching the disk, so a plan may name files that don't exist. "in/a.mov
    // -> out/a.mp4" splits at the arrow, spaces included, into section 0 for the source and
    // section 1 for the output; a file name in a plan therefore can't contain " -> ".
    [[nodiscard]] QList<ConversionJob> jobs(const JobPlan &plan) const
    {
        QList<ConversionJob> list;
        for (const QString &entry : plan) {
            ConversionJob job;
            job.file.url = path(entry.section(QStringLiteral(" -> "), 0, 0));
            job.outputURL = path(entry.section(QStringLiteral(" -> "), 1, 1));
            list.append(job);
        }
        return list;
    }

private Q_SLOTS:
    // Qt Test calls this after each data row as well as after each plain test. The folder itself
    // goes with its contents, and it has to be made again at the same path because m_dir keeps
    // handing out names below it.
    void cleanup()
    {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void deduplicated_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<JobPlan>("plan");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("free name stays")
            << QStringList{"in/a.mov"} << JobPlan{"in/a.mov -> out/a.mp4"} << false
            << QStringList{"out/a.mp4"};
        QTest::newRow("own source") << QStringList{"in/a.mp4"} << JobPlan{"in/a.mp4 -> in/a.mp4"}
                                    << false << QStringList{"in/a (converted).mp4"};
        QTest::newRow("own source written by dot segments")
            << QStringList{"in/a.mp4"} << JobPlan{"in/a.mp4 -> in/sub/../a.mp4"} << true
            << QStringList{"in/a (converted).mp4"};
        QTest::newRow("own source, converted copy exists")
            << QStringList{"in/a.mp4", "in/a (converted).mp4"} << JobPlan{"in/a.mp4 -> in/a.mp4"}
            << false << QStringList{"in/a (converted 2).mp4"};
        QTest::newRow("own source, converted copies exist, overwriting")
            << QStringList{"in/a.mp4", "in/a (converted).mp4"} << JobPlan{"in/a.mp4 -> in/a.mp4"}
            << true << QStringList{"in/a (converted).mp4"};
        QTest::newRow("own source without extension")
            << QStringList{"in/clip"} << JobPlan{"in/clip -> in/clip"} << false
            << QStringList{"in/clip (converted)"};
        QTest::newRow("batch collisions")
            << QStringList{"x/a.mov", "y/a.mov", "z/a.mov"}
            << JobPlan{"x/a.mov -> out/a.mp4", "y/a.mov -> out/a.mp4", "z/a.mov -> out/a.mp4"}
            << true << QStringList{"out/a.mp4", "out/a (2).mp4", "out/a (3).mp4"};
        QTest::newRow("existing files, no overwriting")
            << QStringList{"in/a.mov", "out/a.mp4", "out/a (2).mp4"}
            << JobPlan{"in/a.mov -> out/a.mp4"} << false << QStringList{"out/a (3).mp4"};
        QTest::newRow("existing file, overwriting")
            << QStringList{"in/a.mov", "out/a.mp4"} << JobPlan{"in/a.mov -> out/a.mp4"} << true
            << QStringList{"out/a.mp4"};
        QTest::newRow("a.mov and a.mp4, overwriting")
            << QStringList{"in/a.mov", "in/a.mp4"}
            << JobPlan{"in/a.mov -> in/a.mp4", "in/a.mp4 -> in/a.mp4"} << true
            << QStringList{"in/a (2).mp4", "in/a (converted).mp4"};
        QTest::newRow("a later job's source")
            << QStringList{"in/b.wav", "in/a.mp3"}
            << JobPlan{"in/b.wav -> in/a.mp3", "in/a.mp3 -> out/a.mp3"} << true
            << QStringList{"in/a (2).mp3", "out/a.mp3"};
        QTest::newRow("a rename meets an existing file")
            << QStringList{"x/a.mov", "y/a.mov", "out/a (2).mp4"}
            << JobPlan{"x/a.mov -> out/a.mp4", "y/a.mov -> out/a.mp4"} << false
            << QStringList{"out/a.mp4", "out/a (3).mp4"};
        QTest::newRow("names differing in case are different")
            << QStringList{"in/A.mov", "in/a.mov"}
            << JobPlan{"in/A.mov -> out/A.mp4", "in/a.mov -> out/a.mp4"} << false
            << QStringList{"out/A.mp4", "out/a.mp4"};

        // Names reach the longest the file system takes (255 bytes here): the base name is
        // cut, between whole characters, to make room for the counter.
        const auto longest = [](const QString &unit, int count) { return unit.repeated(count); };
        QTest::newRow("counter after the longest name")
            << QStringList{"in/s.wav", "out/" + longest("a", 251) + ".mp3"}
            << JobPlan{"in/s.wav -> out/" + longest("a", 251) + ".mp3"} << false
            << QStringList{"out/" + longest("a", 247) + " (2).mp3"};
        QTest::newRow("two-byte characters cut whole")
            << QStringList{"in/s.wav", "out/" + longest("\u00e9", 125) + ".mp3"}
            << JobPlan{"in/s.wav -> out/" + longest("\u00e9", 125) + ".mp3"} << false
            << QStringList{"out/" + longest("\u00e9", 123) + " (2).mp3"};
        QTest::newRow("a combining accent stays with its letter")
            << QStringList{"in/s.wav", "out/" + longest("e\u0301", 83) + ".mp3"}
            << JobPlan{"in/s.wav -> out/" + longest("e\u0301", 83) + ".mp3"} << false
            << QStringList{"out/" + longest("e\u0301", 82) + " (2).mp3"};
        QTest::newRow("proposed name too long by itself")
            << QStringList{"in/s.wav"} << JobPlan{"in/s.wav -> out/" + longest("a", 260) + ".mp3"}
            << false << QStringList{"out/" + longest("a", 251) + ".mp3"};
    }
    void deduplicated()
    {
        QFETCH(QStringList, existing);
        QFETCH(JobPlan, plan);
        QFETCH(bool, overwrite);
        QFETCH(QStringList, expected);
        for (const QString &file : existing)
            touch(file);

        const QList<ConversionJob> input = jobs(plan);
        const QList<ConversionJob> named =
            pelko::deduplicated(input, {.overwrite = overwrite}).jobs;
        QCOMPARE(named.size(), input.size());
        for (qsizetype i = 0; i < named.size(); ++i) {
            QCOMPARE(named[i].id, input[i].id);
            QCOMPARE(QDir::cleanPath(named[i].outputURL), path(expected[i]));
        }
    }

    // A stop ends the naming before the next file: with it set, every job keeps the output it
    // was proposed, clashes and all, for the caller to drop.
    void stoppedNamingLeavesTheProposals()
    {
        touch(QStringLiteral("x/a.mov"));
        touch(QStringLiteral("y/a.mov"));
        const JobPlan plan = {"x/a.mov -> out/a.mp4", "y/a.mov -> out/a.mp4"};
        const auto stop = std::make_shared<std::atomic<bool>>(true);
        const QList<ConversionJob> stopped = pelko::deduplicated(jobs(plan), {}, stop).jobs;
        QCOMPARE(stopped[0].outputURL, path(QStringLiteral("out/a.mp4")));
        QCOMPARE(stopped[1].outputURL, path(QStringLiteral("out/a.mp4")));
        stop->store(false);
        const QList<ConversionJob> named = pelko::deduplicated(jobs(plan), {}, stop).jobs;
        QCOMPARE(named[1].outputURL, path(QStringLiteral("out/a (2).mp4")));
    }

    // The folder of the proposed output is a link to the source's folder: the same file
    // under another name, which overwriting must not reach.
    void sourceReachedThroughALinkedFolderIsKept()
    {
        touch(QStringLiteral("real/a.mp3"));
        QVERIFY(QFile::link(path(QStringLiteral("real")), path(QStringLiteral("link"))));
        const QList<ConversionJob> named =
            pelko::deduplicated(jobs({"real/a.mp3 -> link/a.mp3"}), {.overwrite = true}).jobs;
        QCOMPARE(named.first().outputURL, path(QStringLiteral("link/a (converted).mp3")));
    }

    // Overwriting replaces only what is provably none of the sources: with a source the file
    // system will not describe (here a link that leads in a circle), nothing existing is
    // replaced.
    void overwriteNeedsEverySourceDescribed()
    {
        touch(QStringLiteral("in/a.wav"));
        touch(QStringLiteral("out/a.mp3"));
        QVERIFY(QFile::link(path(QStringLiteral("loop")), path(QStringLiteral("loop"))));
        const QList<ConversionJob> named =
            pelko::deduplicated(jobs({"in/a.wav -> out/a.mp3", "loop/b.wav -> out/b.mp3"}),
                                {.overwrite = true})
                .jobs;
        QCOMPARE(named[0].outputURL, path(QStringLiteral("out/a (2).mp3")));
        QCOMPARE(named[1].outputURL, path(QStringLiteral("out/b.mp3")));
    }

    void temporaryOutputPath()
    {
        const QString output = path(QStringLiteral("out/Film.final.mkv"));
        const QString temporary = pelko::temporaryOutputPath(output);
        const QFileInfo info(temporary);
        // The file and the folder of its own share their random name.
        const QFileInfo folder(info.path());
        QCOMPARE(folder.path(), path(QStringLiteral("out")));
        QCOMPARE(info.fileName(), folder.fileName() + QStringLiteral(".mkv"));
        const QRegularExpression form(QStringLiteral(
            R"(^\.pelko-tmp-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.mkv$)"));
        QVERIFY2(form.match(info.fileName()).hasMatch(), qPrintable(info.fileName()));
        QVERIFY(pelko::isTemporaryOutputName(info.fileName()));
        QVERIFY(pelko::isTemporaryOutputName(folder.fileName()));
        QVERIFY(pelko::temporaryOutputPath(output) != temporary);
    }

    void simplifiedErrorReason_data()
    {
        QTest::addColumn<QString>("standardError");
        QTest::addColumn<QString>("reason");

        QTest::newRow("corrupted") << "in.mp4: Invalid data found when processing input\n"
                                   << "unsupported or corrupted file";
        // The missing-file text comes first in the input, yet the corrupted-file reason is chosen:
        // the order of the known phrases decides, not the order of the lines. Matching also
        // ignores case.
        QTest::newRow("table order wins")
            << "x: No such file or directory\ny: INVALID DATA FOUND when processing input"
            << "unsupported or corrupted file";
        QTest::newRow("missing file") << "in.mp4: No such file or directory"
                                      << "file could not be read";
        QTest::newRow("permission in capitals on the last line")
            << "Opening output\n/out/a.mp4: PERMISSION DENIED\n"
            << "permission denied";
        QTest::newRow("permission before disk space")
            << "No space left on device\nPermission denied"
            << "permission denied";
        QTest::newRow("no stream") << "Output file #0 does not contain any stream"
                                   << "missing audio/video stream";
        QTest::newRow("disk full") << "av_interleaved_write_frame(): No Space Left on device"
                                   << "not enough disk space";
        // With no known phrase, the last line that isn't blank is used, trimmed at both ends but
        // with its capitals kept.
        QTest::newRow("last non-empty line as written")
            << "Stream mapping failed\n  Conversion Failed!  \r\n\n \t\n"
            << "Conversion Failed!";
        // Both notices are skipped, indented or not, because they say nothing about the cause by
        // themselves.
        QTest::newRow("repeat notices give way to the message they repeat")
            << "[mp3float @ 0x55d0] Header missing\n    Last message repeated 5571 times\n"
               "Last message repeated 2 times\r\n"
            << "[mp3float @ 0x55d0] Header missing";
        // Without a number the line is not a notice, so it is kept as the reason.
        QTest::newRow("a line that only looks like a repeat notice")
            << "Last message repeated many times"
            << "Last message repeated many times";
        QTest::newRow("carriage returns end lines too")
            << "Stream #0:0 -> #0:0\rError while decoding stream #0:0\r"
            << "Error while decoding stream #0:0";
        const QString tooSmallForAV1 =
            QStringLiteral("picture too small for AV1 (at least 64\u00d764 pixels)");
        // The telling line comes first and the generic encoder failures follow, so falling back to
        // the last line would hide the cause.
        QTest::newRow("AV1 source too narrow")
            << "Svt[error]: Instance 1: Source Width must be at least 64\n"
               "[libsvtav1 @ 0x55f1] Error setting encoder parameters: bad parameter\n"
               "Error initializing output stream 0:0 -- Error while opening encoder for output "
               "stream #0:0 - maybe incorrect parameters such as bit_rate, rate, width or height\n"
            << tooSmallForAV1;
        QTest::newRow("AV1 source too low")
            << "Svt[error]: Instance 1: Source Height must be at least 64\n"
               "Error initializing output stream 0:0 -- Error while opening encoder\n"
            << tooSmallForAV1;
        QTest::newRow("read-only destination hides the temporary file")
            << "/media/usb/.pelko-tmp-0F0E0D0C-0B0A-0908-0706-050403020100.mp3: Read-only file "
               "system\n"
            << "destination is read-only";
        // The folder is replaced along with the file name, and its space must not end the match
        // early, or "/home/me/My" would be left in the reason.
        QTest::newRow("temporary path in a folder with spaces")
            << "/home/me/My Music/.pelko-tmp-0F0E0D0C-0B0A-0908-0706-050403020100.m4a: Invalid "
               "argument\n"
            << "output file: Invalid argument";
        // Both occurrences are replaced, and each match ends with the extension, leaving the
        // closing quote and the words after it in place.
        QTest::newRow("temporary path inside a message")
            << "Could not open '/out/.pelko-tmp-0F0E0D0C-0B0A-0908-0706-050403020100.gif' for "
               "writing, and /out/.pelko-tmp-0F0E0D0C-0B0A-0908-0706-050403020100.gif stays"
            << "Could not open 'output file' for writing, and output file stays";
        // The limit is 300 UTF-16 units with the ellipsis counted in: 299 + 1.
        QTest::newRow("a huge line is cut with an ellipsis")
            << "Opening input\n" + QString(300'000, u'x') + "\n"
            << QString(299, u'x') + u'\u2026';
        QTest::newRow("a line of the longest length stays whole")
            << QString(300, u'y') << QString(300, u'y');
        // Each note symbol takes two UTF-16 units, so the line has 298 + 4 = 302. Keeping 299
        // would leave half of the first symbol, so the cut moves back to 298 and the result is 299
        // units long.
        QTest::newRow("the cut never splits a character")
            << QString(298, u'z') + QStringLiteral("\U0001F3B5\U0001F3B5")
            << QString(298, u'z') + u'\u2026';
        // Empty and blank input leave no line to quote, so a fixed text stands in and the reason
        // is never empty.
        QTest::newRow("empty") << ""
                               << "conversion failed";
        QTest::newRow("blank") << " \n\t\r\n"
                               << "conversion failed";
    }
    void simplifiedErrorReason()
    {
        QFETCH(QString, standardError);
        QFETCH(QString, reason);
        QCOMPARE(pelko::simplifiedErrorReason(standardError), reason);
    }
};

PELKO_REGISTER_TEST(OutputNamingTest)
#include "tst_outputnaming.moc"
