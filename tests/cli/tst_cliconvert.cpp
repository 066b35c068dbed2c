/*
 * Runs the command-line program as a separate process on real media, then checks its exit code,
 * the JSON events or text it prints and the files it leaves on disk. initTestCase makes one video
 * and one audio sample in a temporary directory, and the tests copy these or pass them directly.
 * Tests that write begin with a folder emptied by folder(), so they do not depend on earlier
 * results. Several compare snapshots taken before and after a run, which shows both the expected
 * output and any other change. In the repeated batches each run relies on what the previous one
 * left.
 */
#include "CliFaultFixture.h"
#include "MediaGenerator.h"
#include "TestRegistry.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace pelko::test;

namespace {

// The samples are made with this binary, and dryRunShowsTheMeasuringRun expects the program to
// print this same path, so the program has to pick this ffmpeg as well.
const QString ffmpeg = QStringLiteral("/usr/bin/ffmpeg");

} // namespace

// The installed program converting real files with the distribution's FFmpeg.
class CliConvertIntegrationTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Both sample paths are set once in initTestCase and only read afterwards. A test that changes
    // a source, such as its date, works on a copy so that later tests still get the sample as it
    // was made.
    QString m_video;
    QString m_audio;

    // Relative paths among the arguments resolve against the current directory of the test
    // process, so the tests that use them set it first.
    ProgramResult cli(const QStringList &arguments)
    {
        return runProgram(QStringLiteral(PELKO_CLI_EXECUTABLE), arguments);
    }

    // Returns an empty folder of that name. Old content goes first because the rows of a
    // data-driven test share one name: the three "mixed" rows would otherwise find each other's
    // outputs, and QFile::copy refuses to replace a file that is already there.
    QString folder(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips all the tests of the class, not just this function.
        if (!QFileInfo(ffmpeg).isExecutable())
            QSKIP("the distribution's ffmpeg is not installed");
        const QString samples = m_dir.filePath(QStringLiteral("samples"));
        // ffmpeg does not create missing folders, so this one must exist before the tone is
        // written into it.
        QDir().mkpath(samples);
        m_video = generateSample(ffmpeg, SampleMedia::landscapeStereo, samples);
        QVERIFY(!m_video.isEmpty());
        m_audio = m_dir.filePath(QStringLiteral("samples/tone.wav"));
        // Half a second of generated sine tone; ffmpeg takes the WAV container from the file
        // name's suffix. A failure here ends the whole class, since the tests cannot do without
        // the sample.
        QCOMPARE(
            runProgram(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "sine=duration=0.5", m_audio})
                .exitCode,
            0);
    }

    // Each row names the one file its mode accepts, the output expected beside it and the notice
    // about the other two. The text file is the unsupported item in every row, while the skipped
    // media file depends on the mode.
    void mixedFolderInEachMode_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("converted");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("notice");
        QTest::newRow("video to video")
            << QStringList{"--mode",  "videoToVideo",    "--video-format",
                           "mkvH264", "--video-quality", "compact"}
            << "clip.mp4"
            << "clip.mkv"
            << "1 audio file skipped (switch to Audio mode to convert) \u2022 1 unsupported item "
               "ignored";
        QTest::newRow("video to audio")
            << QStringList{"--mode", "videoToAudio", "--audio-codec", "flac"} << "clip.mp4"
            << "clip.flac"
            << "1 audio file skipped (switch to Audio mode to convert) \u2022 1 unsupported item "
               "ignored";
        QTest::newRow("audio to audio")
            << QStringList{"--mode", "audioToAudio", "--audio-codec", "opus"} << "tone.wav"
            << "tone.opus"
            << "1 video file skipped (switch to Video mode to convert) \u2022 1 unsupported item "
               "ignored";
    }
    void mixedFolderInEachMode()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, converted);
        QFETCH(QString, output);
        QFETCH(QString, notice);
        const QString mixed = folder(QStringLiteral("mixed"));
        QVERIFY(QFile::copy(m_video, mixed + "/clip.mp4"));
        QVERIFY(QFile::copy(m_audio, mixed + "/tone.wav"));
        QFile notes(mixed + "/notes.txt");
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();
        // Taken once the three inputs are in place, so that the only difference afterwards can
        // come from the run.
        const auto before = snapshot(mixed);

        const ProgramResult result =
            cli(QStringList{"convert", "--json"} + options + QStringList{mixed});
        // Files the mode leaves out do not make the run fail; only the one accepted file counts.
        QCOMPARE(result.exitCode, 0);
        // value(0) gives an empty object when no such event was printed, so a missing notice shows
        // up as a text mismatch instead of an index out of range.
        QCOMPARE(eventsOf(result.standardOutput, "notice").value(0).value("text").toString(),
                 notice);
        const QList<QJsonObject> done = eventsOf(result.standardOutput, "done");
        // A failed QCOMPARE returns from the test, so done[0] below is reached only when there is
        // exactly one event.
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0].value("input").toString(), mixed + "/" + converted);
        QCOMPARE(done[0].value("output").toString(), mixed + "/" + output);
        QCOMPARE(done[0].value("outputSize").toInteger(), QFileInfo(mixed + "/" + output).size());
        const QJsonObject summary = eventsOf(result.standardOutput, "summary").value(0);
        // The total counts planned jobs, not files found: the folder holds three files and the
        // total is 1.
        QCOMPARE(summary.value("total").toInt(), 1);
        QCOMPARE(summary.value("completed").toInt(), 1);
        QCOMPARE(summary.value("failed").toInt(), 0);

        auto after = snapshot(mixed);
        // With the expected output taken out, the rest must equal the state before, so an altered
        // source or a stray extra file fails the comparison.
        QVERIFY(after.remove(output) == 1);
        QCOMPARE(after, before);
    }

    void hostileNamesConvertSafely()
    {
        const QString hostile = folder(QStringLiteral("hostile"));
        // Names that some layer could misread: a shell substitution, a leading dash like an
        // option, percent signs like a name pattern, an FFmpeg protocol prefix. The two accented
        // names look alike but differ in their bytes, so each needs its own output. The last is
        // 251 + 4 = 255 bytes, the usual Linux limit for a name, and ".mp3" is as long as ".wav",
        // so its output just fits.
        const QStringList names = {
            "two  spaces.wav",
            "quote's \"double\".wav",
            "$(touch pwned).wav",
            "back\\slash.wav",
            "new\nline.wav",
            "-leading dash.wav",
            "percent %d %s.wav",
            "concat:a.wav|b.wav",
            "caf\u00e9 nfc.wav",
            "cafe\u0301 nfd.wav",
            QString(251, u'x') + ".wav",
        };
        for (const QString &name : names)
            QVERIFY2(QFile::copy(m_audio, hostile + "/" + name), qPrintable(name));
        const auto before = snapshot(hostile);

        // No --mode is given, so the program must arrive at an audio conversion by itself for this
        // folder of WAV files.
        const ProgramResult result = cli({"convert", "--json", "--audio-codec", "mp3", hostile});
        QCOMPARE(result.exitCode, 0);
        const QList<QJsonObject> done = eventsOf(result.standardOutput, "done");
        QCOMPARE(done.size(), names.size());
        for (const QString &name : names) {
            // chopped(4) drops ".wav", so the output must keep the rest of the name unchanged:
            // "$(touch pwned).wav" gives "$(touch pwned).mp3".
            const QString output = hostile + "/" + name.chopped(4) + ".mp3";
            QVERIFY2(QFileInfo(output).size() > 0, qPrintable(output));
        }
        // Had a shell run the substitution, the file would appear in its working directory, so
        // both the test's own directory and the source folder are checked.
        QVERIFY(!QFile::exists(QDir::current().filePath("pwned")));
        QVERIFY(!QFile::exists(hostile + "/pwned"));
        auto after = snapshot(hostile);
        // The sources are compared one by one because the later snapshot also holds the outputs.
        // The size check then allows exactly one new file per source: 11 entries become 22.
        for (auto it = before.begin(); it != before.end(); ++it)
            QCOMPARE(after.value(it.key()), it.value());
        QCOMPARE(after.size(), before.size() * 2);
    }

    void dryRunWritesNothing()
    {
        const QString plain = folder(QStringLiteral("plain"));
        QVERIFY(QFile::copy(m_audio, plain + "/tone.wav"));
        QVERIFY(QFile::copy(m_audio, plain + "/tone.mp3.wav"));
        const auto before = snapshot(plain);
        const ProgramResult result = cli({"convert", "--dry-run", "--json", "--audio-codec", "aac",
                                          "--output", plain + "/out", plain});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(snapshot(plain), before);
        // Not even the destination folder is made, although the plans name files below it.
        QVERIFY(!QFile::exists(plain + "/out"));
        const QList<QJsonObject> plans = eventsOf(result.standardOutput, "plan");
        QCOMPARE(plans.size(), 2);
        for (const QJsonObject &plan : plans) {
            const QStringList arguments = plan.value("arguments").toVariant().toStringList();
            const QString output = plan.value("output").toString();
            // The name of the given folder is repeated below --output, hence "out/plain/" and not
            // just "out/".
            QVERIFY(output.startsWith(plain + "/out/plain/tone"));
            QVERIFY(output.endsWith(".m4a"));
            // The options ahead of the input. Progress goes to standard output as key=value lines
            // through pipe:1, and -nostats turns off ffmpeg's usual status line.
            QCOMPARE(arguments.mid(0, 7), QStringList({"-y", "-hide_banner", "-v", "error",
                                                       "-progress", "pipe:1", "-nostats"}));
            // If "-i" were missing, indexOf would give -1 and at(0) would be "-y", so the
            // comparison fails without reading out of range.
            QCOMPARE(arguments.at(arguments.indexOf("-i") + 1), plan.value("input").toString());
            // ffmpeg's last argument is the file it writes, which is a temporary name and not the
            // planned output.
            const QFileInfo temporary(arguments.last());
            QVERIFY(temporary.fileName().startsWith(".pelko-tmp-"));
            // In a hidden folder of its own beside the output.
            QCOMPARE(QFileInfo(temporary.path()).path(), QFileInfo(output).path());
            // Folder and file share one name: a folder ".pelko-tmp-X" holds a file that begins
            // with ".pelko-tmp-X.".
            QVERIFY(temporary.fileName().startsWith(QFileInfo(temporary.path()).fileName() + '.'));
        }
    }

    // Where the loudness is evened out, the measuring run is shown before the conversion,
    // whose figures it names.
    void dryRunShowsTheMeasuringRun()
    {
        // The sample itself can be passed here because a dry run writes nothing beside it.
        const QStringList options = {"--mode", "audioToAudio", "--loudness", "streaming", m_audio};
        const ProgramResult json = cli(QStringList{"convert", "--dry-run", "--json"} + options);
        QCOMPARE(json.exitCode, 0);
        const QList<QJsonObject> plans = eventsOf(json.standardOutput, "plan");
        QCOMPARE(plans.size(), 1);
        const QStringList measuring =
            plans[0].value("measuringArguments").toVariant().toStringList();
        // Compared from "-i" on, which leaves the global options before it open. The null muxer
        // discards the audio, as this pass is run only for the figures loudnorm prints as JSON.
        QCOMPARE(measuring.mid(measuring.indexOf("-i")),
                 QStringList({"-i", m_audio, "-filter_complex",
                              "[0:a:0]loudnorm=I=-14:TP=-1:LRA=20:print_format=json[m0]", "-map",
                              "[m0]", "-f", "null", "-"}));
        const QStringList arguments = plans[0].value("arguments").toVariant().toStringList();
        // A dry run has measured nothing, so the figures stand as placeholders named after the
        // fields of loudnorm's JSON. The targets I, TP and LRA must be the same as in the
        // measuring pass, or the measured values would not fit them.
        QCOMPARE(arguments.value(arguments.indexOf("-af") + 1),
                 "loudnorm=I=-14:TP=-1:LRA=20:measured_I=<input_i>:measured_TP=<input_tp>:"
                 "measured_LRA=<input_lra>:measured_thresh=<input_thresh>:offset=<target_offset>:"
                 "linear=true");

        const ProgramResult text = cli(QStringList{"convert", "--dry-run"} + options);
        QCOMPARE(text.exitCode, 0);
        const QStringList lines = QString::fromUtf8(text.standardOutput).split('\n');
        // Guards lines[1] and lines[2] below; on failure the program's whole output is shown.
        QVERIFY2(lines.size() >= 3, text.standardOutput);
        // The text form must print the same measuring arguments as the JSON form, indented by two
        // spaces, with the conversion on the line right after.
        QCOMPARE(lines[1], "  " + ffmpeg + ' ' + measuring.join(' '));
        QVERIFY(lines[2].startsWith("  " + ffmpeg + " -y -hide_banner -v error"));
    }

    void outputsKeepTheSourceDate_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("kept");
        QTest::newRow("metadata kept") << QStringList() << true;
        QTest::newRow("metadata dropped") << QStringList{"--no-metadata"} << false;
    }
    void outputsKeepTheSourceDate()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, kept);
        const QString dated = folder(QStringLiteral("dated"));
        const QString source = dated + "/tone.wav";
        QVERIFY(QFile::copy(m_audio, source));
        // A date far from the present cannot be mistaken for the time of the conversion, and a
        // whole second survives file systems that store no fractions.
        const QDateTime sourceDate(QDate(1999, 12, 31), QTime(23, 59, 58), Qt::UTC);
        QFile file(source);
        // setFileTime needs an open file. ReadWrite keeps the content, whereas WriteOnly alone
        // would truncate the sample.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(sourceDate, QFileDevice::FileModificationTime));
        file.close();
        const ProgramResult result =
            cli(QStringList{"convert", "--mode", "audioToAudio", "--audio-codec", "flac",
                            "--output", dated + "/out"} +
                options + QStringList{source});
        QCOMPARE(result.exitCode, 0);
        const QDateTime date =
            QFileInfo(dated + "/out/tone.flac").fileTime(QFileDevice::FileModificationTime);
        // One comparison serves both rows: with --no-metadata the dates must differ, so a date
        // that is carried over anyway fails too.
        QCOMPARE(date.toUTC() == sourceDate, kept);
    }

    void tracksAndLoudnessReachTheJobLine()
    {
        const ProgramResult plan =
            cli({"plan", "--tracks", "all", "--loudness", "broadcast", m_video});
        QCOMPARE(plan.exitCode, 0);
        QString error;
        // The program's own reader parses the printed line, so a line that plan writes must be one
        // that fromJsonLine accepts.
        const std::optional<pelko::PlannedJob> job =
            pelko::PlannedJob::fromJsonLine(plan.standardOutput.trimmed(), error);
        QVERIFY2(job, qPrintable(error));
        QCOMPARE(job->settings.tracks, pelko::TrackSelection::all);
        QCOMPARE(job->settings.loudness, pelko::LoudnessTarget::broadcast);
        // Checks the raw words as well. Reading back alone would still pass if the writer and the
        // reader changed a name together.
        const QJsonObject settings =
            QJsonDocument::fromJson(plan.standardOutput).object().value("settings").toObject();
        QCOMPARE(settings.value("tracks").toString(), "all");
        QCOMPARE(settings.value("loudness").toString(), "broadcast");

        const ProgramResult unknown = cli({"convert", "--tracks", "some", m_video});
        // Exit code 2 stands for a wrong call, as against 1 for a run whose jobs failed or that
        // had nothing to convert.
        QCOMPARE(unknown.exitCode, 2);
        QVERIFY2(unknown.standardError.contains("unknown --tracks some; accepted: first all"),
                 qPrintable(unknown.standardError));
        const ProgramResult loud = cli({"plan", "--loudness", "max", m_video});
        QCOMPARE(loud.exitCode, 2);
        QVERIFY(loud.standardError.contains("accepted: off streaming broadcast"));
    }

    // No GPU here: every GPU encoder the distribution's ffmpeg lists fails its trial, and
    // the hardware switch leaves every plan as the software one.
    void plansWithoutGpuAreSoftware_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("mp4 h264") << "mp4H264";
        QTest::newRow("mkv h264") << "mkvH264";
        QTest::newRow("mp4 hevc") << "mp4HEVC";
        QTest::newRow("mkv hevc") << "mkvHEVC";
    }
    void plansWithoutGpuAreSoftware()
    {
        QFETCH(QString, format);
        // Render nodes are character devices, which QDir lists only with the System filter.
        const bool renderNode =
            !QDir(QStringLiteral("/dev/dri")).entryList({"renderD*"}, QDir::System).isEmpty();
        if (renderNode || QFileInfo::exists(QStringLiteral("/dev/nvidiactl")))
            QSKIP("this machine has a GPU");
        const ProgramResult info = cli({"info", "--json"});
        QCOMPARE(info.exitCode, 0);
        // The key has to be present with an empty list; a missing key reads as undefined, which
        // does not equal an empty array.
        QCOMPARE(QJsonDocument::fromJson(info.standardOutput).object().value("gpuEncoders"),
                 QJsonArray());

        QStringList plans;
        // Both runs differ only in this switch. plans[0] is the one with hardware allowed, and it
        // must match plans[1] argument for argument.
        for (const char *hardware : {"--hardware", "--no-hardware"}) {
            const ProgramResult result = cli(
                {"convert", "--dry-run", "--json", "--video-format", format, hardware, m_video});
            QCOMPARE(result.exitCode, 0);
            const QList<QJsonObject> plan = eventsOf(result.standardOutput, "plan");
            QCOMPARE(plan.size(), 1);
            QStringList arguments = plan[0].value("arguments").toVariant().toStringList();
            arguments.removeLast(); // the hidden file's random name
            plans << arguments.join(u' ');
        }
        QCOMPARE(plans[0], plans[1]);
        // The shortened name matches libx264 and libx265 alike, which covers the H.264 and the
        // HEVC rows.
        QVERIFY(plans[0].contains(QLatin1String(" -c:v libx26")));
    }

    // Even root cannot make a folder below a regular file.
    void unwritableDestinationFailsTheJobs()
    {
        const QString plain = folder(QStringLiteral("unwritable"));
        QVERIFY(QFile::copy(m_audio, plain + "/tone.wav"));
        QFile blocker(plain + "/blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Taken after the blocker exists, so the last comparison shows that the failed job left
        // nothing behind and kept both files.
        const auto before = snapshot(plain);
        const ProgramResult result =
            cli({"convert", "--json", "--output", plain + "/blocker/out", plain + "/tone.wav"});
        QVERIFY(result.finished);
        // The destination problem counts as a failed job with its own event and reason, not as a
        // wrong call, which would end with 2.
        QCOMPARE(result.exitCode, 1);
        const QList<QJsonObject> failed = eventsOf(result.standardOutput, "failed");
        QCOMPARE(failed.size(), 1);
        QVERIFY(!failed[0].value("reason").toString().isEmpty());
        QCOMPARE(snapshot(plain), before);
    }

    // Each given path that yields nothing is named; the rest still converts. A FIFO
    // named like a video would block any reader, so it is never opened.
    void givenPathsThatYieldNothingAreNamed()
    {
        const QString given = folder(QStringLiteral("given"));
        QVERIFY(QFile::copy(m_audio, given + "/ok.wav"));
        QVERIFY(::mkfifo(QFile::encodeName(given + "/pipe.wav").constData(), 0600) == 0);
        QVERIFY(QDir().mkpath(given + "/folder.mp3"));
        // The link's target is never created, which makes it a broken link.
        QVERIFY(QFile::link(given + "/nowhere.wav", given + "/dangling.wav"));
        // The paths are given relative to here, and the messages below must name them just as they
        // were given. The setting outlasts this test, so a later test with relative paths has to
        // set its own.
        QDir::setCurrent(given);
        const ProgramResult result =
            cli({"convert", "--audio-codec", "flac", "--output", given + "/out", "ok.wav",
                 "missing.wav", "pipe.wav", "folder.mp3", "dangling.wav"});
        // Opening the FIFO for reading would wait for a writer that never comes, so a run that
        // finishes is part of the check.
        QVERIFY(result.finished);
        // The one good file is converted, yet the exit code is 1 because other given paths yielded
        // nothing. They are not counted in "1 of 1" either.
        QCOMPARE(result.exitCode, 1);
        const QString out = QString::fromUtf8(result.standardOutput);
        QVERIFY2(out.contains("skipped missing.wav: no such file or folder\n"), qPrintable(out));
        QVERIFY(out.contains("skipped pipe.wav: not a regular file\n"));
        QVERIFY(out.contains("skipped folder.mp3: a folder, not a media file\n"));
        QVERIFY(out.contains("skipped dangling.wav: broken link\n"));
        QVERIFY(out.contains("Converted 1 of 1 files"));
        QVERIFY(QFileInfo(given + "/out/ok.flac").size() > 0);
    }

    // A batch run again into a folder inside the one given takes the sources alone, not the
    // outputs of the run before; plan and scan leave that folder out the same way.
    void outputFolderInsideIsLeftOut()
    {
        const QString base = folder(QStringLiteral("rerun"));
        QVERIFY(QDir().mkpath(base + "/tree"));
        QVERIFY(QFile::copy(m_audio, base + "/tree/tone.wav"));
        QDir::setCurrent(base);
        const QStringList options = {"--mode",   "audioToAudio", "--audio-codec", "flac",
                                     "--output", "tree/out",     "tree"};
        // The notice names only the last part of the path, "out" for "tree/out".
        const QString notice = "Output folder \u201Cout\u201D skipped (converted files go there)";

        const ProgramResult first = cli(QStringList{"convert", "--json"} + options);
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(eventsOf(first.standardOutput, "done").size(), 1);
        // On the first run the output folder does not exist yet, so there is nothing to leave out
        // and no notice.
        QVERIFY(eventsOf(first.standardOutput, "notice").isEmpty());
        QVERIFY(QFileInfo(base + "/tree/out/tree/tone.flac").size() > 0);

        const ProgramResult second = cli(QStringList{"convert", "--json"} + options);
        QCOMPARE(second.exitCode, 0);
        const QList<QJsonObject> done = eventsOf(second.standardOutput, "done");
        // If the output folder were searched, tone.flac from the first run would be a second
        // source and give two events.
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0].value("input").toString(), base + "/tree/tone.wav");
        // Without --skip-existing the source is converted again, and as tone.flac is taken the
        // result goes to the next free name.
        QCOMPARE(done[0].value("output").toString(), base + "/tree/out/tree/tone (2).flac");
        QCOMPARE(eventsOf(second.standardOutput, "notice").value(0).value("text").toString(),
                 notice);

        const ProgramResult plan = cli(QStringList{"plan"} + options);
        QCOMPARE(plan.exitCode, 0);
        QString error;
        const std::optional<pelko::PlannedJob> job =
            pelko::PlannedJob::fromJsonLine(plan.standardOutput.trimmed(), error);
        QVERIFY2(job, qPrintable(error));
        QCOMPARE(job->input, base + "/tree/tone.wav");
        // plan puts the notice on standard error, which leaves standard output to the job lines
        // alone.
        QCOMPARE(plan.standardError, notice + "\n");

        const ProgramResult scan =
            cli({"scan", "--mode", "audioToAudio", "--output", "tree/out", "tree"});
        QCOMPARE(scan.exitCode, 0);
        // Accepted files are listed relative, as the folder was given, while the folder left out
        // is shown with its full path.
        QCOMPARE(QString::fromUtf8(scan.standardOutput),
                 "accepted: 1\n  tree/tone.wav\nskipped video: 0\nskipped audio: 0\n"
                 "unsupported: 0\noutput folders left out: 1\n  " +
                     base + "/tree/out\n");
    }

    // With --skip-existing a batch run again converts only what is missing: the sources
    // whose output is there under its name, no older than they, are left out and counted;
    // with nothing missing nothing runs, and that is no failure. A source changed since its
    // conversion is converted again.
    void convertAgainConvertsWhatIsMissing()
    {
        const QString base = folder(QStringLiteral("again"));
        QVERIFY(QDir().mkpath(base + "/in"));
        QVERIFY(QFile::copy(m_audio, base + "/in/a.wav"));
        QVERIFY(QFile::copy(m_audio, base + "/in/b.wav"));
        const QStringList options = {"convert",      "--skip-existing", "--mode",
                                     "audioToAudio", "--audio-codec",   "flac",
                                     "--output",     base + "/out",     base + "/in"};

        const ProgramResult first = cli(options);
        QCOMPARE(first.exitCode, 0);
        QVERIFY(!first.standardError.contains("already converted"));
        QVERIFY(QFileInfo(base + "/out/in/a.flac").size() > 0);
        QVERIFY(QFileInfo(base + "/out/in/b.flac").size() > 0);

        // Added after the first run, so it is the only source without an output.
        QVERIFY(QFile::copy(m_audio, base + "/in/c.wav"));
        const auto converted = snapshot(base + "/out");
        const ProgramResult second = cli(options);
        QCOMPARE(second.exitCode, 0);
        // The two are a.wav and b.wav. Without --json the count goes to standard error.
        QCOMPARE(second.standardError, "2 already converted, skipped\n");
        QVERIFY2(second.standardOutput.contains("Converted 1 of 1 files"), second.standardOutput);
        auto after = snapshot(base + "/out");
        // Snapshot keys are relative to the folder given, here "out". Without the new file the
        // rest must be unchanged, so a.flac and b.flac were not written again.
        QVERIFY(after.remove("in/c.flac") == 1);
        QCOMPARE(after, converted);

        const auto complete = snapshot(base + "/out");
        const ProgramResult third = cli(options + QStringList{"--json"});
        QCOMPARE(third.exitCode, 0);
        // With --json the count moves from standard error into the summary event: 3 for a, b and
        // c, and a total of 0 as no job was planned.
        QVERIFY(third.standardError.isEmpty());
        QVERIFY(eventsOf(third.standardOutput, "done").isEmpty());
        const QJsonObject summary = eventsOf(third.standardOutput, "summary").value(0);
        QCOMPARE(summary.value("alreadyConverted").toInt(), 3);
        QCOMPARE(summary.value("total").toInt(), 0);
        QCOMPARE(snapshot(base + "/out"), complete);

        QFile changed(base + "/in/b.wav");
        QVERIFY(changed.open(QIODevice::ReadWrite));
        // An hour ahead makes the source newer than b.flac beyond doubt; the present time could
        // fall too close to the moment the output was written.
        QVERIFY(changed.setFileTime(QDateTime::currentDateTimeUtc().addSecs(3600),
                                    QFileDevice::FileModificationTime));
        changed.close();
        const ProgramResult fourth = cli(options + QStringList{"--json"});
        QCOMPARE(fourth.exitCode, 0);
        const QList<QJsonObject> done = eventsOf(fourth.standardOutput, "done");
        QCOMPARE(done.size(), 1);
        // The outdated b.flac is not replaced, so the new result takes the next free name. The two
        // already converted are then a and c.
        QCOMPARE(done[0].value("output").toString(), base + "/out/in/b (2).flac");
        QCOMPARE(eventsOf(fourth.standardOutput, "summary").value(0).value("alreadyConverted"), 2);
    }

    // Planned again after its jobs ran, a batch with --skip-existing plans what is still
    // missing: nothing, then the one output taken away. The outputs beside their sources,
    // which the folder now gives too, are left out with them. Without it all is planned.
    void planAgainPlansWhatIsMissing()
    {
        const QString base = folder(QStringLiteral("spread"));
        QVERIFY(QFile::copy(m_audio, base + "/a.wav"));
        QVERIFY(QFile::copy(m_audio, base + "/b.wav"));
        // No --output is given, so the results land beside their sources and become part of what
        // the folder yields in later runs.
        const QStringList options = {"--mode", "audioToAudio", "--audio-codec", "flac", base};
        const QStringList plan = QStringList{"plan", "--skip-existing"} + options;

        const ProgramResult first = cli(plan);
        QCOMPARE(first.exitCode, 0);
        QVERIFY(first.standardError.isEmpty());
        // The output ends in a newline; skipping empty parts leaves one entry per job, each passed
        // on to run-job as an argument.
        const QStringList lines =
            QString::fromUtf8(first.standardOutput).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const ProgramResult run = cli(QStringList{"run-job"} + lines);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(eventsOf(run.standardOutput, "done").size(), 2);

        const ProgramResult second = cli(plan);
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(second.standardOutput.isEmpty(), second.standardOutput);
        // Four are a.wav and b.wav plus a.flac and b.flac, which the folder now offers as audio
        // sources too.
        QCOMPARE(second.standardError, "4 already converted, skipped\n");

        QVERIFY(QFile::remove(base + "/b.flac"));
        const ProgramResult third = cli(plan);
        QCOMPARE(third.exitCode, 0);
        QString error;
        const std::optional<pelko::PlannedJob> job =
            pelko::PlannedJob::fromJsonLine(third.standardOutput.trimmed(), error);
        QVERIFY2(job, qPrintable(error));
        QCOMPARE(job->input, base + "/b.wav");
        QCOMPARE(job->output, base + "/b.flac");
        // With b.flac gone, b.wav is planned again, and the two left out are a.wav and a.flac.
        QCOMPARE(third.standardError, "2 already converted, skipped\n");
        const ProgramResult one =
            cli(QStringList{"plan", "--skip-existing", "--mode", "audioToAudio", "--audio-codec",
                            "flac", base + "/a.wav"});
        QCOMPARE(one.exitCode, 0);
        QVERIFY(one.standardOutput.isEmpty());
        QCOMPARE(one.standardError, "1 already converted, skipped\n");

        const ProgramResult all = cli(QStringList{"plan"} + options);
        QCOMPARE(all.exitCode, 0);
        // Three lines, one per job: a.wav, b.wav and a.flac. b.flac was removed above, and
        // planning does not make it anew.
        QCOMPARE(QString::fromUtf8(all.standardOutput).count('\n'), 3);
        QVERIFY(all.standardError.isEmpty());
    }

    void explicitModeIsNeverSwitched()
    {
        const QString audioOnly = folder(QStringLiteral("audio-only"));
        QVERIFY(QFile::copy(m_audio, audioOnly + "/tone.wav"));
        const ProgramResult result = cli({"convert", "--mode", "videoToVideo", audioOnly});
        // Nothing fits the requested mode, which counts as a failure, unlike a --skip-existing run
        // where everything is already converted.
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.standardOutput.contains("1 audio file skipped"));
        // Only the copied source is there, so the audio file was not converted by falling back to
        // another mode.
        QCOMPARE(snapshot(audioOnly).size(), 1);
    }

    void usageErrorsNameTheAcceptedValues()
    {
        // "mp4" names a container and is not among the audio codecs, so the error must list the
        // values that are.
        const ProgramResult unknown = cli({"convert", "--audio-codec", "mp4", m_audio});
        QCOMPARE(unknown.exitCode, 2);
        QVERIFY(
            unknown.standardError.contains("mp3 aac alac flac wav opus aiff wavpack vorbis wma"));
        const ProgramResult help = cli({"convert", "--help"});
        // Asking for help is no error: the exit code is 0 and the text goes to standard output.
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.standardOutput.contains("--dry-run"));
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it, or the meta-object would be missing at link time.
PELKO_REGISTER_TEST(CliConvertIntegrationTest)
#include "tst_cliconvert.moc"
