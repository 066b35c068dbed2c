/*
 * Tests a command line converter from a single job line up to a batch spread over two SSH nodes.
 * Work flows one way: plan turns inputs into job lines, run-job reads such lines and reports
 * events as JSON, and summary adds those events up. The tests check the stages alone, then the
 * whole chain against a plain convert of the same files. The first two classes call the program's
 * code in this process, the later two start the built program. Helpers turn plans and events alike
 * into maps from input to output, so that one can be compared with the other.
 */
#include "CliFaultFixture.h"
#include "FakeMediaFramework.h"
#include "MediaGenerator.h"
#include "MemoryPreferenceStore.h"
#include "TestRegistry.h"
#include "cli/CliApplication.h"
#include "cli/PlannedJob.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>

using namespace pelko;
using namespace pelko::test;

namespace {

const QString distributionFFmpeg = QStringLiteral("/usr/bin/ffmpeg");
// The build must define this macro as a string literal. The same path is started here, run on the
// nodes over ssh and looked for in /proc, so it has to be valid in all three places.
const QString cliProgram = QStringLiteral(PELKO_CLI_EXECUTABLE);

ProgramResult cli(const QStringList &arguments)
{
    return runProgram(cliProgram, arguments);
}

// The job lines of a plan, in order.
QList<PlannedJob> jobLines(const QByteArray &plan)
{
    // plan ends its output with a newline, so splitting leaves an empty last piece; empty pieces
    // are skipped rather than parsed as jobs.
    QList<PlannedJob> jobs;
    QString error;
    for (const QByteArray &line : plan.split('\n')) {
        if (line.isEmpty())
            continue;
        const std::optional<PlannedJob> job = PlannedJob::fromJsonLine(line, error);
        // QVERIFY returns from a void function and cannot be used in a helper with a result.
        // qFatal ends the whole test program instead, with the parser's reason and the line
        // itself.
        if (!job)
            qFatal("not a job line (%s): %s", qPrintable(error), line.constData());
        jobs.append(*job);
    }
    return jobs;
}

// Where each job of the output goes: input → output, as planned or as reported.
QMap<QString, QString> outputsByInput(const QList<QJsonObject> &events)
{
    // A later event for the same input replaces the earlier one, and an event without an output
    // maps to an empty string. Callers that care how many events there were must count them
    // separately.
    QMap<QString, QString> outputs;
    for (const QJsonObject &event : events)
        outputs.insert(event.value("input").toString(), event.value("output").toString());
    return outputs;
}

// The map has one entry per input, so two jobs for one input would fall together;
// spreadMatchesOneMachine counts the jobs before it relies on this.
QMap<QString, QString> outputsByInput(const QList<PlannedJob> &jobs)
{
    QMap<QString, QString> outputs;
    for (const PlannedJob &job : jobs)
        outputs.insert(job.input, job.output);
    return outputs;
}

// The outputs as paths relative to `folder`.
QMap<QString, QString> relativeTo(const QString &folder, QMap<QString, QString> outputs)
{
    // The map is taken by value, so rewriting its values in place leaves the caller's map as it
    // was.
    for (QString &output : outputs)
        output = QDir(folder).relativeFilePath(output);
    return outputs;
}

void writeLines(const QString &path, const QStringList &lines)
{
    // Ends the last line with a newline too, as a program's output would. An empty list still
    // writes one blank line.
    writeFile(path, lines.join(u'\n').toUtf8() + '\n');
}

// 2^63 - 1, the largest qint64. It is kept as text because it must reach the JSON digit for digit;
// a double would round it up to 2^63.
const char *const largestSize = "9223372036854775807";

// A done event whose sizes are written as given.
QString doneLine(const char *input, const char *inputSize, const char *outputSize)
{
    // The sizes go in without quotes, so a row can place any JSON there: a number such as 1e300,
    // null, or text when it brings its own quotes. The input path is not escaped and must hold no
    // quote or backslash.
    return QStringLiteral(R"({"event":"done","input":"%1","inputSize":%2,"outputSize":%3})")
        .arg(QLatin1String(input), QLatin1String(inputSize), QLatin1String(outputSize));
}

// A job line as plan writes it, edited by `change`.
QByteArray editedLine(const std::function<void(QJsonObject &)> &change)
{
    // Apart from the mode these are the default settings, whose codec is mp3. That is why an
    // output named a.mp3 passes, and why a row that changes one thing is refused for that thing.
    ConversionSettings settings;
    settings.mode = ConversionMode::audioToAudio;
    // Starting from a line the program itself wrote keeps the rows valid when settings are added.
    // The compact format afterwards puts the edited object back on a single line.
    QJsonObject line =
        QJsonDocument::fromJson(PlannedJob{"/music/a.wav", "/out/a.mp3", settings}.toJsonLine())
            .object();
    change(line);
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

void editSettings(QJsonObject &line, const std::function<void(QJsonObject &)> &change)
{
    // value() returns a copy of the nested object, so the edited copy has to be inserted again or
    // the change would be lost.
    QJsonObject settings = line.value("settings").toObject();
    change(settings);
    line.insert("settings", settings);
}

} // namespace

// A job line is all a node knows of its job, and whoever can write to run-job's input
// chooses it: it is read as outside input.
class CliJobLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyChoiceSurvivesTheLine()
    {
        // A setting left at its default could come back right even if the line had lost it, so a
        // new setting needs a value here that differs from its default. The check below only
        // proves that the settings as a whole differ. Designated initializers must follow the
        // order in which the struct declares its fields.
        const ConversionSettings settings{
            .mode = ConversionMode::videoToAudio,
            .videoFormat = VideoFormat::mkvHEVC,
            .videoQuality = VideoQualityTier::compact,
            .videoResolution = VideoResolution::hd720,
            .videoFrameRate = VideoFrameRate::fps24,
            .videoAudioHandling = VideoAudioHandling::mute,
            .proresProfile = ProResProfile::hq,
            .tracks = TrackSelection::all,
            .useHardwareAcceleration = false,
            .audioCodec = AudioCodec::flac,
            .audioQuality = AudioQualityTier::small,
            .audioCompression = AudioCompressionTier::smallest,
            .audioSampleRate = AudioSampleRate::hz44100,
            .audioChannels = AudioChannelMode::mono,
            .loudness = LoudnessTarget::broadcast,
            .keepMetadata = false,
        };
        QVERIFY(settings != ConversionSettings());
        // Quotes and a newline are legal in Linux file names and must survive the escaping. The
        // output ends in .flac because the codec above is flac; another extension would make the
        // line be refused.
        const PlannedJob job{"/music/a \"b\"\n.wav", "/out/a \"b\"\n.flac", settings};
        QString error;
        QCOMPARE(PlannedJob::fromJsonLine(job.toJsonLine(), error), job);
        // One job must stay on one line: a raw newline from the file name would split it in two
        // wherever jobs are read line by line, as GNU parallel does in the spread test.
        QVERIFY(!job.toJsonLine().contains('\n'));
    }

