/*
 * Runs the command-line program inside the test process through runCli and checks its exit status,
 * standard output and standard error. FFmpeg, ffprobe and the login shell are small shell scripts
 * written into a temporary folder, and a fake media framework answers what ffprobe does not. A
 * typical test writes its scripts and inputs, calls run with arguments and search paths, then
 * parses the captured text. The folder lives as long as the test object, so files left by one test
 * are there for the next; init renews just the preferences and the framework. The last test
 * differs: it starts the built program as a separate process.
 */
#include "FakeExecutable.h"
#include "FakeMediaFramework.h"
#include "MemoryPreferenceStore.h"
#include "TestRegistry.h"
#include "cli/CliApplication.h"
#include "platform/desktop/PictureImage.h"
#include "model/SettingsJson.h"
#include "state/UserSettings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace pelko;
using namespace pelko::test;

namespace {

// What one run left behind. The status starts at -1, which no test expects, so a run that sets no
// status cannot pass for a success with exit code 0.
struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds each one from the slot
// of the same name ending in _data. Order matters here because scripts in m_dir stay on disk from
// one test to the next.
class CliTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    MemoryPreferenceStore m_preferences;
    // Shared with the environment of each run, so a test can set the asset or frame before the run
    // and read the recorded calls after it.
    std::shared_ptr<FakeMediaFramework> m_framework = std::make_shared<FakeMediaFramework>();

    // Sees only what a test writes into its temporary folder; the login shell finds nothing.
    FFmpegSearchPaths isolatedPaths()
    {
        // The candidate is just a path: it leads to an FFmpeg once some test has written a script
        // there. A test that needs a certain FFmpeg must write its own over it, and one that needs
        // none must clear the candidates.
        return FFmpegSearchPaths{
            .resourcesFolder = std::nullopt,
            .ffmpegCandidates = {m_dir.filePath(QStringLiteral("candidate/ffmpeg"))},
            .ffprobeCandidates = {},
            .loginShell =
                writeFakeExecutable(m_dir.filePath(QStringLiteral("sh")), QStringLiteral("exit 1")),
        };
    }

    // waitFor turns the event loop until the coroutine ends, so child processes and timers make
    // progress meanwhile. The environment built here names no interrupt; tests that need one call
    // runCli themselves.
    CliRun run(const QStringList &arguments, const FFmpegSearchPaths &paths)
    {
        // Declared before the streams because they write into its strings through pointers: locals
        // are destroyed in reverse order, so the strings outlive both streams.
        CliRun result;
        QTextStream out(&result.out);
        QTextStream err(&result.err);
        result.status = QCoro::waitFor(
            runCli(arguments, CliEnvironment{m_preferences, paths, m_framework, out, err}));
        out.flush();
        err.flush();
        return result;
    }

    // Writes an FFmpeg that lists exactly two encoders, libx265 and flac, at a path relative to
    // the temporary folder. jsonHasExactlyTheInstallationKeys counts on these two, so another
    // encoder here changes what it must expect.
    QString fakeFFmpeg(const QString &relative)
    {
        return writeFakeFFmpeg(m_dir.filePath(relative),
                               QStringLiteral("ffmpeg version 6.1.1 Copyright"),
                               QStringLiteral(" V....D libx265 HEVC\n A....D flac FLAC"));
    }

private Q_SLOTS:
    // Qt Test calls this before each test and before each data row. A new framework, instead of a
    // cleared one, also drops the calls recorded so far. Files in m_dir are not touched.
    void init()
    {
        m_preferences.values.clear();
        m_framework = std::make_shared<FakeMediaFramework>();
    }

    // The presets file of the test's own config folder, emptied first.
    QString freshPresetsFile()
    {
        // The folder is removed and not made again, so saving a preset has to create it. The
        // changed XDG_CONFIG_HOME stays set for the rest of the process, which keeps later tests
        // away from the user's own presets.
        const QString config = m_dir.filePath(QStringLiteral("config"));
        QDir(config).removeRecursively();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        return config + QStringLiteral("/pelko-converter/presets.json");
    }

    // Qt Test takes only slots without arguments that return nothing as tests, so this helper is
    // not run as one although it stands among them.
    CliRun presets(const QStringList &arguments)
    {
        return run(QStringList{QStringLiteral("presets")} + arguments, isolatedPaths());
    }

