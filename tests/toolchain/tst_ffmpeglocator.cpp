/*
 * Tests the search for ffmpeg and ffprobe, the reading of version and encoders, the trials of GPU
 * encoders and the stopping of children that hang or are no longer wanted. Shell scripts in a
 * temporary folder play ffmpeg, ffprobe and the login shell, and several log their arguments or
 * process ids so that a test can tell which children ran. isolatedPaths confines the search to
 * that folder, and trialPaths adds plain files as device nodes. The folder is emptied after each
 * test, so each one first writes the scripts it needs. The last two tests use the machine's own
 * ffmpeg and skip where it is not installed.
 */
#include "FakeExecutable.h"
#include "TestRegistry.h"
#include "toolchain/FFmpegLocator.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <csignal>

using namespace pelko;
using namespace pelko::test;
using namespace std::chrono_literals;

namespace {

// The third word, 5.1.9-0+deb12u1, is what the version checks expect to be kept; the rest of the
// line has to go.
const QString realVersionLine =
    QStringLiteral("ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2025 the FFmpeg developers");

// What a distribution's ffmpeg lists, whatever the machine has.
const QString gpuEncoderList = QStringLiteral(" V....D libx264 H.264\n"
                                              " V....D h264_nvenc NVIDIA NVENC H.264 encoder\n"
                                              " V....D h264_vaapi H.264/AVC (VAAPI)\n"
                                              " V....D hevc_nvenc NVIDIA NVENC hevc encoder\n"
                                              " V....D hevc_vaapi H.265/HEVC (VAAPI)\n");

// Short names for comparing: an encoder without a device gives "h264_nvenc", one on a render node
// gives "h264_vaapi@renderD128". trialsRun builds the same form from the logged arguments, so the
// expected lists of gpuTrials fit both.
QStringList encoderNames(const QList<GpuEncoder> &encoders)
{
    QStringList names;
    for (const GpuEncoder &encoder : encoders)
        names << (encoder.device.isEmpty()
                      ? encoder.name()
                      : encoder.name() + '@' + QFileInfo(encoder.device).fileName());
    return names;
}

} // namespace

class FFmpegLocatorTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Runs the asynchronous searches apart from Qt's global pool. As a member it outlives the
    // tasks that the tests start on it.
    QThreadPool m_searches;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString fake(const QString &relative) { return writeFakeExecutable(path(relative), "exit 0"); }
    // A login shell that answers `command -v NAME` with a fixed script body.
    QString shell(const QString &body)
    {
        // The script has one fixed path, which isolatedPaths fills with a failing shell. A test
        // that wants another answer must therefore call this after isolatedPaths, or its shell is
        // overwritten.
        return writeFakeExecutable(path(QStringLiteral("shell/sh")), body);
    }
    // Search lists that see only what a test puts into its temporary folder.
    FFmpegSearchPaths isolatedPaths()
    {
        // The login shell fails, so a search that gets past the candidates ends with nothing.
        // Fields not named here keep their defaults; noTrialsNoGpuEncoders counts on that leaving
        // GPU trials off. Ten seconds is ample for the scripts that answer, and the tests with
        // hanging children lower the limit to 300 ms.
        return FFmpegSearchPaths{
            .resourcesFolder = path(QStringLiteral("resources")),
            .ffmpegCandidates = {path(QStringLiteral("brew/ffmpeg")),
                                 path(QStringLiteral("local/ffmpeg")),
                                 path(QStringLiteral("opt/ffmpeg")),
                                 path(QStringLiteral("usr/ffmpeg"))},
            .ffprobeCandidates = {path(QStringLiteral("brew/ffprobe")),
                                  path(QStringLiteral("local/ffprobe")),
                                  path(QStringLiteral("opt/ffprobe")),
                                  path(QStringLiteral("usr/ffprobe"))},
            .loginShell = shell(QStringLiteral("exit 1")),
            .childTimeLimit = 10'000ms,
        };
    }

    // An ffmpeg that answers -version and -encoders, logs every trial's arguments and
    // then runs `trial`.
    QString trialFFmpeg(const QString &trial, const QString &version = QStringLiteral("5.1.9"))
    {
        // The two questions about version and encoders exit inside the case, so only calls with
        // another first argument reach the log and the trial body. The quoted 'EOF' keeps the
        // shell from expanding the encoder list. All four placeholders are filled by a single
        // arg() call, so text put in for one is not searched for the others.
        return writeFakeExecutable(
            path(QStringLiteral("custom/ffmpeg")),
            QStringLiteral("case \"$1\" in\n"
                           "  -version) echo 'ffmpeg version %1'; exit 0;;\n"
                           "  -hide_banner) cat <<'EOF'\n%2\nEOF\n  exit 0;;\n"
                           "esac\n"
                           "echo \"$*\" >> '%3'\n%4\n")
                .arg(version, gpuEncoderList, path(QStringLiteral("trials")), trial));
    }
    // Search lists with GPU trials on, render nodes and the NVIDIA control node in the
    // temporary folder.
    FFmpegSearchPaths trialPaths(const QStringList &renderNodes = {"renderD128", "renderD129"},
                                 bool nvidia = true)
    {
        // card0 is made in every case, so the rows without a render node also check that a card
        // node is not taken for one.
        const QString nodes = path(QStringLiteral("dri"));
        QDir().mkpath(nodes);
        for (const QString &node : renderNodes + QStringList{"card0"})
            QFile(QDir(nodes).filePath(node)).open(QIODevice::WriteOnly);
        // Without NVIDIA the path is still handed over, but no file lies there.
        const QString control = path(QStringLiteral("nvidiactl"));
        if (nvidia)
            QFile(control).open(QIODevice::WriteOnly);
        FFmpegSearchPaths paths = isolatedPaths();
        // The rows of gpuTrials share one ffmpeg path and version, so they count on a new
        // GpuTrials holding no earlier answers.
        paths.gpuTrials = GpuTrials{.renderNodeFolder = nodes, .nvidiaControlNode = control};
        return paths;
    }
    // The encoders of every trial run, with the render node where there was one.
    [[nodiscard]] QStringList trialsRun() const
    {
        // Trials create this log, so a missing file means that none ran.
        QFile file(path(QStringLiteral("trials")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList trials;
        for (const QString &line :
             QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList words = line.split(u' ');
            // A line holding "-vaapi_device /x/dri/renderD128" and "-c:v h264_vaapi" gives
            // "h264_vaapi@renderD128"; without a device the encoder stands alone. value() returns
            // an empty string past the end of the list. Splitting at spaces needs a temporary
            // folder whose path has none.
            const QString encoder = words.value(words.indexOf(QStringLiteral("-c:v")) + 1);
            const qsizetype device = words.indexOf(QStringLiteral("-vaapi_device"));
            trials << (device < 0 ? encoder
                                  : encoder + '@' + QFileInfo(words.value(device + 1)).fileName());
        }
        return trials;
    }

private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); }
    void cleanup()
    {
        // Runs after each data row too, so scripts, logs and caches of one row cannot answer for
        // the next. The folder itself is made again because m_dir serves the whole class.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void findExecutable_data()
    {
        // Entries are relative to the temporary folder. `present` are made executable,
        // `notExecutable` exist without the execute permission, and a row may name a custom path
        // that is in neither list.
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("notExecutable");
        QTest::addColumn<QString>("customPath");
        QTest::addColumn<QString>("expected");
        // A null string stands for no value, unlike an empty one: null as customPath passes no
        // custom path at all, while "" passes an empty one. As `expected` it means that nothing is
        // found.
        const QString none;
        QTest::newRow("custom path wins over everything")
            << QStringList{"custom/ffmpeg", "resources/bin/ffmpeg", "brew/ffmpeg"} << QStringList()
            << "custom/ffmpeg"
            << "custom/ffmpeg";
        QTest::newRow("empty custom path is ignored")
            << QStringList{"local/ffmpeg"} << QStringList() << ""
            << "local/ffmpeg";
        QTest::newRow("missing custom path is ignored")
            << QStringList{"local/ffmpeg"} << QStringList() << "custom/ffmpeg"
            << "local/ffmpeg";
        QTest::newRow("non-executable custom path is ignored")
            << QStringList{"local/ffmpeg"} << QStringList{"custom/ffmpeg"} << "custom/ffmpeg"
            << "local/ffmpeg";
        // Making custom/ffmpeg/x turns custom/ffmpeg into a folder. Folders usually carry execute
        // permission, so checking that permission alone would accept it.
        QTest::newRow("folder as custom path is ignored")
            << QStringList{"local/ffmpeg", "custom/ffmpeg/x"} << QStringList() << "custom/ffmpeg"
            << "local/ffmpeg";
        // With the custom path out of play, the resources folder beats even the first candidate.
        QTest::newRow("resources before candidates")
            << QStringList{"resources/bin/ffmpeg", "brew/ffmpeg"} << QStringList() << none
            << "resources/bin/ffmpeg";
        QTest::newRow("first candidate wins")
            << QStringList{"brew/ffmpeg", "local/ffmpeg"} << QStringList() << none << "brew/ffmpeg";
        QTest::newRow("non-executable candidate skipped")
            << QStringList{"opt/ffmpeg"} << QStringList{"brew/ffmpeg"} << none << "opt/ffmpeg";
        QTest::newRow("distribution path last")
            << QStringList{"usr/ffmpeg"} << QStringList() << none << "usr/ffmpeg";
        // The one file there cannot be run, and the login shell fails as well.
        QTest::newRow("nothing anywhere")
            << QStringList() << QStringList{"brew/ffmpeg"} << none << none;
    }
    void findExecutable()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, notExecutable);
        QFETCH(QString, customPath);
        QFETCH(QString, expected);
        for (const QString &entry : present)
            fake(entry);
        // Written as a working script first and then stripped down to read and write, so the
        // permission is the only thing wrong with it.
        for (const QString &entry : notExecutable) {
            fake(entry);
            QFile::setPermissions(path(entry), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        const FFmpegSearchPaths paths = isolatedPaths();
        // Three cases: null becomes nullopt, empty is passed on as it is, and anything else is
        // placed in the temporary folder. Running the empty one through path() would turn it into
        // the folder's own path.
        const std::optional<QString> custom =
            customPath.isNull()
                ? std::nullopt
                : std::optional(customPath.isEmpty() ? customPath : path(customPath));
        const std::optional<QString> found = FFmpegLocator(paths).findExecutableSync(
            QStringLiteral("ffmpeg"), custom, paths.ffmpegCandidates);
        QCOMPARE(found, expected.isNull() ? std::nullopt : std::optional(path(expected)));
    }

    void loginShellAnswer_data()
    {
        // Each body runs after a line that sets TARGET to an executable outside the search lists.
        // The first row prints it with spaces around it, which must be trimmed, and exits with 9
        // if the shell was called with other arguments.
        QTest::addColumn<QString>("shellBody");
        QTest::addColumn<bool>("found");
        // The shell must be asked exactly `-lc "command -v ffmpeg"`.
        QTest::newRow("executable path")
            << R"([ "$1" = -lc ] && [ "$2" = "command -v ffmpeg" ] || exit 9; echo "  $TARGET  ")"
            << true;
        // The path printed is good, but the exit code alone rejects the answer.
        QTest::newRow("non-zero exit") << "echo \"$TARGET\"; exit 1" << false;
        // For an alias, `command -v` prints its definition instead of a path.
        QTest::newRow("alias text") << "echo 'alias ffmpeg=/usr/bin/ffmpeg -hide_banner'" << false;
        QTest::newRow("bare name") << "echo ffmpeg" << false;
        // Two lines are refused even though each names the same working executable.
        QTest::newRow("several lines") << "echo \"$TARGET\"; echo \"$TARGET\"" << false;
        // This file exists but has no execute permission, so the shell's answer gets the same
        // check as a candidate.
        QTest::newRow("not executable") << "echo \"$TARGET.txt\"" << false;
        QTest::newRow("empty answer") << "exit 0" << false;
        // The bytes 0xFF and 0xFE cannot occur in UTF-8.
        QTest::newRow("not UTF-8") << R"(printf '\377\376')" << false;
    }
    void loginShellAnswer()
    {
        QFETCH(QString, shellBody);
        QFETCH(bool, found);
        // No search list names this folder, so the target can be found only through the shell's
        // answer.
        const QString target = fake(QStringLiteral("elsewhere/ffmpeg"));
        writeFakeExecutable(target + ".txt", "exit 0");
        QFile::setPermissions(target + ".txt", QFileDevice::ReadOwner);
        FFmpegSearchPaths paths = isolatedPaths();
        // Has to follow isolatedPaths, which writes its failing shell to the same file.
        paths.loginShell = shell(QStringLiteral("TARGET='%1'\n").arg(target) + shellBody);
        const std::optional<QString> result = FFmpegLocator(paths).findExecutableSync(
            QStringLiteral("ffmpeg"), std::nullopt, paths.ffmpegCandidates);
        QCOMPARE(result, found ? std::optional(target) : std::nullopt);
    }

    void missingShellGivesNothing()
    {
        FFmpegSearchPaths paths = isolatedPaths();
        // A shell that cannot even start counts as one without an answer.
        paths.loginShell = path(QStringLiteral("no/such/shell"));
        QCOMPARE(FFmpegLocator(paths).resolveViaLoginShell(QStringLiteral("ffmpeg")), std::nullopt);
    }

    void ffprobeSearch_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected");
        // custom/ffprobe lies beside the ffmpeg that the test passes in, and wins over the first
        // entry of the candidate list.
        QTest::newRow("next to ffmpeg first")
            << QStringList{"custom/ffprobe", "brew/ffprobe"} << "custom/ffprobe";
        QTest::newRow("then candidates in order")
            << QStringList{"local/ffprobe", "usr/ffprobe"} << "local/ffprobe";
        // The null string becomes nullopt in the test.
        QTest::newRow("none anywhere") << QStringList() << QString();
    }
    void ffprobeSearch()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        for (const QString &entry : present)
            fake(entry);
        // Only the path matters here: its folder is the first place where ffprobe is looked for.
        const QString ffmpeg = fake(QStringLiteral("custom/ffmpeg"));
        const std::optional<QString> found = FFmpegLocator(isolatedPaths()).findFFprobeSync(ffmpeg);
        QCOMPARE(found, expected.isNull() ? std::nullopt : std::optional(path(expected)));
    }

    void versionText_data()
    {
        // A first line of the form "ffmpeg version X ..." becomes "FFmpeg X". Another first line
        // is shown as it stands, and no output at all gives plain "FFmpeg".
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("version");
        QTest::newRow("distribution") << realVersionLine + "\nbuilt with gcc 12\n"
                                      << "FFmpeg 5.1.9-0+deb12u1";
        QTest::newRow("static build") << "ffmpeg version 7.0.2-static https://johnvansickle.com"
                                      << "FFmpeg 7.0.2-static";
        // Blank lines ahead of the text are passed over, and several spaces separate words like
        // one.
        QTest::newRow("leading blank lines and runs of spaces") << "\n\nffmpeg   version   6.1.1 x"
                                                                << "FFmpeg 6.1.1";
        // Only the first line with text counts; the proper version line below it is not used.
        QTest::newRow("other first line") << "avconv version 12\nffmpeg version 5"
                                          << "avconv version 12";
        // The third word is missing, so there is no version to pick out and the line stays.
        QTest::newRow("only two words") << "ffmpeg version"
                                        << "ffmpeg version";
        // The first word is matched with its case, so this line is kept whole.
        QTest::newRow("capitalised") << "FFmpeg version 6.0"
                                     << "FFmpeg version 6.0";
        QTest::newRow("empty") << ""
                               << "FFmpeg";
    }
    void versionText()
    {
        QFETCH(QString, output);
        QFETCH(QString, version);
        QCOMPARE(FFmpegLocator::versionFromOutput(output), version);
    }

    void locateReadsVersionAndEncoders()
    {
        // The third entry carries the name wmav2 but the type letter S, for subtitles. It must not
        // count as the audio encoder of that name.
        const QString ffmpeg = writeFakeFFmpeg(
            path(QStringLiteral("local/ffmpeg")), realVersionLine,
            " V....D libx264  H.264\n A....D libopus  Opus\n S..... wmav2 nonsense");
        // Not in the folder of the ffmpeg above, so it has to come from the candidate list.
        fake(QStringLiteral("usr/ffprobe"));
        const std::optional<FFmpegInstallation> installation =
            QCoro::waitFor(FFmpegLocator(isolatedPaths()).locate(std::nullopt, m_searches));
        QVERIFY(installation);
        QCOMPARE(installation->ffmpegPath, ffmpeg);
        QCOMPARE(installation->ffprobePath, std::optional(path(QStringLiteral("usr/ffprobe"))));
        QCOMPARE(installation->version, QStringLiteral("FFmpeg 5.1.9-0+deb12u1"));
        // Comparing the whole structure also catches a flag that was set by mistake, such as the
        // one for wmav2.
        EncoderCapabilities expected;
        expected.hasLibx264 = true;
        expected.hasLibOpus = true;
        QCOMPARE(installation->capabilities, expected);
    }

    // The version and encoders of an executable are asked once and kept on disk until its
    // file changes; a cache file that is not ours counts as empty.
    void factsAreKeptPerExecutable_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("askedAgain");
        QTest::addColumn<QString>("version");
        QTest::newRow("nothing") << "" << false << "FFmpeg 5.1.9";
        QTest::newRow("another build") << "rebuilt" << true << "FFmpeg 6.0";
        // The contents stay the same; a new modification time alone is enough to ask again.
        QTest::newRow("touched") << "touched" << true << "FFmpeg 5.1.9";
        QTest::newRow("cache overwritten") << "garbage" << true << "FFmpeg 5.1.9";
        // Here the file does not change, but the encoder list came back empty, and such an answer
        // is not kept.
        QTest::newRow("nothing listed") << "silent" << true << "FFmpeg 5.1.9";
    }
    void factsAreKeptPerExecutable()
    {
        QFETCH(QString, change);
        QFETCH(bool, askedAgain);
        QFETCH(QString, version);
        const QString log = path(QStringLiteral("asked"));
        // Logs the first argument of every call, so the log shows what was asked and in which
        // order. With `lists` false the encoder branch is ":", which prints nothing and still
        // succeeds.
        const auto writeFFmpeg = [&](const QString &shownVersion, bool lists) {
            return writeFakeExecutable(
                path(QStringLiteral("custom/ffmpeg")),
                QStringLiteral("echo \"$1\" >> '%1'\n"
                               "case \"$1\" in\n"
                               "  -version) echo 'ffmpeg version %2';;\n"
                               "  -hide_banner) %3;;\n"
                               "esac\n")
                    .arg(log, shownVersion,
                         lists ? QStringLiteral("echo ' A....D libopus Opus'") : ":"));
        };
        const QString cacheFile = path(QStringLiteral("cache/facts.json"));
        FFmpegSearchPaths paths = isolatedPaths();
        // One cache object serves all three searches below. The overwritten row therefore shows
        // that a later search notices what is on disk instead of trusting what the object read
        // before.
        paths.factsCache = std::make_shared<FFmpegFactsCache>(cacheFile);
        QString ffmpeg = writeFFmpeg(QStringLiteral("5.1.9"), change != "silent");
        QVERIFY(FFmpegLocator(paths).locateSync(ffmpeg));
        // The first search finds nothing kept and asks both questions, the version first.
        QCOMPARE(linesOf(log), QStringList({"-version", "-hide_banner"}));

        if (change == "rebuilt") {
            // "6.0" is two characters shorter than "5.1.9", so the script's size differs from the
            // first one even if both were written at almost the same moment.
            ffmpeg = writeFFmpeg(QStringLiteral("6.0"), true);
        } else if (change == "touched") {
            QFile file(ffmpeg);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // A whole hour back, so the time differs from that of the first write even where the
            // file system stores times coarsely.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
        } else if (change == "garbage") {
            // Cut off in the middle, so it is not valid JSON, and the one entry in it has a number
            // for its file.
            writeFile(cacheFile, "{\"entries\": [{\"file\": 7}], ");
        }
        // From here on the log holds only the calls of the second search.
        QFile::remove(log);
        const std::optional<FFmpegInstallation> again = FFmpegLocator(paths).locateSync(ffmpeg);
        QVERIFY(again);
        QCOMPARE(again->version, version);
        QCOMPARE(again->capabilities.hasLibOpus, change != "silent");
        QCOMPARE(linesOf(log),
                 askedAgain ? QStringList({"-version", "-hide_banner"}) : QStringList());
        // What was asked again is kept, unless nothing was listed.
        QFile::remove(log);
        QVERIFY(FFmpegLocator(paths).locateSync(ffmpeg));
        // The third search asks nothing, as the second one kept its answers; in the silent case
        // both questions come again.
        QCOMPARE(linesOf(log).size(), change == "silent" ? 2 : 0);
    }

    void silentFailingFFmpegStillCounts()
    {
        // Prints nothing and fails on every call. Being executable is enough to count as an
        // installation, with the bare version text and no encoders; only a version call that hangs
        // rules an ffmpeg out, as hangingVersionFindsNoFFmpeg shows.
        const QString ffmpeg =
            writeFakeExecutable(path(QStringLiteral("custom/ffmpeg")), QStringLiteral("exit 1"));
        const std::optional<FFmpegInstallation> installation =
            FFmpegLocator(isolatedPaths()).locateSync(ffmpeg);
        QVERIFY(installation);
        QCOMPARE(installation->ffmpegPath, ffmpeg);
        QCOMPARE(installation->ffprobePath, std::nullopt);
        QCOMPARE(installation->version, QStringLiteral("FFmpeg"));
        QCOMPARE(installation->capabilities, EncoderCapabilities());
    }

    void nothingFoundGivesNoInstallation()
    {
        // The folder holds nothing but the failing login shell, so every step of the search comes
        // up empty.
        QCOMPARE(FFmpegLocator(isolatedPaths()).locateSync(std::nullopt), std::nullopt);
    }

    void hangingChildIsKilled()
    {
        const QString pidFile = path(QStringLiteral("pid"));
        // "partial" is printed before the hang, and the result must be empty all the same: output
        // from a child that ran into its limit is dropped. With exec the sleep takes over the
        // script's process id, so the logged id is that of the process that hangs.
        const QString hanging = writeFakeExecutable(
            path(QStringLiteral("hang/ffmpeg")),
            QStringLiteral("echo $$ > '%1'\necho partial\nexec sleep 60").arg(pidFile));
        FFmpegSearchPaths paths = isolatedPaths();
        paths.childTimeLimit = 300ms;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(FFmpegLocator(paths).runCaptureSync(hanging, {QStringLiteral("-version")}),
                 QString());
        // Ten seconds lies well above the 300 ms limit, to bear a slow machine, and well below the
        // 60 s the child would sleep.
        QVERIFY2(clock.elapsed() < 10'000, "the time limit did not stop the wait");
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t pid = file.readAll().trimmed().toInt();
        // toInt() gives 0 for unreadable text, and kill() with 0 would address the test's own
        // process group instead of the child.
        QVERIFY(pid > 0);
        // Signal 0 sends nothing and only asks whether the process exists. A zombie still exists,
        // so -1 shows that the child was reaped as well as killed.
        QCOMPARE(::kill(pid, 0), -1);
    }

    // Killed at its limit, and the encoders are never asked for.
    void hangingVersionFindsNoFFmpeg()
    {
        const QString log = path(QStringLiteral("log"));
        // Only the version call hangs; any other call would be logged and exit at once, so a
        // further question could not go unnoticed.
        const QString ffmpeg = writeFakeExecutable(
            path(QStringLiteral("custom/ffmpeg")),
            QStringLiteral("echo \"$1\" >> '%1'\n[ \"$1\" = -version ] && exec sleep 60\nexit 0")
                .arg(log));
        FFmpegSearchPaths paths = isolatedPaths();
        paths.childTimeLimit = 300ms;
        QCOMPARE(FFmpegLocator(paths).locateSync(ffmpeg), std::nullopt);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A single line also shows that the version was not asked for a second time.
        QCOMPARE(file.readAll(), QByteArray("-version\n"));
    }

    // The child would answer in time; the abandoned search does not wait for it.
    void abandonedSearchStopsItsChild()
    {
        const QString pids = path(QStringLiteral("pids"));
        writeFakeExecutable(
            path(QStringLiteral("brew/ffmpeg")),
            QStringLiteral("echo $$ >> '%1'\nsleep 2\necho 'ffmpeg version 9'").arg(pids));
        // Set by the test while the search reads it on a pool thread, hence atomic, and shared so
        // that it lives as long as either side needs it.
        const auto abandoned = std::make_shared<std::atomic<bool>>(false);
        FFmpegSearchPaths paths = isolatedPaths();
        paths.abandoned = abandoned;
        QCoro::Task<std::optional<FFmpegInstallation>> locating =
            FFmpegLocator(paths).locate(std::nullopt, m_searches);
        // The search runs on its own thread, so the flag may go up only once the logged id shows
        // that the child has started; otherwise the search could end without one.
        QTRY_VERIFY_WITH_TIMEOUT(!loggedPids(pids).isEmpty(), 30'000);
        abandoned->store(true);
        QCOMPARE(QCoro::waitFor(locating), std::nullopt);
        // The script logs every call, so one id means that no question about encoders followed.
        QCOMPARE(loggedPids(pids).size(), 1);
        // The child must be gone by the time the task completes, not at some later point.
        QVERIFY(!processRuns(loggedPids(pids).first()));
    }

    void hangingLoginShellGivesNothing()
    {
        FFmpegSearchPaths paths = isolatedPaths();
        // exec makes the shell itself the sleeping process, so ending that one process ends the
        // hang.
        paths.loginShell = shell(QStringLiteral("exec sleep 60"));
        paths.childTimeLimit = 300ms;
        QCOMPARE(FFmpegLocator(paths).resolveViaLoginShell(QStringLiteral("ffmpeg")), std::nullopt);
    }

    void locateLeavesTheCallerResponsive()
    {
        // Sleeps on every call, so the questions about version and encoders take about 0.6 s
        // together.
        writeFakeExecutable(path(QStringLiteral("brew/ffmpeg")),
                            QStringLiteral("sleep 0.3\necho 'ffmpeg version 9'"));
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        // At 20 ms a tick, 0.6 s has room for some 30. The check below asks for 5, which a busy
        // machine still reaches, while a blocked event loop would not.
        ticker.start(20);
        const std::optional<FFmpegInstallation> installation =
            QCoro::waitFor(FFmpegLocator(isolatedPaths()).locate(std::nullopt, m_searches));
        QVERIFY(installation);
        QCOMPARE(installation->version, QStringLiteral("FFmpeg 9"));
        // The event loop kept turning while both children slept.
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    }

    // Only an encoder whose trial exits 0 counts; VA-API takes the first render node
    // that accepts it.
    void gpuTrials_data()
    {
        // `trial` is the script body that decides each trial, `confirmed` the encoders expected in
        // the result, in order, and `tried` the trials expected in the log, in any order.
        QTest::addColumn<QString>("trial");
        QTest::addColumn<QStringList>("renderNodes");
        QTest::addColumn<bool>("nvidia");
        QTest::addColumn<QStringList>("confirmed");
        QTest::addColumn<QStringList>("tried");
        const QStringList bothNodes = {"renderD128", "renderD129"};
        // NVENC takes no render node, so it is tried once per encoder, while VA-API is tried on
        // each node until one accepts. With two encoders of each kind and two nodes, failing
        // throughout gives 2 + 2 * 2 = 6 trials.
        const QStringList everyTrial = {"h264_nvenc",
                                        "hevc_nvenc",
                                        "h264_vaapi@renderD128",
                                        "h264_vaapi@renderD129",
                                        "hevc_vaapi@renderD128",
                                        "hevc_vaapi@renderD129"};
        QTest::newRow("every trial fails")
            << "exit 1" << bothNodes << true << QStringList() << everyTrial;
        // The first node accepts both VA-API encoders, so renderD129 is never tried and four
        // trials are left.
        QTest::newRow("every trial succeeds")
            << "exit 0" << bothNodes << true
            << QStringList{"h264_nvenc", "hevc_nvenc", "h264_vaapi@renderD128",
                           "hevc_vaapi@renderD128"}
            << QStringList{"h264_nvenc", "hevc_nvenc", "h264_vaapi@renderD128",
                           "hevc_vaapi@renderD128"};
        // The pattern matches only when the node stands before the encoder in the arguments.
        // h264_vaapi fails on renderD128 and passes on renderD129; hevc_vaapi fails on both, so
        // all six trials run although one encoder is confirmed.
        QTest::newRow("second render node accepts h264 only")
            << "case \"$*\" in *renderD129*h264_vaapi*) exit 0;; esac\nexit 1" << bothNodes << true
            << QStringList{"h264_vaapi@renderD129"} << everyTrial;
        // Only card0 lies in the node folder here.
        QTest::newRow("no render node: VA-API is never tried")
            << "exit 0" << QStringList() << true << QStringList{"h264_nvenc", "hevc_nvenc"}
            << QStringList{"h264_nvenc", "hevc_nvenc"};
        QTest::newRow("no NVIDIA control node: NVENC is never tried")
            << "exit 0" << QStringList{"renderD128"} << false
            << QStringList{"h264_vaapi@renderD128", "hevc_vaapi@renderD128"}
            << QStringList{"h264_vaapi@renderD128", "hevc_vaapi@renderD128"};
        QTest::newRow("no device at all: nothing is tried")
            << "exit 0" << QStringList() << false << QStringList() << QStringList();
        // The script ends itself with SIGSEGV, as a crashing driver would end ffmpeg. That is no
        // exit with 0, so the encoder does not count.
        QTest::newRow("killed by a signal")
            << "kill -SEGV $$" << QStringList{"renderD128"} << true << QStringList()
            << QStringList{"h264_nvenc", "hevc_nvenc", "h264_vaapi@renderD128",
                           "hevc_vaapi@renderD128"};
    }
    void gpuTrials()
    {
        QFETCH(QString, trial);
        QFETCH(QStringList, renderNodes);
        QFETCH(bool, nvidia);
        QFETCH(QStringList, confirmed);
        QFETCH(QStringList, tried);
        const QString ffmpeg = trialFFmpeg(trial);
        const std::optional<FFmpegInstallation> installation =
            FFmpegLocator(trialPaths(renderNodes, nvidia)).locateSync(ffmpeg);
        QVERIFY(installation);
        // Compared in order: the result keeps NVENC before VA-API and h264 before hevc, whichever
        // trial ended first.
        QCOMPARE(encoderNames(installation->capabilities.gpuEncoders), confirmed);
        QStringList run = trialsRun();
        // Trials can overlap, so the order of the log lines is not fixed; both sides are sorted
        // before they are compared.
        run.sort();
        tried.sort();
        QCOMPARE(run, tried);
        // The other flags come from the list as before.
        QVERIFY(installation->capabilities.hasLibx264);
    }

    // Killed at the limit like any other child; the other trials still count.
    void hangingTrialCountsAsAbsent()
    {
        const QString pids = path(QStringLiteral("pids"));
        // Only the hevc_nvenc trial logs its id and hangs; the others succeed at once.
        const QString ffmpeg = trialFFmpeg(
            QStringLiteral("case \"$*\" in *hevc_nvenc*) echo $$ >> '%1'; exec sleep 60;; esac\n"
                           "exit 0")
                .arg(pids));
        FFmpegSearchPaths paths = trialPaths({"renderD128"});
        // Applies to every child of this search, so the version and encoder questions have to be
        // answered within it too.
        paths.childTimeLimit = 300ms;
        QElapsedTimer clock;
        clock.start();
        const std::optional<FFmpegInstallation> installation =
            FFmpegLocator(paths).locateSync(ffmpeg);
        // Far below the 60 s of the sleep, so passing means that the trial was cut short.
        QVERIFY2(clock.elapsed() < 10'000, "the time limit did not stop the trial");
        QVERIFY(installation);
        // The encoder that hung is missing, and those listed before and after it are there.
        QCOMPARE(encoderNames(installation->capabilities.gpuEncoders),
                 (QStringList{"h264_nvenc", "h264_vaapi@renderD128", "hevc_vaapi@renderD128"}));
        QCOMPARE(loggedPids(pids).size(), 1);
        QVERIFY(!processRuns(loggedPids(pids).first()));
    }

    // The answer is kept per ffmpeg path and version while the program runs.
    void trialAnswersAreCached()
    {
        FFmpegSearchPaths paths = trialPaths({"renderD128"});
        QString ffmpeg = trialFFmpeg(QStringLiteral("exit 1"));
        QCOMPARE(FFmpegLocator(paths).locateSync(ffmpeg)->capabilities.gpuEncoders,
                 QList<GpuEncoder>());
        // Two NVENC trials and two VA-API trials on the single node make four. The log is not
        // cleared in this test, so the later counts add up.
        QCOMPARE(trialsRun().size(), 4);

        // A device that turns up later is not seen until the version changes.
        ffmpeg = trialFFmpeg(QStringLiteral("exit 0"));
        // The script would now succeed, but path and version are unchanged, so the earlier answer
        // of no encoders still holds and the count stays at four.
        QCOMPARE(FFmpegLocator(paths).locateSync(ffmpeg)->capabilities.gpuEncoders,
                 QList<GpuEncoder>());
        QCOMPARE(trialsRun().size(), 4);

        // Same path with another version: the kept answer no longer fits, and four more trials
        // bring the log to eight.
        ffmpeg = trialFFmpeg(QStringLiteral("exit 0"), QStringLiteral("6.0"));
        QCOMPARE(FFmpegLocator(paths).locateSync(ffmpeg)->capabilities.gpuEncoders.size(), 4);
        QCOMPARE(trialsRun().size(), 8);

        // Another program run (a fresh cache) asks again.
        paths.gpuTrials->cache = std::make_shared<GpuTrialCache>();
        // Path and version are the same as in the search before, so the four further trials come
        // from the empty cache alone.
        QCOMPARE(FFmpegLocator(paths).locateSync(ffmpeg)->capabilities.gpuEncoders.size(), 4);
        QCOMPARE(trialsRun().size(), 12);
    }

    // Without trials a listed GPU encoder never counts.
    void noTrialsNoGpuEncoders()
    {
        // Lists four GPU encoders and would confirm each of them, so an empty result can only come
        // from trials being off.
        const QString ffmpeg = trialFFmpeg(QStringLiteral("exit 0"));
        const std::optional<FFmpegInstallation> installation =
            FFmpegLocator(isolatedPaths()).locateSync(ffmpeg);
        QVERIFY(installation);
        QCOMPARE(installation->capabilities.gpuEncoders, QList<GpuEncoder>());
        QCOMPARE(trialsRun(), QStringList());
    }

    void abandonedSearchStopsItsTrials()
    {
        const QString pids = path(QStringLiteral("pids"));
        // Every trial logs its id and hangs; the version and encoder questions are still answered,
        // as the script handles them before the trial body.
        const QString ffmpeg =
            trialFFmpeg(QStringLiteral("echo $$ >> '%1'\nexec sleep 60").arg(pids));
        const auto abandoned = std::make_shared<std::atomic<bool>>(false);
        FFmpegSearchPaths paths = trialPaths({"renderD128"});
        paths.abandoned = abandoned;
        QCoro::Task<std::optional<FFmpegInstallation>> locating =
            FFmpegLocator(paths).locate(ffmpeg, m_searches);
        // Four is the full number for one render node. Each trial hangs once it has logged its id,
        // so the flag goes up while there are several children to stop.
        QTRY_COMPARE_WITH_TIMEOUT(loggedPids(pids).size(), 4, 30'000);
        abandoned->store(true);
        QCOMPARE(QCoro::waitFor(locating), std::nullopt);
        // Every one of the children must have ended by the time the task completes, not only the
        // first.
        for (qint64 pid : loggedPids(pids))
            QVERIFY(!processRuns(pid));
        // Nothing was learnt, so the next search tries again.
        QCOMPARE(paths.gpuTrials->cache->find(ffmpeg, QStringLiteral("FFmpeg 5.1.9")),
                 std::nullopt);
    }

    // This machine has no GPU: Debian's ffmpeg lists the encoders, no trial confirms one.
    void distributionFFmpegWithoutGpu()
    {
        if (!FFmpegLocator::isExecutable(QStringLiteral("/usr/bin/ffmpeg")))
            QSKIP("the distribution's ffmpeg is not installed");
        // Device nodes are neither files nor folders to QDir, so they are listed only with the
        // System filter.
        const bool renderNode = !QDir(QStringLiteral("/dev/dri"))
                                     .entryList({QStringLiteral("renderD*")}, QDir::System)
                                     .isEmpty();
        if (renderNode || QFileInfo::exists(QStringLiteral("/dev/nvidiactl")))
            QSKIP("this machine has a GPU");
        // Default search paths, so this looks at the machine itself instead of the temporary
        // folder.
        const FFmpegLocator locator;
        const std::optional<FFmpegInstallation> installation = locator.locateSync(std::nullopt);
        QVERIFY(installation);
        // Makes sure that the distribution's list names GPU encoders at all; otherwise the empty
        // result below would say nothing about the trials.
        QVERIFY(
            !EncoderCapabilities::listedGpuEncoders(
                 locator.runCaptureSync(installation->ffmpegPath, {QStringLiteral("-hide_banner"),
                                                                   QStringLiteral("-encoders")}))
                 .isEmpty());
        QCOMPARE(installation->capabilities.gpuEncoders, QList<GpuEncoder>());
    }

    void distributionFFmpeg()
    {
        if (!FFmpegLocator::isExecutable(QStringLiteral("/usr/bin/ffmpeg")))
            QSKIP("the distribution's ffmpeg is not installed");
        // No custom path, so the default search has to find ffmpeg without help.
        const std::optional<FFmpegInstallation> installation =
            FFmpegLocator().locateSync(std::nullopt);
        QVERIFY(installation);
        QVERIFY(installation->version.startsWith(QLatin1String("FFmpeg ")));
        QVERIFY(installation->ffprobePath);
        const EncoderCapabilities &c = installation->capabilities;
        // These need a full build: an ffmpeg compiled without one of these libraries fails here
        // even if it was found correctly.
        QVERIFY(c.hasLibx264 && c.hasLibx265 && c.hasLibvpxVP9 && c.hasLibSvtAv1);
        QVERIFY(c.hasProResKS && c.hasLibMp3Lame && c.hasLibOpus && c.hasLibVorbis);
        QVERIFY(c.hasFlac && c.hasWavPack && c.hasWMAv2);
        // VideoToolbox and AudioToolbox are macOS frameworks, so a Linux build must not report
        // them.
        QVERIFY(!c.hasH264VideoToolbox && !c.hasHEVCVideoToolbox && !c.hasProResVideoToolbox);
        QVERIFY(!c.hasAudioToolboxAAC && !c.hasAudioToolboxALAC);
    }
};

// Registers the class under its own name before main() runs; that name as first argument runs this
// class alone. The moc file has to be included below the class, since Q_OBJECT is used in a source
// file here.
PELKO_REGISTER_TEST(FFmpegLocatorTest)
#include "tst_ffmpeglocator.moc"