    // Most rows take a valid line and break one thing, so the expected reason can only come from
    // that change. The reasons are compared word for word.
    void refusedLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not JSON") << QByteArray("/music/a.wav") << "not a JSON object";
        QTest::newRow("an array") << QByteArray("[]") << "not a JSON object";
        QTest::newRow("an ffmpeg command line")
            << editedLine([](QJsonObject &line) { line.insert("arguments", QJsonArray{"-f"}); })
            << "unknown key arguments";
        QTest::newRow("relative input")
            << editedLine([](QJsonObject &line) { line.insert("input", "a.wav"); })
            << "input is missing or not an absolute path";
        QTest::newRow("no output") << editedLine([](QJsonObject &line) { line.remove("output"); })
                                   << "output is missing or not an absolute path";
        // C file functions stop at the NUL and would open /out/a.mp3, while the whole string also
        // ends in .mp3. The extension check alone would therefore let it pass, so the path check
        // has to catch it.
        QTest::newRow("a NUL that would cut the path") << editedLine([](QJsonObject &line) {
            line.insert("output", QStringLiteral("/out/a.mp3") + QChar(0) + ".mp3");
        }) << "output is missing or not an absolute path";
        // ffmpeg picks the container by the extension: a playlist writes other files.
        QTest::newRow("an extension of another container")
            << editedLine([](QJsonObject &line) { line.insert("output", "/out/a.m3u8"); })
            << "the output does not end in .mp3, the extension of its format";
        // Both paths name one file but differ as text, so they have to be normalized before they
        // are compared. The input gets the .mp3 name because the output must keep the extension of
        // its format.
        QTest::newRow("the output is the source") << editedLine([](QJsonObject &line) {
            line.insert("input", "/music/./a.mp3");
            line.insert("output", "/music/a.mp3");
        }) << "the output is the source";
        QTest::newRow("no settings")
            << editedLine([](QJsonObject &line) { line.remove("settings"); })
            << "settings is missing or not an object";
        // A missing setting is refused rather than filled with a default, since the job would
        // otherwise run with a choice that nobody planned.
        QTest::newRow("a setting left out") << editedLine([](QJsonObject &line) {
            editSettings(line, [](QJsonObject &settings) { settings.remove("audioCodec"); });
        }) << "the setting audioCodec is missing or not text";
        QTest::newRow("an unknown case")
            << editedLine([](QJsonObject &line) {
                   editSettings(
                       line, [](QJsonObject &settings) { settings.insert("audioCodec", "mp5"); });
               })
            << "unknown audioCodec mp5; accepted: mp3 aac alac flac wav opus aiff wavpack vorbis "
               "wma";
        // QJsonValue::toBool() gives its default for text without complaint, so a lenient reader
        // would turn "no" into whatever that default is. The type has to be checked first.
        QTest::newRow("a switch that is text") << editedLine([](QJsonObject &line) {
            editSettings(line,
                         [](QJsonObject &settings) { settings.insert("keepMetadata", "no"); });
        }) << "the setting keepMetadata is missing or not true or false";
        // Unknown keys are refused inside the settings as well as at the top level, where the row
        // with arguments checks it.
        QTest::newRow("a setting no option makes") << editedLine([](QJsonObject &line) {
            editSettings(line,
                         [](QJsonObject &settings) { settings.insert("ffmpegPath", "/tmp/evil"); });
        }) << "unknown setting ffmpegPath";
    }
    // Lines planned before tracks and loudness were settings still run, as they were planned.
    void linesOfOlderPlansKeepTheDefaults()
    {
        // Unlike audioCodec, whose absence refuses the line, these two may be missing. Their
        // defaults, the first track and no loudness change, must stay what they are, or an older
        // plan would give different files.
        QString error;
        const std::optional<PlannedJob> job =
            PlannedJob::fromJsonLine(editedLine([](QJsonObject &line) {
                                         editSettings(line, [](QJsonObject &settings) {
                                             settings.remove("tracks");
                                             settings.remove("loudness");
                                         });
                                     }),
                                     error);
        QVERIFY2(job, qPrintable(error));
        QCOMPARE(job->settings.tracks, TrackSelection::first);
        QCOMPARE(job->settings.loudness, LoudnessTarget::off);
        QCOMPARE(job->settings.audioCodec, AudioCodec::mp3);
    }

    // The parser must both return nothing and fill in the reason. Users see this text after "job
    // line N: ", as runJobRefusesABadLine shows.
    void refusedLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, reason);
        QString error;
        QCOMPARE(PlannedJob::fromJsonLine(line, error), std::nullopt);
        QCOMPARE(error, reason);
    }
};

// summary, and the commands that read their standard input, run in this process.
class CliSummaryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by the tests of this class, as the folder is. The rows reuse the same file names
    // there and overwrite what the row before wrote.
    MemoryPreferenceStore m_preferences;

    // What one command left behind. The status starts at -1, which no test expects, so a status
    // that was not set cannot pass for success.
    struct Run {
        int status = -1;
        QString out;
        QString err;
    };

    // Runs one command with captured output, a fake media framework and no FFmpeg search paths.
    // QCoro::waitFor keeps an event loop running until the coroutine ends, so a timer the caller
    // has set can fire meanwhile. A standardInput of -1 stands for no descriptor.
    Run run(const QStringList &arguments, int standardInput = -1, CancelToken *interrupt = nullptr)
    {
        // Both streams write into strings of this object, so it is declared before them and
        // outlives them. They are flushed before the return so that nothing stays in a buffer.
        Run result;
        QTextStream out(&result.out);
        QTextStream err(&result.err);
        CliEnvironment environment{
            m_preferences, FFmpegSearchPaths{}, std::make_shared<FakeMediaFramework>(), out, err,
            interrupt};
        environment.standardInput = standardInput;
        result.status = QCoro::waitFor(runCli(arguments, environment));
        out.flush();
        err.flush();
        return result;
    }