    // One story whose steps build on each other: two presets are saved, one is exported and
    // deleted, and its import must bring it back unchanged.
    void presetsSaveListDeleteExportImport()
    {
        const QString file = freshPresetsFile();
        // Only the format and the metadata are named. The mode and the quality come from the
        // defaults, which is why the listing below shows videoToVideo and high.
        QCOMPARE(presets({"save", "Web", "--video-format", "webmVP9", "--no-metadata"}).status, 0);
        QCOMPARE(
            presets({"save", "Podcast", "--mode", "videoToAudio", "--audio-codec", "flac"}).status,
            0);
        const CliRun listed = presets({"list"});
        QCOMPARE(listed.status, 0);
        // The order is that of saving, not of the alphabet: Web comes before Podcast. A tab parts
        // the name from the summary.
        QCOMPARE(listed.out, QStringLiteral("Web\tvideoToVideo: webmVP9 high\n"
                                            "Podcast\tvideoToAudio: flac best\n"));
        const CliRun json = presets({"list", "--json"});
        // Without trimmed, the newline at the end would give a third, empty entry and the count of
        // two would fail.
        const QList<QByteArray> lines = json.out.toUtf8().trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        const QJsonObject web = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(web.value("name").toString(), "Web");
        QCOMPARE(web.value("settings").toObject().value("videoFormat").toString(), "webmVP9");
        // The fallback is true, so a missing key fails the check instead of passing as false.
        QCOMPARE(web.value("settings").toObject().value("keepMetadata").toBool(true), false);

        // The first export needs a free path, because the second one checks that an existing file
        // is refused with status 2 rather than overwritten.
        const QString exported = m_dir.filePath(QStringLiteral("web-preset.json"));
        QFile::remove(exported);
        QCOMPARE(presets({"export", "Web", exported}).status, 0);
        const CliRun again = presets({"export", "Web", exported});
        QCOMPARE(again.status, 2);
        QVERIFY2(again.err.startsWith("pelko-converter-cli: cannot write "), qPrintable(again.err));
        // Deleted first, so that the import below can have the preset from nowhere but the
        // exported file.
        QCOMPARE(presets({"delete", "Web"}).status, 0);
        QCOMPARE(presets({"list"}).out, QStringLiteral("Podcast\tvideoToAudio: flac best\n"));
        const CliRun imported = presets({"import", exported});
        QCOMPARE(imported.status, 0);
        // The earlier JSON splits into the Web line, the Podcast line and an empty rest. Swapping
        // the first two is the expected result: the imported preset goes to the end, and each line
        // must match byte for byte, so no setting was lost on the way.
        QCOMPARE(presets({"list", "--json"}).out,
                 json.out.split(u'\n')[1] + u'\n' + json.out.split(u'\n')[0] + u'\n');
        // Shows that the presets went into the test's own config folder.
        QVERIFY(QFileInfo::exists(file));
    }

    // The error column is compared as a beginning, so a row may stop before a part that is likely
    // to change.
    void presetsErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("delete unknown") << QStringList{"presets", "delete", "Nope"}
                                        << "pelko-converter-cli: no preset named “Nope”\n";
        QTest::newRow("export unknown") << QStringList{"presets", "export", "Nope", "out.json"}
                                        << "pelko-converter-cli: no preset named “Nope”\n";
        QTest::newRow("plan unknown") << QStringList{"plan", "--preset", "Nope", "a.mp4"}
                                      << "pelko-converter-cli: no preset named “Nope”\n";
        // The hex escape ends at the bracket, which is no hex digit, so the name holds one control
        // character, ESC, followed by plain text.
        QTest::newRow("name with escape")
            << QStringList{"presets", "save", "A\x1b[2J"}
            << "pelko-converter-cli: a preset's name cannot hold control characters\n";
        QTest::newRow("unknown action") << QStringList{"presets", "rename", "A"}
                                        << "pelko-converter-cli: unknown presets action: rename\n";
        // Ends where the list of accepted formats starts, so a new format does not break the row.
        QTest::newRow("unknown value")
            << QStringList{"presets", "save", "A", "--video-format", "mp4H266"}
            << "pelko-converter-cli: unknown --video-format mp4H266; accepted: ";
    }

    void presetsErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        freshPresetsFile();
        // A preset that has to survive: the list at the end shows that the refused command neither
        // removed it nor added another.
        QCOMPARE(presets({"save", "Kept"}).status, 0);
        const CliRun result = run(arguments, isolatedPaths());
        QCOMPARE(result.status, 2);
        QVERIFY2(result.err.startsWith(error), qPrintable(result.err));
        // One newline means that the message stands alone. The usage text, which usageErrors
        // expects, would add more lines.
        QCOMPARE(result.err.count(u'\n'), 1);
        QCOMPARE(presets({"list"}).out, QStringLiteral("Kept\tvideoToVideo: mp4H264 high\n"));
    }

    // A damaged file is refused by every command that reads it, and left as it was.
    void refusedPresetsFileStopsEveryCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("list") << QStringList{"presets", "list"};
        QTest::newRow("save") << QStringList{"presets", "save", "New"};
        // The word presets-file is replaced by the real path in the test, so the import reads the
        // same damaged file that holds the store.
        QTest::newRow("import") << QStringList{"presets", "import", "presets-file"};
        QTest::newRow("plan") << QStringList{"plan", "--preset", "Web", "a.mp4"};
    }

    void refusedPresetsFileStopsEveryCommand()
    {
        QFETCH(QStringList, arguments);
        const QString file = freshPresetsFile();
        // freshPresetsFile removed the folder, and QFile creates no missing folders when it opens
        // a file for writing.
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        // The preset Web is in the file, so the plan row cannot fail for want of the name; what
        // remains is the version, 2 against the 1 that the program reads.
        const QByteArray newer = "{\"version\": 2, \"presets\": [{\"name\": \"Web\"}]}";
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(newer);
        // Closing writes out what QFile still buffers; before that the program could read an
        // incomplete file.
        damaged.close();
        arguments.replaceInStrings(QStringLiteral("presets-file"), file);
        const CliRun result = run(arguments, isolatedPaths());
        QCOMPARE(result.status, 2);
        QCOMPARE(result.err, QStringLiteral("pelko-converter-cli: cannot read the presets in %1: "
                                            "the file is of a newer version (2) than this program "
                                            "reads (1)\n")
                                 .arg(file));
        // Reads the bytes back after the run. A save or import that had rewritten the file, even
        // with the same presets, would show here.
        QVERIFY(damaged.open(QIODevice::ReadOnly));
        QCOMPARE(damaged.readAll(), newer);
    }

    // The preset gives every setting that no option names, wherever the option stands.
    void planTakesThePresetUnderTheOptions_data()
    {
        // Both rows hold the same options in a different order and must give the same plan. A
        // preset applied at the moment it is read would, in the second row, put streaming back
        // over broadcast.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("option after")
            << QStringList{"--preset", "Archive", "--loudness", "broadcast"};
        QTest::newRow("option before")
            << QStringList{"--loudness", "broadcast", "--preset", "Archive"};
    }

    void planTakesThePresetUnderTheOptions()
    {
        QFETCH(QStringList, arguments);
        freshPresetsFile();
        fakeFFmpeg(QStringLiteral("candidate/ffmpeg"));
        // The preset names loudness streaming, which the option must override, and a video format
        // that an audio result does not use but that the plan must still carry in its settings.
        QCOMPARE(presets({"save", "Archive", "--mode", "videoToAudio", "--audio-codec", "flac",
                          "--audio-compression", "smallest", "--video-format", "mkvHEVC",
                          "--loudness", "streaming", "--no-metadata", "--no-hardware"})
                     .status,
                 0);
        const QString input = writeFakeExecutable(m_dir.filePath(QStringLiteral("p/clip.mp4")), "");
        const CliRun result =
            run(QStringList{"plan"} + arguments + QStringList{input}, isolatedPaths());
        QVERIFY2(result.status == 0, qPrintable(result.err));
        const QJsonObject plan = QJsonDocument::fromJson(result.out.toUtf8()).object();
        // The folder and base name come from the input and the ending from the codec of the
        // preset: p/clip.mp4 becomes p/clip.flac.
        QCOMPARE(plan.value("output").toString(), m_dir.filePath(QStringLiteral("p/clip.flac")));
        // Fields not set here keep their defaults, and the whole object is compared. So a setting
        // that the preset drops, or one that it changes without being asked, fails the test.
        ConversionSettings expected;
        expected.mode = ConversionMode::videoToAudio;
        expected.audioCodec = AudioCodec::flac;
        expected.audioCompression = AudioCompressionTier::smallest;
        expected.videoFormat = VideoFormat::mkvHEVC;
        expected.loudness = LoudnessTarget::broadcast;
        expected.keepMetadata = false;
        expected.useHardwareAcceleration = false;
        QCOMPARE(plan.value("settings").toObject(), settingsJson(expected));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no command") << QStringList();
        QTest::newRow("unknown command") << QStringList{"convert"};
        QTest::newRow("unknown option") << QStringList{"info", "--verbose"};
        QTest::newRow("ffmpeg without path") << QStringList{"info", "--ffmpeg"};
        QTest::newRow("stray argument") << QStringList{"info", "extra"};
        QTest::newRow("thumbnail without output") << QStringList{"thumbnail", "a.mp4"};
        QTest::newRow("flag with a value") << QStringList{"info", "--json=yes"};
        QTest::newRow("ffmpeg that does not exist")
            << QStringList{"info", "--ffmpeg", "/nonexistent/ffmpeg"};
        // Folders normally carry the execute permission too, so checking that permission alone
        // would let this one through.
        QTest::newRow("ffmpeg that is a folder") << QStringList{"info", "--ffmpeg", "/usr/bin"};
        QTest::newRow("ffmpeg that is not executable")
            << QStringList{"probe", "--ffmpeg", "@plain-file", "a.mp4"};
        QTest::newRow("ffmpeg bare name not in PATH")
            << QStringList{"info", "--ffmpeg", "no-such-ffmpeg-anywhere"};
        // Here the option has a value, but an empty one. That is another case than the row above
        // where the value is missing altogether.
        QTest::newRow("empty ffmpeg") << QStringList{"info", "--ffmpeg="};
        QTest::newRow("empty output folder") << QStringList{"convert", "--output", "", "a.wav"};
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        // An existing file with read and write permission for its owner but no execute permission.
        // It is made for each row, though only the row with @plain-file names it.
        const QString plainFile = m_dir.filePath(QStringLiteral("plain-file"));
        QFile file(plainFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        arguments.replaceInStrings(QStringLiteral("@plain-file"), plainFile);
        const CliRun result = run(arguments, isolatedPaths());
        QCOMPARE(result.status, 2);
        // Nothing may reach standard output on a usage error, so a caller that reads JSON from
        // there gets no text it cannot parse.
        QVERIFY(result.out.isEmpty());
        QVERIFY(result.err.contains(QLatin1String("Usage: pelko-converter-cli")));
    }

    void nothingFoundExitsThreeWithHint()
    {
        FFmpegSearchPaths emptySearch = isolatedPaths();
        // Needed because earlier tests leave a working script at the candidate path.
        emptySearch.ffmpegCandidates.clear();
        const CliRun result = run({QStringLiteral("info"), QStringLiteral("--json")}, emptySearch);
        QCOMPARE(result.status, 3);
        QVERIFY(result.out.isEmpty());
        // Status 3 stands for a missing FFmpeg and 2 for wrong usage. A single line shows that the
        // hint comes without the usage text, even though JSON was asked for.
        QCOMPARE(result.err.count(u'\n'), 1);
        QVERIFY(result.err.contains(QLatin1String("apt-get install ffmpeg")));
    }

    void jsonHasExactlyTheInstallationKeys()
    {
        const QString ffmpeg = fakeFFmpeg(QStringLiteral("candidate/ffmpeg"));
        const CliRun result =
            run({QStringLiteral("info"), QStringLiteral("--json")}, isolatedPaths());
        QCOMPARE(result.status, 0);
        const QJsonObject object = QJsonDocument::fromJson(result.out.toUtf8()).object();
        // keys returns the names sorted, so the expected list is alphabetical. Comparing the whole
        // list also catches a key too many.
        QCOMPARE(object.keys(), QStringList({"capabilities", "ffmpegPath", "ffprobePath",
                                             "gpuEncoders", "version"}));
        QCOMPARE(object.value("gpuEncoders").toArray(), QJsonArray());
        QCOMPARE(object.value("ffmpegPath").toString(), ffmpeg);
        // isNull is false for a missing key, which Qt reports as undefined, so the key must be
        // there with the value null. It is null as long as no ffprobe lies beside the ffmpeg.
        // textNamesEveryField puts one there, so this test has to stay above it.
        QVERIFY(object.value("ffprobePath").isNull());
        QCOMPARE(object.value("version").toString(), QStringLiteral("FFmpeg 6.1.1"));
        const QJsonObject capabilities = object.value("capabilities").toObject();
        // Has to be changed together with the list of capabilities. The loop below finds a missing
        // or misnamed flag, and the size finds one too many.
        QCOMPARE(capabilities.size(), 16);
        for (const EncoderCapabilities::Field &field : EncoderCapabilities::fields) {
            const QJsonValue flag = capabilities.value(QLatin1String(field.fieldName));
            QVERIFY2(flag.isBool(), field.fieldName);
            // True for the two encoders that fakeFFmpeg lists. The other flags must be present as
            // false, which the isBool check ensures, since toBool would also give false for a
            // missing key.
            const bool expected = QLatin1String(field.fieldName) == QLatin1String("hasLibx265") ||
                                  QLatin1String(field.fieldName) == QLatin1String("hasFlac");
            QCOMPARE(flag.toBool(), expected);
        }
    }

    void textNamesEveryField()
    {
        fakeFFmpeg(QStringLiteral("candidate/ffmpeg"));
        // No ffprobe candidates are given, so this one is found because it lies in the folder of
        // the ffmpeg.
        writeFakeExecutable(m_dir.filePath(QStringLiteral("candidate/ffprobe")), "exit 0");
        const CliRun result = run({QStringLiteral("info")}, isolatedPaths());
        QCOMPARE(result.status, 0);
        QVERIFY(result.out.contains(QLatin1String("ffprobePath: ") +
                                    m_dir.filePath(QStringLiteral("candidate/ffprobe")) + '\n'));
        QVERIFY(result.out.contains(QLatin1String("version: FFmpeg 6.1.1\n")));
        QVERIFY(result.out.contains(QLatin1String("hasLibx265: true\n")));
        QVERIFY(result.out.contains(QLatin1String("hasLibx264: false\n")));
        QVERIFY(result.out.contains(QLatin1String("gpuEncoders: (none)\n")));
    }

    // An ffmpeg whose trials pass only for VA-API H.264 on the second render node.
    FFmpegSearchPaths gpuMachine()
    {
        const QString nodes = m_dir.filePath(QStringLiteral("dri"));
        QDir().mkpath(nodes);
        // Empty plain files in place of devices. Both exist, so the search has to go on past the
        // first node, whose trial fails.
        for (const char *node : {"renderD128", "renderD129"})
            QFile(QDir(nodes).filePath(QLatin1String(node))).open(QIODevice::WriteOnly);
        // The script answers the version and the encoder list by its first argument. Any other
        // call is appended to the file trials and succeeds only if its arguments hold renderD129
        // and, later, -f null. The same trial on renderD128 is logged too, but exits with 1.
        writeFakeExecutable(
            m_dir.filePath(QStringLiteral("candidate/ffmpeg")),
            QStringLiteral("case \"$1\" in\n"
                           "  -version) echo 'ffmpeg version 5.1.9'; exit 0;;\n"
                           "  -hide_banner) printf ' V....D libx264 a\\n V....D h264_vaapi a\\n"
                           " V....D h264_nvenc a\\n'; exit 0;;\n"
                           "esac\n"
                           "echo \"$*\" >> '%1'\n"
                           "case \"$*\" in *renderD129*-f\\ null*) exit 0;; esac\n"
                           "exit 1\n")
                .arg(m_dir.filePath(QStringLiteral("trials"))));
        FFmpegSearchPaths paths = isolatedPaths();
        // No NVIDIA device: the listed NVENC encoder is never tried.
        paths.gpuTrials =
            GpuTrials{.renderNodeFolder = nodes,
                      .nvidiaControlNode = m_dir.filePath(QStringLiteral("nvidiactl"))};
        return paths;
    }

    void infoListsConfirmedGpuEncoders()
    {
        const QString node = m_dir.filePath(QStringLiteral("dri/renderD129"));
        const FFmpegSearchPaths paths = gpuMachine();
        const CliRun json = run({QStringLiteral("info"), QStringLiteral("--json")}, paths);
        QCOMPARE(json.status, 0);
        const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
        // One entry is left of the three encoders listed: libx264 runs on the processor, NVENC is
        // not tried, and h264_vaapi is confirmed for the second node alone.
        QCOMPARE(object.value("gpuEncoders").toArray(),
                 QJsonArray({QJsonObject{{"encoder", "h264_vaapi"}, {"device", node}}}));
        const CliRun text = run({QStringLiteral("info")}, paths);
        QVERIFY(text.out.contains(QLatin1String("gpuEncoders: h264_vaapi on ") + node + '\n'));
    }

    void dryRunShowsTheGpuCommandLine_data()
    {
        QTest::addColumn<QString>("hardware");
        QTest::addColumn<bool>("onGpu");
        QTest::newRow("hardware") << "--hardware" << true;
        QTest::newRow("no hardware") << "--no-hardware" << false;
    }
    void dryRunShowsTheGpuCommandLine()
    {
        QFETCH(QString, hardware);
        QFETCH(bool, onGpu);
        const FFmpegSearchPaths paths = gpuMachine();
        // The framework describes a video track of 640 by 360, so the plan has a picture to
        // encode.
        m_framework->asset = {2, true, {{MediaAssetInfo::TrackType::video, 640, 360, 25}}};
        const QString input = writeFakeExecutable(m_dir.filePath(QStringLiteral("v/clip.mp4")), "");
        const CliRun result =
            run({QStringLiteral("convert"), QStringLiteral("--dry-run"), QStringLiteral("--json"),
                 QStringLiteral("--video-format"), QStringLiteral("mkvH264"), hardware, input},
                paths);
        QCOMPARE(result.status, 0);
        const QJsonObject plan = QJsonDocument::fromJson(result.out.toUtf8()).object();
        QCOMPARE(plan.value("event").toString(), "plan");
        // Joined with spaces so that one search covers several neighbouring arguments and their
        // order as well.
        const QString arguments = plan.value("arguments").toVariant().toStringList().join(u' ');
        // The text ends in -i, so the device must be named directly before the input.
        const QString device = QStringLiteral("-vaapi_device ") +
                               m_dir.filePath(QStringLiteral("dri/renderD129")) +
                               QStringLiteral(" -i ");
        QCOMPARE(arguments.contains(device), onGpu);
        // Exactly one of the two encoder texts may appear. The VA-API line uploads the frames to
        // the GPU before encoding, while libx264 takes them from normal memory. The same settings
        // give -qp 17 in one and -crf 20 in the other.
        QCOMPARE(arguments.contains(
                     QLatin1String(",format=nv12,hwupload -c:v h264_vaapi -rc_mode CQP -qp 17 ")),
                 onGpu);
        QCOMPARE(arguments.contains(QLatin1String(",format=yuv420p -c:v libx264 -crf 20 ")),
                 !onGpu);
    }

    // GPU trial encodes only where the conversion may use the GPU.
    void gpuTrialsOnlyForHardwareConversions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("tried");
        // An invalid QVariant means that nothing is stored, as opposed to a stored false. This row
        // therefore shows the default, which is to use the GPU.
        QTest::newRow("no option") << QStringList() << QVariant() << true;
        QTest::newRow("--hardware over a stored no")
            << QStringList{"--hardware"} << QVariant(false) << true;
        QTest::newRow("--no-hardware") << QStringList{"--no-hardware"} << QVariant() << false;
        QTest::newRow("stored no") << QStringList() << QVariant(false) << false;
        QTest::newRow("video to video")
            << QStringList{"--mode", "videoToVideo"} << QVariant() << true;
        // With an audio result there is no video to encode, so the trials are left out without any
        // option against hardware.
        QTest::newRow("video to audio")
            << QStringList{"--mode", "videoToAudio"} << QVariant() << false;
        QTest::newRow("audio to audio")
            << QStringList{"--mode", "audioToAudio"} << QVariant() << false;
    }
    void gpuTrialsOnlyForHardwareConversions()
    {
        QFETCH(QStringList, options);
        QFETCH(QVariant, stored);
        QFETCH(bool, tried);
        const FFmpegSearchPaths paths = gpuMachine();
        // The script appends to this file, so trials of an earlier row or test would count for
        // this one.
        QFile::remove(m_dir.filePath(QStringLiteral("trials")));
        if (stored.isValid())
            m_preferences.setValue(QLatin1String(UserSettings::hardwareKey), stored);
        const QString input = writeFakeExecutable(m_dir.filePath(QStringLiteral("v/clip.mp4")), "");
        // The result is not looked at. What counts is whether the script was called for a trial,
        // and the log tells that.
        run(QStringList{QStringLiteral("convert"), QStringLiteral("--dry-run")} + options +
                QStringList{input},
            paths);
        QFile log(m_dir.filePath(QStringLiteral("trials")));
        // A log that does not exist reads as empty: the script was not called for anything but its
        // version and encoder list.
        const QString trials =
            log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        QCOMPARE(trials.contains(QLatin1String("-f null")), tried);
    }

    void ffmpegOptionReplacesStoredPathForOneRun_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stored custom path used")
            << "stored/ffmpeg" << QStringList() << "stored/ffmpeg";
        QTest::newRow("option wins over stored")
            << "stored/ffmpeg" << QStringList{"--ffmpeg", "option/ffmpeg"} << "option/ffmpeg";
        QTest::newRow("equals form")
            << "" << QStringList{"--ffmpeg=option/ffmpeg"} << "option/ffmpeg";
    }
    void ffmpegOptionReplacesStoredPathForOneRun()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, options);
        QFETCH(QString, expected);
        // All three exist and work, so a wrong choice shows up as a different path and not as a
        // failed run.
        for (const char *name : {"stored/ffmpeg", "option/ffmpeg", "candidate/ffmpeg"})
            fakeFFmpeg(QLatin1String(name));
        // The rows hold relative paths, which get the temporary folder put in front. It works for
        // both forms: --ffmpeg=option/ffmpeg keeps its beginning, and the bare --ffmpeg does not
        // contain option/ and stays as it is.
        for (QString &option : options) {
            if (option.contains(QLatin1String("option/")))
                option.replace(QLatin1String("option/"), m_dir.filePath(QStringLiteral("option/")));
        }
        if (!stored.isEmpty())
            m_preferences.setValue(QStringLiteral("customFFmpegPath"), m_dir.filePath(stored));
        // Compared after the run to show that the path given as an option was used for that run
        // and not stored.
        const auto before = m_preferences.values;
        const CliRun result =
            run(QStringList{QStringLiteral("info"), QStringLiteral("--json")} + options,
                isolatedPaths());
        QCOMPARE(result.status, 0);
        const QJsonObject object = QJsonDocument::fromJson(result.out.toUtf8()).object();
        QCOMPARE(object.value("ffmpegPath").toString(), m_dir.filePath(expected));
        QCOMPARE(m_preferences.values, before);
    }

    // The path shown is the one a process start would run.
    void ffmpegBareNameIsLookedUpInPath()
    {
        // The unusual name keeps an FFmpeg installed on the machine from answering in its place.
        const QString ffmpeg = fakeFFmpeg(QStringLiteral("onpath/my-ffmpeg"));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(QFileInfo(ffmpeg).path()) + ':' + path);
        const CliRun result = run({"info", "--json", "--ffmpeg", "my-ffmpeg"}, isolatedPaths());
        // Put back before the first check, because a failed QCOMPARE returns from the test at once
        // and would leave the changed PATH to the tests that follow.
        qputenv("PATH", path);
        QCOMPARE(result.status, 0);
        QCOMPARE(QJsonDocument::fromJson(result.out.toUtf8()).object().value("ffmpegPath"), ffmpeg);
    }

    void probePrintsOneJsonLinePerFileInOrder()
    {
        fakeFFmpeg(QStringLiteral("candidate/ffmpeg"));
        // Answers like ffprobe for a stereo AAC file; the fallback knows a video track.
        writeFakeExecutable(
            m_dir.filePath(QStringLiteral("candidate/ffprobe")),
            QStringLiteral("cat <<'EOF'\n{\"format\":{\"duration\":\"65.2\"},"
                           "\"streams\":[{\"codec_type\":\"audio\",\"codec_name\":"
                           "\"aac\",\"sample_rate\":\"44100\",\"channels\":2}]}\nEOF"));
        // The framework reports a video track while ffprobe reports audio only, so the output
        // tells which of the two was asked.
        m_framework->asset = {3, true, {{MediaAssetInfo::TrackType::video, 640, 360, 25}}};
        // The names run against the alphabet, b before a, so sorted output would fail the check of
        // the order.
        const QString first = writeFakeExecutable(m_dir.filePath(QStringLiteral("b.m4a")), "");
        const QString second = writeFakeExecutable(m_dir.filePath(QStringLiteral("a.mp4")), "");

        const CliRun probed = run(
            {QStringLiteral("probe"), QStringLiteral("--json"), first, second}, isolatedPaths());
        QCOMPARE(probed.status, 0);
        const QStringList lines = probed.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const QJsonObject line = QJsonDocument::fromJson(lines[0].toUtf8()).object();
        QCOMPARE(line.keys(), QStringList({"labels", "metadata", "path"}));
        QCOMPARE(line.value("path").toString(), first);
        const QJsonObject metadata = line.value("metadata").toObject();
        // Like the number of labels below, this has to follow when a field is added or removed.
        QCOMPARE(metadata.size(), 21);
        QCOMPARE(metadata.value("duration").toDouble(), 65.2);
        QVERIFY(metadata.value("readFailure").isNull());
        QCOMPARE(metadata.value("audioCodec").toString(), QStringLiteral("AAC"));
        QCOMPARE(metadata.value("audioSampleRate").toInt(), 44100);
        // Null and not missing: fields that an audio file has no value for are still written.
        QVERIFY(metadata.value("width").isNull());
        QVERIFY(metadata.value("bitRate").isNull());
        QCOMPARE(
            metadata.value("streams").toArray(),
            QJsonArray({QJsonObject{{"kind", "audio"}, {"codec", "aac"}, {"sampleRate", 44100}}}));
        const QJsonObject labels = line.value("labels").toObject();
        QCOMPARE(labels.size(), 6);
        QVERIFY(labels.value("extraStreamsLabel").isNull());
        // 65.2 seconds are one minute and 5.2 seconds, shown without the fraction.
        QCOMPARE(labels.value("durationFormatted").toString(), QStringLiteral("01:05"));
        QCOMPARE(labels.value("sampleRateLabel").toString(), QStringLiteral("44.1 kHz"));
        QCOMPARE(labels.value("channelLabel").toString(), QStringLiteral("Stereo"));
        QVERIFY(labels.value("resolutionLabel").isNull());
        QCOMPARE(QJsonDocument::fromJson(lines[1].toUtf8()).object().value("path").toString(),
                 second);
        // ffprobe answered for both files, so the framework was not asked once.
        QVERIFY(m_framework->calls().isEmpty());

        // The ffprobe script is still in place; the option alone sends this run to the framework.
        // Without --json the output is the path followed by indented lines.
        const CliRun fallback =
            run({QStringLiteral("probe"), QStringLiteral("--no-ffprobe"), second}, isolatedPaths());
        QCOMPARE(fallback.status, 0);
        QVERIFY(fallback.out.startsWith(second + QLatin1String("\n  didProbeStreams: true\n")));
        QVERIFY(fallback.out.contains(QStringLiteral("  resolutionLabel: 640\u00d7360\n")));
        QVERIFY(fallback.out.contains(QLatin1String("  audioCodec: (none)\n")));
        // One call for the one file, since the run before it recorded none.
        QCOMPARE(m_framework->calls(), QStringList{QStringLiteral("probe ") + second});
    }

    void probeReportsMissingFiles()
    {
        const QString present = writeFakeExecutable(m_dir.filePath(QStringLiteral("a.mp4")), "");
        // The missing file comes first, so the single line of output shows that the command went
        // on to the next file before it ended with 1. Without any file, as in the last check, it
        // is a usage error with 2.
        const CliRun result = run({QStringLiteral("probe"), QStringLiteral("--json"),
                                   m_dir.filePath(QStringLiteral("gone.mp4")), present},
                                  isolatedPaths());
        QCOMPARE(result.status, 1);
        QVERIFY(result.err.contains(QLatin1String("no such file")));
        QCOMPARE(result.out.count(u'\n'), 1);
        QCOMPARE(run({QStringLiteral("probe")}, isolatedPaths()).status, 2);
    }

    void thumbnailWritesThePicture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("written");
        QTest::newRow("video") << "clip.mov" << true;
        QTest::newRow("audio has none") << "song.flac" << false;
    }
    void thumbnailWritesThePicture()
    {
        QFETCH(QString, name);
        QFETCH(bool, written);
        m_framework->framePositions = {1.0};
        QImage frame(QSize(240, 135), QImage::Format_RGB32);
        frame.fill(Qt::red);
        m_framework->frame = pictureOf(frame);
        const QString input = writeFakeExecutable(m_dir.filePath(name), "");
        const QString output = m_dir.filePath(QStringLiteral("thumb.png"));
        // Both rows write to the same path, and the picture from the video row would otherwise be
        // there for the audio row, which expects no file.
        QFile::remove(output);
        const CliRun result = run({QStringLiteral("thumbnail"), input, output}, isolatedPaths());
        QCOMPARE(result.status, written ? 0 : 1);
        QCOMPARE(QFile::exists(output), written);
        // A red pixel shows that the file holds the frame from the framework and is not merely
        // some valid picture.
        if (written)
            QCOMPARE(QImage(output).pixelColor(5, 5), QColor(Qt::red));
    }

    // An ffmpeg whose conversions behave as `body` says; it answers -version and
    // -encoders like the distribution's.
    QString fakeConvertingFFmpeg(const QString &body)
    {
        // Lists libmp3lame as its only encoder. The body becomes one branch of a shell case, so it
        // may hold several commands separated by semicolons.
        return writeFakeExecutable(
            m_dir.filePath(QStringLiteral("candidate/ffmpeg")),
            QStringLiteral("case \"$1\" in\n"
                           "  -version) echo 'ffmpeg version 5.1' ;;\n"
                           "  -hide_banner) echo ' A....D libmp3lame MP3' ;;\n"
                           "  *) %1 ;;\n"
                           "esac")
                .arg(body));
    }

    void interruptStopsTheBatch()
    {
        // With exec the sleep takes the place of the shell, so stopping the process ends the sleep
        // itself and leaves no child behind.
        fakeConvertingFFmpeg(QStringLiteral("exec sleep 30"));
        m_framework->asset = {2, true, {{MediaAssetInfo::TrackType::audio, {}, {}, {}}}};
        const QString input = writeFakeExecutable(m_dir.filePath(QStringLiteral("in/a.wav")), "");
        writeFakeExecutable(m_dir.filePath(QStringLiteral("in/b.wav")), "");
        CancelToken interrupt;
        // Fires from the event loop that waitFor turns. The 500 ms have to fall after the first
        // conversion has started and well before its 30 seconds are over.
        QTimer::singleShot(500, &interrupt, &CancelToken::stopQueued);
        CliRun result;
        QTextStream out(&result.out);
        QTextStream err(&result.err);
        // A single job at a time keeps b.wav waiting while a.wav runs, so one interrupt meets both
        // a running and a queued file.
        result.status = QCoro::waitFor(
            runCli({QStringLiteral("convert"), QStringLiteral("--json"), QStringLiteral("--jobs"),
                    QStringLiteral("1"), m_dir.filePath(QStringLiteral("in"))},
                   CliEnvironment{m_preferences, isolatedPaths(), m_framework, out, err, &interrupt,
                                  false}));
        out.flush();
        // The shell convention for a program ended by Ctrl+C: 128 plus 2, the number of SIGINT.
        QCOMPARE(result.status, 130);
        // The running and the queued file get different reasons, and the two texts spell the word
        // differently. Both are compared as they stand.
        QVERIFY(result.out.contains(QLatin1String("\"reason\":\"conversion canceled\"")));
        QVERIFY(result.out.contains(QLatin1String("\"reason\":\"cancelled before it started\"")));
        // Hidden files are included so that an unfinished output under a dot name is noticed as
        // well.
        QCOMPARE(QDir(m_dir.filePath(QStringLiteral("in")))
                     .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"a.wav", "b.wav"}));
        QVERIFY(QFileInfo::exists(input));
    }

    void failedJobExitsOne()
    {
        fakeConvertingFFmpeg(QStringLiteral("echo 'Unknown encoder libmp3lame' >&2; exit 1"));
        m_framework->asset = {2, true, {{MediaAssetInfo::TrackType::audio, {}, {}, {}}}};
        const QString input = writeFakeExecutable(m_dir.filePath(QStringLiteral("f/a.wav")), "");
        const CliRun result = run({QStringLiteral("convert"), input}, isolatedPaths());
        QCOMPARE(result.status, 1);
        QVERIFY(result.out.contains(QLatin1String("Failed: 1")));
        // A failed conversion must not leave an output file that looks like a result.
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("f/a.mp3"))));
    }

    void convertRefusesWhatTheInstallationCannotEncode()
    {
        fakeConvertingFFmpeg(QStringLiteral("exit 0"));
        const QString input = writeFakeExecutable(m_dir.filePath(QStringLiteral("g/a.wav")), "");
        const CliRun result = run({QStringLiteral("convert"), QStringLiteral("--audio-codec"),
                                   QStringLiteral("flac"), input},
                                  isolatedPaths());
        QCOMPARE(result.status, 2);
        // The script lists no flac encoder, so the choice is refused with 2 and the message names
        // what can be chosen instead. A job that started and failed would give 1, as in
        // failedJobExitsOne.
        QVERIFY(result.err.contains(QLatin1String("cannot encode flac")));
        QVERIFY(result.err.contains(QLatin1String("available: mp3 aac alac wav aiff vorbis")));
        // The same command without any FFmpeg gives 3, so a missing program and a missing encoder
        // can be told apart by the status.
        const CliRun none = run({QStringLiteral("convert"), input},
                                FFmpegSearchPaths{.resourcesFolder = std::nullopt,
                                                  .ffmpegCandidates = {},
                                                  .ffprobeCandidates = {},
                                                  .loginShell = isolatedPaths().loginShell});
        QCOMPARE(none.status, 3);
    }

    // One that cannot say its version in time would hang every job: no working FFmpeg.
    void hangingVersionMeansNoFFmpeg_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("info") << QStringList{"info"};
        QTest::newRow("convert") << QStringList{"convert", m_dir.filePath("h/a.wav")};
    }
    void hangingVersionMeansNoFFmpeg()
    {
        QFETCH(QStringList, arguments);
        const QString log = m_dir.filePath(QStringLiteral("hanging.log"));
        QFile::remove(log);
        // Notes the first argument of each call, then hangs if it is -version. Other calls go on
        // to the encoder list, so it is the version alone that makes this FFmpeg unusable.
        writeFakeExecutable(m_dir.filePath(QStringLiteral("candidate/ffmpeg")),
                            QStringLiteral("echo \"$1\" >> '%1'\n"
                                           "[ \"$1\" = -version ] && exec sleep 60\n"
                                           "echo ' A....D libmp3lame MP3'")
                                .arg(log));
        writeFakeExecutable(m_dir.filePath(QStringLiteral("h/a.wav")), "");
        FFmpegSearchPaths paths = isolatedPaths();
        // Far below the 60 seconds of the sleep, so the limit ends the child and the test stays
        // short.
        paths.childTimeLimit = std::chrono::milliseconds(300);
        const CliRun result = run(arguments, paths);
        QCOMPARE(result.status, 3);
        QVERIFY(result.err.contains(installHint()));
        // A single entry: after the time ran out, the version was not asked again and neither the
        // encoder list nor a conversion was started.
        QCOMPARE(linesOf(log), QStringList{QStringLiteral("-version")});
    }

    // An interrupt that comes before a command looks for it still stops the command.
    void interruptBeforeTheStartIsKept_data()
    {
        QTest::addColumn<QStringList>("arguments");
        const QString input = m_dir.filePath(QStringLiteral("early/a.wav"));
        QTest::newRow("info") << QStringList{"info"};
        QTest::newRow("probe") << QStringList{"probe", input};
        QTest::newRow("thumbnail") << QStringList{"thumbnail", input, m_dir.filePath("early.png")};
        QTest::newRow("convert") << QStringList{"convert", input};
    }
    void interruptBeforeTheStartIsKept()
    {
        QFETCH(QStringList, arguments);
        const QString log = m_dir.filePath(QStringLiteral("early.log"));
        QFile::remove(log);
        // Writes down every call, whatever its arguments, so an empty log proves that FFmpeg was
        // not started at all.
        writeFakeExecutable(m_dir.filePath(QStringLiteral("candidate/ffmpeg")),
                            QStringLiteral("echo \"$*\" >> '%1'").arg(log));
        writeFakeExecutable(m_dir.filePath(QStringLiteral("early/a.wav")), "");
        CancelToken interrupt;
        // Called before runCli has seen the token, so the command cannot wait for a notice of the
        // change; it has to look at the state the token keeps.
        interrupt.stopQueued();
        CliRun result;
        QTextStream out(&result.out);
        QTextStream err(&result.err);
        result.status = QCoro::waitFor(
            runCli(arguments, CliEnvironment{m_preferences, isolatedPaths(), m_framework, out, err,
                                             &interrupt, false}));
        QCOMPARE(result.status, 130);
        QCOMPARE(linesOf(log), QStringList());
        // The framework must stay unused too, since probe and thumbnail could do work there
        // without FFmpeg.
        QVERIFY(m_framework->calls().isEmpty());
    }

    // The installed program against the distribution's FFmpeg, as a user would run it.
    void installedProgramFindsDistributionFFmpeg()
    {
        if (!QFileInfo(QStringLiteral("/usr/bin/ffmpeg")).isExecutable())
            QSKIP("the distribution's ffmpeg is not installed");
        // The child inherits the environment of the test process, including XDG_CONFIG_HOME if a
        // presets test has set it.
        QProcess process;
        process.start(QStringLiteral(PELKO_CLI_EXECUTABLE),
                      {QStringLiteral("info"), QStringLiteral("--json")});
        QVERIFY(process.waitForFinished(60'000));
        QCOMPARE(process.exitCode(), 0);
        const QJsonObject object =
            QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        QVERIFY(!object.value("ffmpegPath").toString().isEmpty());
        QVERIFY(object.value("version").toString().startsWith(QLatin1String("FFmpeg ")));
        const QJsonObject capabilities = object.value("capabilities").toObject();
        QVERIFY(capabilities.value("hasLibx264").toBool());
        QVERIFY(capabilities.value("hasWMAv2").toBool());
        // VideoToolbox belongs to Apple's systems, so an FFmpeg from a Linux distribution does not
        // offer it.
        QVERIFY(!capabilities.value("hasH264VideoToolbox").toBool());
    }
};

// The moc file is included below because a class with Q_OBJECT that is defined in a source file
// needs its generated code in that same file.
PELKO_REGISTER_TEST(CliTest)
#include "tst_cli.moc"