private Q_SLOTS:
    // The rows fix two rules. A done event outweighs a failed one for the same input, whichever
    // comes first, and the status is 0 only if something was converted and no failure is left.
    void summaryCountsEachInputOnce_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("summary");
        const QString doneA = R"({"event":"done","input":"/a.wav","output":"/a.mp3",)"
                              R"("inputSize":100,"outputSize":40})";
        const QString failedA =
            R"({"event":"failed","input":"/a.wav","output":"/a.mp3","reason":"gone"})";
        const QString failedB =
            R"({"event":"failed","input":"/b.wav","output":"/b.mp3","reason":"permission denied"})";
        // Builds the expected object. The failed count comes from the list of failures, so a row
        // cannot contradict itself.
        const auto summary = [](int total, int completed, qint64 in, qint64 out,
                                const QJsonArray &failures) {
            return QJsonObject{{"event", "summary"},     {"total", total},
                               {"completed", completed}, {"failed", failures.size()},
                               {"inputBytes", in},       {"outputBytes", out},
                               {"failures", failures}};
        };
        // The bytes come from the done event alone: two inputs, one completed, 100 bytes in and 40
        // out. The failure comes first here, yet the order of the events does not matter.
        QTest::newRow("one done, one failed")
            << QStringList{failedB, doneA} << 1
            << summary(2, 1, 100, 40,
                       {QJsonObject{{"input", "/b.wav"}, {"reason", "permission denied"}}});
        QTest::newRow("run again after failing")
            << QStringList{failedA, doneA} << 0 << summary(1, 1, 100, 40, {});
        // The converted file is still there after a later attempt fails, so the input keeps
        // counting as completed and the status stays 0.
        QTest::newRow("failing again after a done")
            << QStringList{doneA, failedA} << 0 << summary(1, 1, 100, 40, {});
        // The second done event for /a.wav replaces the first, so the sums stay at 100 and 40
        // instead of 200 and 80.
        QTest::newRow("converted twice")
            << QStringList{doneA, doneA} << 0 << summary(1, 1, 100, 40, {});
        // The total of 3 in an earlier summary event is not taken over, and progress alone is no
        // outcome. With nothing completed the status is 1 although nothing failed.
        QTest::newRow("no outcome among other events")
            << QStringList{R"({"event":"progress","input":"/a.wav","progress":0.5})",
                           R"({"event":"summary","total":3,"completed":3,"failed":0})",
                           R"({"event":"notice","text":"Switched"})"}
            << 1 << summary(0, 0, 0, 0, {});
    }
    void summaryCountsEachInputOnce()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, status);
        QFETCH(QJsonObject, summary);
        // Split over two files, as the events of two runs are.
        const QString first = m_dir.filePath(QStringLiteral("first.jsonl"));
        const QString second = m_dir.filePath(QStringLiteral("second.jsonl"));
        writeLines(first, lines.mid(0, 1));
        writeLines(second, lines.mid(1));
        const Run result = run({"summary", "--json", first, second});
        QCOMPARE(result.status, status);
        // The whole object is compared, so a key too many fails the test just as a missing one
        // does.
        QCOMPARE(QJsonDocument::fromJson(result.out.toUtf8()).object(), summary);
        QCOMPARE(result.err, QString());
    }

    // A line that is not JSON, such as a message from ssh mixed into the output, is left out and
    // counted on standard error; it does not stop the summary.
    void summaryTextNamesEveryFailure()
    {
        const QString events = m_dir.filePath(QStringLiteral("events.jsonl"));
        writeLines(events,
                   {R"({"event":"done","input":"/a.wav","inputSize":2000,"outputSize":500})",
                    "ssh: connect to host node2 port 22: Connection refused",
                    R"({"event":"failed","input":"/b.wav","reason":"file could not be read"})"});
        // Going from 2000 to 500 bytes saves 1500 of 2000, hence 75%. The failed file counts among
        // the 2 files but adds no bytes, and 2000 bytes shown as 2 KB means units of 1000.
        const Run result = run({"summary", events});
        QCOMPARE(result.status, 1);
        QCOMPARE(result.out, QStringLiteral("Converted 1 of 2 files: 500 bytes from 2 KB (75% "
                                            "smaller)\nFailed: 1\n  /b.wav: file could not be "
                                            "read\n"));
        QCOMPARE(result.err, QStringLiteral("pelko-converter-cli: left out 1 lines that are not "
                                            "JSON events\n"));
        // A file that cannot be opened gives status 1, unlike an impossible size, which gives 2.
        QCOMPARE(run({"summary", m_dir.filePath(QStringLiteral("missing.jsonl"))}).status, 1);
    }

    // Sizes come from outside: each is a whole number of bytes that a file can have, and
    // their sums never wrap around. A refusal names the line, in either format.
    void summaryRefusesImpossibleSizes_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("refusal");
        const QString notASize = QStringLiteral(
            "%1 is not a file size: a whole number of bytes from 0 to 9223372036854775807");
        const QString tooMuch =
            QStringLiteral("the %1 values add up to more than 9223372036854775807 bytes");
        QTest::newRow("negative input size") << QStringList{doneLine("/a.wav", "-2048", "2")}
                                             << "line 1: " + notASize.arg("inputSize");
        // Lines are numbered from 1, and one good line before the bad one does not save the
        // summary.
        QTest::newRow("negative output size after a good line")
            << QStringList{doneLine("/a.wav", "100", "40"), doneLine("/b.wav", "100", "-1")}
            << "line 2: " + notASize.arg("outputSize");
        QTest::newRow("a fraction") << QStringList{doneLine("/a.wav", "1.5", "1")}
                                    << "line 1: " + notASize.arg("inputSize");
        // 1e300 is a whole number, so a test for fractions alone would accept it; the range has to
        // be checked before it is turned into a qint64.
        QTest::newRow("beyond any file") << QStringList{doneLine("/a.wav", "1", "1e300")}
                                         << "line 1: " + notASize.arg("outputSize");
        // This is 2^63. As a double it equals the rounded 2^63 - 1, so a check made in doubles
        // could not tell this size from the largest one allowed.
        QTest::newRow("one past the largest")
            << QStringList{doneLine("/a.wav", "9223372036854775808", "1")}
            << "line 1: " + notASize.arg("inputSize");
        // Digits in quotes are text and are not converted, even though they would make a good
        // number.
        QTest::newRow("text") << QStringList{doneLine("/a.wav", "\"100\"", "1")}
                              << "line 1: " + notASize.arg("inputSize");
        QTest::newRow("null") << QStringList{doneLine("/a.wav", "1", "null")}
                              << "line 1: " + notASize.arg("outputSize");
        QTest::newRow("left out")
            << QStringList{R"({"event":"done","input":"/a.wav","inputSize":1})"}
            << "line 1: " + notASize.arg("outputSize");
        QTest::newRow("blank and other lines counted")
            << QStringList{"", "ssh: connection closed", doneLine("/a.wav", "-1", "1")}
            << "line 3: " + notASize.arg("inputSize");
        // Each size is possible by itself; only the sum goes one past the largest qint64. The line
        // that would push it over is the one named.
        QTest::newRow("input sizes past the largest sum")
            << QStringList{doneLine("/a.wav", largestSize, "0"), doneLine("/b.wav", "1", "0")}
            << "line 2: " + tooMuch.arg("inputSize");
        QTest::newRow("output sizes past the largest sum")
            << QStringList{doneLine("/a.wav", "0", "4611686018427387904"),
                           R"({"event":"progress","input":"/b.wav","progress":0.5})",
                           doneLine("/b.wav", "0", "4611686018427387904")}
            << "line 3: " + tooMuch.arg("outputSize");
    }
    void summaryRefusesImpossibleSizes()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, refusal);
        const QString events = m_dir.filePath(QStringLiteral("events.jsonl"));
        writeLines(events, lines);
        // With either format the refusal goes to standard error and standard output stays empty,
        // so a reader cannot mistake a partial sum for a result.
        for (const QStringList &arguments :
             {QStringList{"summary", "--json", events}, QStringList{"summary", events}}) {
            const Run result = run(arguments);
            QCOMPARE(result.status, 2);
            QCOMPARE(result.out, QString());
            QCOMPARE(result.err, "pelko-converter-cli: " + events + " " + refusal + "\n");
        }
    }

    void summarySumsExactly_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<qint64>("inputBytes");
        QTest::addColumn<qint64>("outputBytes");
        constexpr qint64 largest = std::numeric_limits<qint64>::max();
        QTest::newRow("the largest size")
            << QStringList{doneLine("/a.wav", largestSize, largestSize)} << largest << largest;
        // Adding both events for /a.wav would overflow and be refused. Since a repeated input
        // counts once, the sum is the largest size plus 0, and the output is 1 rather than 2.
        QTest::newRow("a file converted again counted once at the largest size")
            << QStringList{doneLine("/a.wav", largestSize, "1"),
                           doneLine("/a.wav", largestSize, "1"), doneLine("/b.wav", "0", "0")}
            << largest << qint64{1};
        // A double would round the sum to 2^53.
        QTest::newRow("a sum beyond what a double holds")
            << QStringList{doneLine("/a.wav", "4503599627370496", "0"),
                           doneLine("/b.wav", "4503599627370497", "0")}
            << qint64{9007199254740993} << qint64{0};
        // JSON allows these spellings of whole numbers: 2e3 and 1000.0 add up to 3000, and 5E2 is
        // 500. A reader that accepts only plain digits would refuse them.
        QTest::newRow("whole numbers written with an exponent")
            << QStringList{doneLine("/a.wav", "2e3", "5E2"), doneLine("/b.wav", "1000.0", "0")}
            << qint64{3000} << qint64{500};
    }
    void summarySumsExactly()
    {
        QFETCH(QStringList, lines);
        QFETCH(qint64, inputBytes);
        QFETCH(qint64, outputBytes);
        const QString events = m_dir.filePath(QStringLiteral("events.jsonl"));
        writeLines(events, lines);
        const Run result = run({"summary", "--json", events});
        QCOMPARE(result.status, 0);
        const QJsonObject summary = QJsonDocument::fromJson(result.out.toUtf8()).object();
        QCOMPARE(summary.value("inputBytes").toInteger(-1), inputBytes);
        QCOMPARE(summary.value("outputBytes").toInteger(-1), outputBytes);
    }

    // Waiting on a terminal or a pipe whose writer is slow, Ctrl-C still ends the command.
    void interruptWhileReadingStandardInput_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("run-job") << "run-job";
        QTest::newRow("summary") << "summary";
    }
    // Without a job or a file argument both commands read standard input. The pipe holds the start
    // of a line and its write end stays open, so there is no end of input and the interrupt alone
    // can finish the command.
    void interruptWhileReadingStandardInput()
    {
        QFETCH(QString, command);
        int pipe[2];
        QCOMPARE(::pipe2(pipe, O_CLOEXEC), 0);
        QCOMPARE(::write(pipe[1], "{\"event\":", 9), 9);
        CancelToken interrupt;
        // The timer fires in the event loop that run() keeps going. A command that blocked this
        // thread in a read would keep it from firing, and the test would hang. The delay gives the
        // command time to start reading.
        QTimer::singleShot(200, &interrupt, &CancelToken::stopQueued);
        const Run result = run({command}, pipe[0], &interrupt);
        ::close(pipe[0]);
        ::close(pipe[1]);
        // 130 is 128 plus 2, the number of SIGINT, which is how shells report a command ended by
        // Ctrl-C.
        QCOMPARE(result.status, 130);
        QCOMPARE(result.out, QString());
    }
};

// plan and run-job on this machine, with the distribution's FFmpeg.
class CliPlanIntegrationTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made once in initTestCase and used as the source in the tests that follow, which copy or
    // read it but must not change it.
    QString m_tone;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }

private Q_SLOTS:
    // QSKIP here skips the whole class on a machine without FFmpeg. The source is generated by
    // FFmpeg's own sine filter, so no recording has to be kept with the tests.
    void initTestCase()
    {
        if (!QFileInfo(distributionFFmpeg).isExecutable())
            QSKIP("the distribution's ffmpeg is not installed");
        m_tone = path(QStringLiteral("tone.wav"));
        QCOMPARE(runProgram(distributionFFmpeg,
                            {"-v", "error", "-f", "lavfi", "-i", "sine=duration=0.3", m_tone})
                     .exitCode,
                 0);
    }

    // The same intake, options and naming as convert: the names convert would choose,
    // made unique within the plan and around what exists, and nothing written.
    void planNamesAsConvertDoes()
    {
        // All three files are copies of one tone, whatever their extension. tone.wav and tone.flac
        // lie side by side and would both become in/tone.mp3, which forces a clash within the
        // plan.
        const QString in = path(QStringLiteral("plan/in"));
        for (const char *name : {"tone.wav", "tone.flac", "sub/tone.wav"}) {
            QDir().mkpath(QFileInfo(in + "/" + name).path());
            QVERIFY(QFile::copy(m_tone, in + "/" + name));
        }
        const QString out = path(QStringLiteral("plan/out"));
        // Takes the name that sub/tone.wav would get, which forces a clash with a file that
        // exists. It lies below plan, so the snapshot taken next also proves that it was not
        // changed.
        writeFile(out + "/in/sub/tone.mp3", "the user's");
        const auto before = snapshot(path(QStringLiteral("plan")));
        const QStringList options = {
            "--mode", "audioToAudio",  "--audio-codec", "mp3", "--audio-quality",
            "small",  "--no-metadata", "--output",      out,   in};

        const ProgramResult plan = cli(QStringList{"plan"} + options);
        QCOMPARE(plan.exitCode, 0);
        const ProgramResult dryRun = cli(QStringList{"convert", "--dry-run", "--json"} + options);
        QCOMPARE(dryRun.exitCode, 0);
        const QList<PlannedJob> jobs = jobLines(plan.standardOutput);
        // Lists of pairs rather than maps, so that the order of the jobs is compared as well as
        // their names.
        QList<std::pair<QString, QString>> planned;
        for (const PlannedJob &job : jobs)
            planned.append({job.input, job.output});
        QList<std::pair<QString, QString>> converted;
        for (const QJsonObject &event : eventsOf(dryRun.standardOutput, "plan"))
            converted.append({event.value("input").toString(), event.value("output").toString()});
        QCOMPARE(planned, converted);
        const QMap<QString, QString> outputs = outputsByInput(jobs);
        // One of the two clashing tones gets (2), and so does the one in sub because of the
        // existing file. The set leaves open which of the two clashing sources is numbered; the
        // comparison with convert settles that.
        QCOMPARE(QSet<QString>(outputs.cbegin(), outputs.cend()),
                 (QSet<QString>{out + "/in/tone.mp3", out + "/in/tone (2).mp3",
                                out + "/in/sub/tone (2).mp3"}));
        for (const PlannedJob &job : jobs) {
            QCOMPARE(job.settings.audioCodec, AudioCodec::mp3);
            QCOMPARE(job.settings.audioQuality, AudioQualityTier::small);
            QVERIFY(!job.settings.keepMetadata);
        }
        QCOMPARE(snapshot(path(QStringLiteral("plan"))), before);
    }

    // What appeared at the planned name since the plan stays; the job takes the next name.
    void runJobTakesTheNextFreeNameAtRunTime()
    {
        const QString out = path(QStringLiteral("clash/out"));
        const ProgramResult plan = cli({"plan", "--audio-codec", "mp3", "--output", out, m_tone});
        QCOMPARE(plan.exitCode, 0);
        const QList<PlannedJob> jobs = jobLines(plan.standardOutput);
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs[0].output, out + "/tone.mp3");
        // Written after the plan and before the run, so the planned name is free at the first
        // moment and taken at the second.
        writeFile(jobs[0].output, "another node's");

        // The job line goes in as an argument here, without the newline plan ended it with. The
        // spread test feeds the same kind of line through standard input.
        const ProgramResult run = cli({"run-job", "--ffmpeg", distributionFFmpeg,
                                       QString::fromUtf8(plan.standardOutput.trimmed())});
        QCOMPARE(run.exitCode, 0);
        const QList<QJsonObject> done = eventsOf(run.standardOutput, "done");
        QCOMPARE(done.size(), 1);
        // The event must name the file really written, not the planned one, because summary and
        // the user know the output only from here.
        QCOMPARE(done[0].value("output").toString(), out + "/tone (2).mp3");
        QCOMPARE(done[0].value("inputSize").toInteger(), QFileInfo(m_tone).size());
        QCOMPARE(done[0].value("outputSize").toInteger(), QFileInfo(out + "/tone (2).mp3").size());
        QCOMPARE(contentsOf(jobs[0].output), "another node's");
        // value(0) gives an empty object when there is no summary event, so the comparison fails
        // cleanly where an index out of range would not.
        QCOMPARE(eventsOf(run.standardOutput, "summary").value(0).value("completed").toInt(), 1);
        QCOMPARE(temporaryFilesBelow(path(QStringLiteral("clash"))), QStringList());
    }

    // One bad line stops the whole input before anything runs.
    void runJobRefusesABadLine()
    {
        const QString out = path(QStringLiteral("bad/out"));
        const ProgramResult plan = cli({"plan", "--audio-codec", "mp3", "--output", out, m_tone});
        QCOMPARE(plan.exitCode, 0);
        const QString good = QString::fromUtf8(plan.standardOutput.trimmed());
        QString bad = good;
        // Only the output contains tone.mp3, the input being tone.wav, so the line stays valid
        // JSON and is wrong in its extension alone.
        bad.replace(QStringLiteral("tone.mp3"), QStringLiteral("tone.m3u8"));

        // The good line comes first on purpose: a run-job that converted each line as it read it
        // would have written a file before it met the bad one.
        const ProgramResult run = cli({"run-job", "--ffmpeg", distributionFFmpeg, good, bad});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.standardOutput, QByteArray());
        QCOMPARE(run.standardError,
                 QStringLiteral("pelko-converter-cli: job line 2: the output does not end in "
                                ".mp3, the extension of its format\n"));
        // Not even the output folder may have been created, which shows that the good job did not
        // begin.
        QVERIFY(!QFileInfo::exists(out));
    }
};

// Two sshd nodes of the test's own on loopback ports, each reached by GNU parallel as
// another machine would be.
class SshNodes {
public:
    // Asks each node to end and waits for it, because destroying a QProcess that still runs kills
    // it at once. Nodes that never became ready are in the list as well and end the same way.
    ~SshNodes()
    {
        for (const std::unique_ptr<QProcess> &node : m_nodes) {
            node->terminate();
            node->waitForFinished();
        }
    }

    // Starts them and waits until each takes a command; false with the reason otherwise.
    bool start(const QString &folder, int count, QString &error)
    {
        // One key serves all nodes. It has to exist before the first of them starts, since its
        // path is handed to the node script.
        const QString key = folder + "/client";
        const ProgramResult keygen =
            runProgram(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", key});
        if (keygen.exitCode != 0) {
            error = QStringLiteral("ssh-keygen failed: ") + keygen.standardError;
            return false;
        }
        // Nodes start one after the other, and the first that fails ends the loop. Those already
        // started stay in m_nodes, where the destructor ends them.
        for (int i = 0; i < count; ++i) {
            const QString node = folder + QStringLiteral("/node%1").arg(i);
            m_nodes.push_back(std::make_unique<QProcess>());
            m_nodes.back()->start(QStringLiteral(PELKO_SSH_NODE_SCRIPT), {node, key});
            if (!waitUntilReady(*m_nodes.back(), node, error))
                return false;
        }
        return true;
    }

    // --sshlogin per node, with the jobs each runs at once.
    [[nodiscard]] QStringList loginOptions(int slots) const
    {
        // GNU parallel reads "2/login" as a machine with two CPUs and by default runs one job per
        // CPU. The login is a whole ssh command with its options and must stay a single argument.
        QStringList options;
        for (const QString &login : m_logins)
            options << QStringLiteral("--sshlogin")
                    << QStringLiteral("%1/%2").arg(slots).arg(login);
        return options;
    }
    [[nodiscard]] const QStringList &logins() const { return m_logins; }

private:
    // Polls in three steps: the script still runs, it has written its login to a file, and a
    // command sent through that login succeeds. The file alone does not show that sshd already
    // takes connections. The login is kept for later only after the third step.
    bool waitUntilReady(QProcess &node, const QString &folder, QString &error)
    {
        QDeadlineTimer deadline(readyTimeout * 2);
        while (!deadline.hasExpired()) {
            // A script that ended will not become ready, so its error output and sshd's log are
            // reported at once instead of after the deadline.
            if (node.state() == QProcess::NotRunning) {
                error = QStringLiteral("the node ended: %1 %2")
                            .arg(QString::fromUtf8(node.readAllStandardError()),
                                 QString::fromUtf8(contentsOf(folder + "/sshd.log")));
                return false;
            }
            const QString login = QString::fromUtf8(contentsOf(folder + "/sshlogin")).trimmed();
            QStringList command = QProcess::splitCommand(login);
            if (!command.isEmpty()) {
                const QString ssh = command.takeFirst();
                // The command true does nothing but succeed, so an exit code of 0 shows that
                // connection, key and remote shell work.
                if (runProgram(ssh, command + QStringList{"true"}).exitCode == 0) {
                    m_logins.append(login);
                    return true;
                }
            }
            // Serves as the pause between attempts. Unlike a sleep it returns early when the node
            // ends, and it updates the process state that the next round checks, which no event
            // loop does here.
            node.waitForFinished(200);
        }
        error = QStringLiteral("the node at %1 took no command: %2")
                    .arg(folder, QString::fromUtf8(contentsOf(folder + "/sshd.log")));
        return false;
    }

    // Held by pointer because a QProcess can be neither copied nor moved, which a growing vector
    // would need.
    std::vector<std::unique_ptr<QProcess>> m_nodes;
    // Logins in the order the nodes became ready. The spread test compares them with the hosts
    // that parallel logged.
    QStringList m_logins;
};

// A batch spread with GNU parallel over two nodes, each converting with the same program.
class CliSpreadTest : public QObject, protected CliFaultFixture {
    Q_OBJECT

    QTemporaryDir m_nodesDir;
    // Declared after its folder, so the nodes end before their keys and logs are removed. That
    // folder is separate from the one the tests work in, because the nodes must outlive the
    // cleanup between tests.
    std::unique_ptr<SshNodes> m_nodes;

    // `parallel` as the README shows it, with the nodes and the test's settings folder.
    QStringList parallelArguments(const QString &ffmpegPath, const QString &jobLog, int slots) const
    {
        // With --pipe -N1 each job gets one line of the plan on its standard input. The termseq
        // sends TERM, waits 5000 ms for run-job to clean up, then sends KILL. --env carries the
        // settings folder to the nodes, and exec puts the program in place of the remote shell.
        return QStringList{"--pipe",          "-N1",      "--termseq", "TERM,5000,KILL,25", "--env",
                           "XDG_CONFIG_HOME", "--joblog", jobLog} +
               m_nodes->loginOptions(slots) +
               QStringList{"exec", cliProgram, "run-job", "--ffmpeg", ffmpegPath};
    }

    // The child becomes the leader of a new process group before it turns into parallel, so the
    // group's id equals its process id. interruptStopsEveryNode needs this to signal the group
    // without hitting the test itself.
    void startParallel(QProcess &parallel, const QStringList &arguments, const QString &plan)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // parallel keeps its own files in PARALLEL_HOME, else in the user's home.
        environment.insert(QStringLiteral("PARALLEL_HOME"), path(QStringLiteral("parallel")));
        parallel.setProcessEnvironment(environment);
        parallel.setStandardInputFile(plan);
        // As a shell starts a foreground job, so that Ctrl-C reaches the whole group.
        parallel.setChildProcessModifier([] { ::setpgid(0, 0); });
        parallel.start(QStringLiteral("parallel"), arguments);
    }

    // run-job processes of this test, wherever they run: a node's are no children of it.
    // Their guardians, which have the same command line, do not count.
    [[nodiscard]] QList<qint64> runJobsOf(const QString &ffmpegPath) const
    {
        // Looks through /proc because processes started by sshd are not below this one. The ffmpeg
        // path tells this test's jobs from others that run the same program.
        QList<qint64> found;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool isPid = false;
            const qint64 pid = entry.toLongLong(&isPid);
            const QList<QByteArray> arguments =
                contentsOf(QStringLiteral("/proc/%1/cmdline").arg(entry)).split('\0');
            // The kernel separates the arguments with NULs and ends the last one with another, so
            // the split gives an extra empty piece. The command is program, run-job, --ffmpeg and
            // the path. comm ends in a newline, which the compared name therefore includes.
            if (isPid && arguments.size() > 3 && arguments[0] == cliProgram.toUtf8() &&
                arguments[1] == "run-job" && arguments.contains(ffmpegPath.toUtf8()) &&
                contentsOf(QStringLiteral("/proc/%1/comm").arg(entry)) != "pelko-guardian\n" &&
                processRuns(pid))
                found.append(pid);
        }
        return found;
    }

private Q_SLOTS:
    // A missing tool fails the class, where CliPlanIntegrationTest only skips: a skipped spread
    // test would be easy to overlook.
    void initTestCase()
    {
        for (const char *program : {"parallel", "ssh", "ssh-keygen"}) {
            if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 is missing: tools/bootstrap.sh installs "
                                                "parallel, openssh-server and openssh-client")
                                     .arg(QLatin1String(program))));
        }
        // Looked up by its full path because /usr/sbin is often not on a user's PATH, where
        // findExecutable searches.
        if (!QFileInfo(QStringLiteral("/usr/sbin/sshd")).isExecutable())
            QFAIL("/usr/sbin/sshd is missing: tools/bootstrap.sh installs openssh-server");
        if (!QFileInfo(distributionFFmpeg).isExecutable())
            QFAIL("/usr/bin/ffmpeg is missing: tools/bootstrap.sh installs ffmpeg");
        // Started once for the class, since keys and sshd take time; the tests share the two
        // nodes.
        m_nodes = std::make_unique<SshNodes>();
        QString error;
        QVERIFY2(m_nodes->start(m_nodesDir.path(), 2, error), qPrintable(error));
    }
    void cleanupTestCase() { m_nodes.reset(); }
    void init() { QVERIFY(m_dir.isValid()); }
    void cleanup() { emptyFolder(); }

    // 40 files, two of them broken and two planned to the same name, converted once on
    // this machine and once spread over the nodes: the same files, the same summary.
    void spreadMatchesOneMachine()
    {
        const QString src = path(QStringLiteral("src"));
        // Four tones at 300, 400, 500 and 600 Hz. Their contents differ, so a mix-up of two
        // outputs would show in the byte comparison.
        QStringList tones;
        for (int i = 0; i < 4; ++i) {
            tones.append(path(QStringLiteral("tones/tone%1.wav").arg(i)));
            QDir().mkpath(path(QStringLiteral("tones")));
            QCOMPARE(
                runProgram(distributionFFmpeg,
                           {"-v", "error", "-f", "lavfi", "-i",
                            QStringLiteral("sine=frequency=%1:duration=0.3").arg(300 + 100 * i),
                            tones.last()})
                    .exitCode,
                0);
        }
        // The folder and the tone follow the same remainder: track5 goes to disc1 and is a copy of
        // tone1. These 37 files, the flac and the two broken ones below make 40.
        for (int i = 0; i < 37; ++i) {
            const QString name = QStringLiteral("%1/disc%2/track%3.wav").arg(src).arg(i % 4).arg(i);
            QDir().mkpath(QFileInfo(name).path());
            QVERIFY(QFile::copy(tones[i % 4], name));
        }
        // Lies next to track0.wav, so both ask for disc0/track0.mp3 and the plan has to number one
        // of them.
        QCOMPARE(runProgram(distributionFFmpeg,
                            {"-v", "error", "-i", tones[1], src + "/disc0/track0.flac"})
                     .exitCode,
                 0);
        writeFile(src + "/disc1/broken.wav", "not a recording\n");
        writeFile(src + "/disc2/broken.wav", "not a recording either\n");
        const auto sources = snapshot(src);
        QCOMPARE(sources.size(), 40);
        const QStringList options = {"--mode", "audioToAudio", "--audio-codec", "mp3"};

        const ProgramResult here =
            cli(QStringList{"convert", "--json", "--output", path(QStringLiteral("here"))} +
                options + QStringList{src});
        // Status 1 because of the two broken files; the other 38 are converted all the same.
        QCOMPARE(here.exitCode, 1);
        const ProgramResult plan =
            cli(QStringList{"plan", "--output", path(QStringLiteral("spread"))} + options +
                QStringList{src});
        // plan succeeds although two sources are broken. They get jobs like the rest, and the
        // failure shows up when the jobs run.
        QCOMPARE(plan.exitCode, 0);
        const QList<PlannedJob> jobs = jobLines(plan.standardOutput);
        QCOMPARE(jobs.size(), 40);
        const QMap<QString, QString> outputs = outputsByInput(jobs);
        // 40 different outputs mean that no two nodes can be sent to the same file, which matters
        // because they do not know of each other.
        QCOMPARE(QSet<QString>(outputs.cbegin(), outputs.cend()).size(), 40);
        writeFile(path(QStringLiteral("plan.jsonl")), plan.standardOutput);

        QProcess parallel;
        const QString jobLog = path(QStringLiteral("jobs.log"));
        // Two slots on each of two nodes, so up to four conversions run at once and may finish in
        // any order.
        startParallel(parallel, parallelArguments(distributionFFmpeg, jobLog, 2),
                      path(QStringLiteral("plan.jsonl")));
        QVERIFY(parallel.waitForFinished(180'000));
        const QByteArray spread = parallel.readAllStandardOutput();
        // parallel's status counts the jobs that failed.
        QVERIFY2(parallel.exitStatus() == QProcess::NormalExit && parallel.exitCode() == 2,
                 parallel.readAllStandardError().constData());

        // Every job ran once, on one of the nodes, and each node took its share.
        QStringList log = linesOf(jobLog);
        // The job log starts with a header line, so 40 jobs make 41 lines. The host is the second
        // of its columns, which are separated by tabs.
        QCOMPARE(log.size(), 41);
        QSet<QString> hosts;
        for (const QString &row : log.mid(1))
            hosts.insert(row.split(u'\t').value(1));
        QCOMPARE(hosts, QSet<QString>(m_nodes->logins().cbegin(), m_nodes->logins().cend()));

        // Each job where the plan put it, and where convert put it on this machine.
        QMap<QString, QString> planned = outputsByInput(jobs);
        // The broken files were planned but report failed instead of done, so they are taken out
        // before the comparison.
        planned.remove(src + "/disc1/broken.wav");
        planned.remove(src + "/disc2/broken.wav");
        QCOMPARE(outputsByInput(eventsOf(spread, "done")), planned);
        // The two runs wrote to different folders, so only the paths below them can be equal.
        QCOMPARE(relativeTo(path(QStringLiteral("here")),
                            outputsByInput(eventsOf(here.standardOutput, "done"))),
                 relativeTo(path(QStringLiteral("spread")), planned));
        QList<QJsonObject> failed = eventsOf(spread, "failed");
        QCOMPARE(failed.size(), 2);
        for (const QJsonObject &event : failed)
            QCOMPARE(event.value("reason").toString(),
                     QStringLiteral("unsupported or corrupted file"));

        // The same files, byte for byte, under the same names.
        QCOMPARE(snapshot(path(QStringLiteral("spread"))), snapshot(path(QStringLiteral("here"))));
        QCOMPARE(snapshot(src), sources);
        QCOMPARE(temporaryFiles(), QStringList());

        writeFile(path(QStringLiteral("here.jsonl")), here.standardOutput);
        writeFile(path(QStringLiteral("spread.jsonl")), spread);
        const ProgramResult oneMachine =
            cli({"summary", "--json", path(QStringLiteral("here.jsonl"))});
        const ProgramResult twoNodes =
            cli({"summary", "--json", path(QStringLiteral("spread.jsonl"))});
        QCOMPARE(twoNodes.exitCode, 1);
        const QJsonObject summary = QJsonDocument::fromJson(twoNodes.standardOutput).object();
        // Equal objects also mean that the failures are listed in the same order, although the
        // nodes may have reported them in another.
        QCOMPARE(summary, QJsonDocument::fromJson(oneMachine.standardOutput).object());
        QCOMPARE(summary.value("total").toInt(), 40);
        QCOMPARE(summary.value("completed").toInt(), 38);
        QCOMPARE(summary.value("failures").toArray().size(), 2);
        // Two summaries that both lacked the bytes would be equal too; this makes sure that there
        // was something to compare.
        QVERIFY(summary.value("outputBytes").toInteger() > 0);
    }

    // Ctrl-C to parallel while every node converts: each node's run-job stops its ffmpeg,
    // waits for it and removes its temporary file, and no job starts after it. The ffmpeg
    // stand-in writes to its output once more as it stops, as a real one finishing its
    // file does: only a run-job that outlives its ffmpeg removes that.
    void interruptStopsEveryNode()
    {
        installFFmpeg(answersVersion,
                      QStringLiteral("printf partial > \"$out\"\n"
                                     "trap 'printf trailer >> \"$out\"; kill $!; exit 255' TERM\n"
                                     "echo $$ >> '%1'\n"
                                     "sleep 60 & wait")
                          .arg(pidLog()));
        installFFprobe(answersProbe);
        // Six jobs for two slots: when the interrupt comes, four are still waiting, and none of
        // them may start.
        inputs(QStringLiteral("in"), 6);
        const ProgramResult plan = cli({"plan", "--ffmpeg", ffmpeg(), "--output",
                                        path(QStringLiteral("out")), path(QStringLiteral("in"))});
        QCOMPARE(plan.exitCode, 0);
        QCOMPARE(jobLines(plan.standardOutput).size(), 6);
        writeFile(path(QStringLiteral("plan.jsonl")), plan.standardOutput);

        QProcess parallel;
        startParallel(parallel, parallelArguments(ffmpeg(), path(QStringLiteral("jobs.log")), 1),
                      path(QStringLiteral("plan.jsonl")));
        // One job at a time per node: two conversions running means both nodes convert.
        QTRY_VERIFY_WITH_TIMEOUT(loggedPids(pidLog()).size() == 2, readyTimeout * 2);
        // Shows that the search in /proc finds the nodes' processes while they run. Without this
        // the empty list expected later would prove nothing.
        QCOMPARE(runJobsOf(ffmpeg()).size(), 2);

        // A negative id signals the whole group, as a terminal does on Ctrl-C. It works because
        // startParallel made parallel the leader of its own group.
        QCOMPARE(::kill(-static_cast<pid_t>(parallel.processId()), SIGINT), 0);
        QVERIFY(parallel.waitForFinished(endTimeout));
        QVERIFY(parallel.exitCode() != 0);
        // The nodes stop on their own once their connection is gone.
        QTRY_COMPARE_WITH_TIMEOUT(runJobsOf(ffmpeg()), QList<qint64>(), endTimeout);
        QCOMPARE(runningChildren(), QList<qint64>());
        QCOMPARE(temporaryFiles(), QStringList());
        // Two conversions were logged in all, so the four waiting jobs never began.
        QCOMPARE(linesOf(path(QStringLiteral("conversions"))).size(), 2);
        // Hidden files are listed too, so a leftover with a leading dot would be found. Outputs go
        // below out/in because the input was a folder named in.
        QCOMPARE(QDir(path(QStringLiteral("out/in"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList());
    }
};

// Registers the classes with the shared test runner. The moc file is included last because the
// Q_OBJECT classes are defined in this source file, and the generated code needs their full
// definitions.
PELKO_REGISTER_TEST(CliJobLineTest)
PELKO_REGISTER_TEST(CliSummaryTest)
PELKO_REGISTER_TEST(CliPlanIntegrationTest)
PELKO_REGISTER_TEST(CliSpreadTest)
#include "tst_clispread.moc"
