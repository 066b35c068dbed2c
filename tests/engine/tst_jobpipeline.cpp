/*
 * Runs conversion batches through ConversionEngine::executeJobs and checks what they leave behind:
 * job status, output files, temporary files, progress values and the command lines used. Two tests
 * convert a generated clip with the installed ffmpeg and skip themselves without it; the other
 * batches use a shell script in its place, so a run can fail, stall or print chosen text on
 * demand. The script's records of starts and arguments are read back from the same temporary
 * directory that holds the sources and outputs. That directory is emptied between tests. Further
 * tests call the JobPipeline functions that choose failure reasons directly, with no engine.
 */
#include "EngineFixtures.h"
#include "MediaGenerator.h"
#include "TestRegistry.h"
#include "engine/FailureReason.h"
#include "engine/OutputNaming.h"
#include "engine/OutputPlacement.h"
#include "model/FFmpegCommandLine.h"
#include "toolchain/FFprobeOutput.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace pelko;
using namespace pelko::test;

namespace {

// Absolute paths, so a different ffmpeg earlier in the search path is not picked up. initTestCase
// checks that both can be executed before anything relies on them.
const QString systemFFmpeg = QStringLiteral("/usr/bin/ffmpeg");
const QString systemFFprobe = QStringLiteral("/usr/bin/ffprobe");

// Shell body of a successful run. The doubled backslashes reach the shell's printf as escapes,
// while the plain newlines separate the commands. The reported 500000 microseconds are 0.05 of the
// 10 seconds that probedStreams gives, and the 9 bytes of "converted" are what tests look for in
// the output.
const QString succeeds = QStringLiteral("printf 'out_time_us=500000\\nspeed=3x\\n'\n"
                                        "printf converted > \"$out\"\n"
                                        "printf 'progress=end\\n'\n");

// Metadata as if a probe had succeeded. didProbeStreams has to be set, because the stream check
// lets unprobed metadata pass whatever the two track flags say. The duration of 10 turns reported
// times into fractions: 5000000 microseconds become 0.5.
MediaMetadata probedStreams(bool hasVideo, bool hasAudio)
{
    MediaMetadata metadata;
    metadata.didProbeStreams = true;
    metadata.duration = 10;
    metadata.hasVideo = hasVideo;
    metadata.hasAudio = hasAudio;
    return metadata;
}

// Mode videoToAudio makes the stream check ask for an audio track, but it passes when a job has no
// metadata. Hardware is switched off so that a failing run is not followed by a software retry,
// which would disturb the counts of runs.
ConversionSettings audioSettings()
{
    ConversionSettings settings;
    settings.mode = ConversionMode::videoToAudio;
    settings.audioCodec = AudioCodec::mp3;
    settings.useHardwareAcceleration = false;
    return settings;
}

// Every progress value the job showed, each change once.
QList<double> progressSteps(ConversionEngine &engine, const std::function<void()> &run)
{
    QList<double> steps;
    // Keeps a value only when it differs from the last one kept, since jobChanged also fires for
    // other changes such as status or speed. Comparing with the last value alone lets a return to
    // 0 show up: 0, 0.5, 0 stays three entries.
    QObject::connect(&engine, &ConversionEngine::jobChanged, &engine, [&](qsizetype index) {
        const double progress = engine.jobs()[index].progress;
        if (steps.isEmpty() || steps.last() != progress)
            steps.append(progress);
    });
    // The callback has to wait for the batch itself, as recording stops as soon as it returns.
    run();
    // The lambda refers to the local list, so it must be gone before the function returns. The
    // null slot matches the connections that have the engine as receiver; a test's own connection
    // with the test object as context stays.
    QObject::disconnect(&engine, &ConversionEngine::jobChanged, &engine, nullptr);
    return steps;
}

} // namespace

// Fixture for the whole pipeline. The clip and the installation in m_system are set up once and
// then only read, while the working directory starts empty for each test and each data row.
class JobPipelineTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_samples;
    // Holds the sources, outputs, fake ffmpeg and its records of one test. The generated clip
    // lives in m_samples instead, because cleanup() empties this directory and the clip is made
    // only once.
    QTemporaryDir m_dir;
    // Stays empty when ffmpeg or ffprobe is not installed, which is what hasSystemFFmpeg() tests.
    QString m_clip;
    FFmpegInstallation m_system;

    // Joins the names without tidying them up, so "in/../in/a.wav" keeps its dot segments. One of
    // the tests depends on that.
    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }
    // Builds an installation whose ffmpeg is a script running `body`. The body writes its result
    // to "$out", and the tests read the files "started" and "arguments" in m_dir to learn how
    // often and with what command line it ran. Capabilities are passed in rather than asked of the
    // script, so a test decides which encoders appear to exist.
    [[nodiscard]] FFmpegInstallation fake(const QString &body,
                                          EncoderCapabilities capabilities = {}) const
    {
        return {writeFakeConverter(path(QStringLiteral("bin/ffmpeg")), m_dir.path(), body),
                std::nullopt, QStringLiteral("fake"), capabilities};
    }
    // An empty list shows that the script was not run at all, which lets a test tell a job refused
    // beforehand from one whose run failed.
    [[nodiscard]] QStringList started() const { return linesOf(path(QStringLiteral("started"))); }
    // A copy of the generated clip, with what the probe says about it.
    ConversionJob realJob(const QString &output)
    {
        // A copy lets a test damage its source without spoiling the clip for later tests.
        // QFile::copy does not overwrite, so it relies on cleanup() having removed the copy of the
        // test before.
        const QString source = path(QStringLiteral("in/clip.mp4"));
        QDir().mkpath(path(QStringLiteral("in")));
        QFile::copy(m_clip, source);
        // The probe result is turned back into JSON text because the parser takes ffprobe's raw
        // output. The job thus carries the metadata of a real probe, taken before the test changes
        // the file.
        const std::optional<MediaMetadata> metadata =
            FFprobeOutput::parse(QJsonDocument(probeMedia(systemFFprobe, source)).toJson());
        return conversionJob(source, output, metadata);
    }
    // Runs `job` (in/a.wav to out/a.mp3) with an ffmpeg that writes a little and hangs.
    QCoro::Task<> startHangingJob(ConversionEngine &engine, ConversionJob &job)
    {
        // An ordinary function that hands on the engine's task without waiting for it, so the
        // caller can look at the files while the job runs. `job` is filled in before the engine
        // gets its copy, which gives the caller the output path to compare with. The caller has to
        // cancel the engine and then wait for the task.
        const QString source = path(QStringLiteral("in/a.wav"));
        writeFile(source, "wave");
        job = conversionJob(source, path(QStringLiteral("out/a.mp3")));
        return engine.executeJobs(
            {job}, audioSettings(),
            fake(QStringLiteral("printf partial > \"$out\"\necho speed=1x\nexec sleep 30")));
    }
    // QSKIP returns only from the function it is written in, so each test skips itself.
    [[nodiscard]] bool hasSystemFFmpeg() const { return !m_clip.isEmpty(); }

private Q_SLOTS:
    // Returns without a failure when the tools are not there: the tests with the fake script still
    // run, and the two that need real ones skip themselves.
    void initTestCase()
    {
        if (!QFileInfo(systemFFmpeg).isExecutable() || !QFileInfo(systemFFprobe).isExecutable())
            return;
        m_clip = generateSample(systemFFmpeg, SampleMedia::landscapeStereo, m_samples.path());
        QVERIFY(!m_clip.isEmpty());
        m_system.ffmpegPath = systemFFmpeg;
        // Reads the encoders from the installed program, so the real conversions get a command
        // line that this ffmpeg can carry out.
        m_system.capabilities = EncoderCapabilities::parse(QString::fromUtf8(
            runProgram(systemFFmpeg, {"-hide_banner", "-encoders"}).standardOutput));
        // The real conversions produce MP3. Without this encoder they would fail for a reason that
        // has nothing to do with the pipeline, so the run stops here instead.
        QVERIFY(m_system.capabilities.hasLibMp3Lame);
    }
    // Qt Test calls this after each test function and each data row. Without it the lines in
    // "started" and "arguments" would add up across rows and the counts of runs would be wrong.
    void cleanup()
    {
        QDir(m_dir.path()).removeRecursively();
        // removeRecursively() deletes the directory itself as well, so it is made again under the
        // same path, which the QTemporaryDir still refers to.
        QDir().mkpath(m_dir.path());
    }

    // The complete path with real tools. The output lies in a folder that does not exist yet and
    // has a space in its name, so the test also covers creating the folder and passing such a path
    // on.
    void realConversionMovesTheResultIntoPlace()
    {
        if (!hasSystemFFmpeg())
            QSKIP("the distribution's ffmpeg is not installed");
        const QString output = path(QStringLiteral("out/new folder/clip.mp3"));
        const ConversionJob job = realJob(output);
        // Taken before the run, to show at the end that converting left the source as it was.
        const QByteArray sourceDigest = digestOf(job.file.url);

        ConversionEngine engine;
        // Starts without a value, so the comparison below also fails if no change was ever
        // reported while the job was running.
        std::optional<QString> nameWhileRunning;
        connect(&engine, &ConversionEngine::jobChanged, this, [&](qsizetype index) {
            if (engine.jobs()[index].status == ConversionJob::Status::running())
                nameWhileRunning = engine.currentFileName();
        });
        QCoro::waitFor(engine.executeJobs({job}, audioSettings(), m_system));

        const ConversionJob done = engine.jobs().first();
        QCOMPARE(done.status, ConversionJob::Status::done());
        QCOMPARE(done.progress, 1.0);
        // The size is optional, and an empty optional compares as less than 0. This line therefore
        // fails on an absent size too, before the value is dereferenced further down.
        QVERIFY(done.outputFileSize > 0);
        QCOMPARE(done.outputFileSize, QFileInfo(output).size());
        const QJsonObject probe = probeMedia(systemFFprobe, output);
        // Indexing into JSON that lacks these entries gives an undefined value and then an empty
        // string, so an output without streams fails the comparison instead of crashing.
        QCOMPARE(probe["streams"][0]["codec_name"].toString(), QStringLiteral("mp3"));
        QCOMPARE(nameWhileRunning, QStringLiteral("clip.mp4"));
        // The name belongs to the running job and has to be gone once the batch is over.
        QCOMPARE(engine.currentFileName(), std::nullopt);
        QVERIFY(engine.isFinished());
        // With a single job the totals of the batch must equal that job's own sizes, input and
        // output counted separately.
        QCOMPARE(engine.totalInputBytesCompleted(), job.file.fileSize);
        QCOMPARE(engine.totalOutputBytesCompleted(), *done.outputFileSize);
        QCOMPARE(temporaryFilesBelow(m_dir.path()), QStringList());
        QCOMPARE(digestOf(job.file.url), sourceDigest);
    }

    // With overwriting chosen.
    void existingOutputReplacedOnlyAfterSuccess_data()
    {
        QTest::addColumn<bool>("corruptSource");
        QTest::addColumn<ConversionJob::Status>("status");
        QTest::newRow("success replaces") << false << ConversionJob::Status::done();
        QTest::newRow("failure keeps")
            << true << ConversionJob::Status::failed("unsupported or corrupted file");
    }
    // Both rows start with an older file at the output's name and permission to replace it. What
    // differs is whether ffmpeg can read the source, so the fate of the older file depends on the
    // result alone.
    void existingOutputReplacedOnlyAfterSuccess()
    {
        QFETCH(bool, corruptSource);
        QFETCH(ConversionJob::Status, status);
        if (!hasSystemFFmpeg())
            QSKIP("the distribution's ffmpeg is not installed");
        const QString output = path(QStringLiteral("out/clip.mp3"));
        writeFile(output, "the user's older file");
        // The job is made before the source is damaged. Its metadata still describes a good clip,
        // so the stream check passes and the failure comes from ffmpeg itself.
        ConversionJob job = realJob(output);
        job.mayReplaceExisting = true;
        if (corruptSource)
            writeFile(job.file.url, "not a movie at all");
        // Taken after the damage, because the test asks whether the run changed the source and not
        // whether the test did.
        const QByteArray sourceDigest = digestOf(job.file.url);

        ConversionEngine engine;
        QCoro::waitFor(engine.executeJobs({job}, audioSettings(), m_system));

        QCOMPARE(engine.jobs().first().status, status);
        // One comparison for both rows: the older text must still be there when the source was
        // corrupt and must be gone when it was not.
        QCOMPARE(contentsOf(output) == "the user's older file", corruptSource);
        QCOMPARE(digestOf(job.file.url), sourceDigest);
        QCOMPARE(temporaryFilesBelow(m_dir.path()), QStringList());
    }

    // The metadata says audio only while the mode asks for video. The script would succeed if it
    // were started, so the failed status can only come from the check made before the run.
    void streamMismatchNeverStartsFFmpeg()
    {
        const QString source = path(QStringLiteral("in/song.m4a"));
        writeFile(source, "audio");
        ConversionSettings settings;
        settings.mode = ConversionMode::videoToVideo;
        ConversionEngine engine;
        QCoro::waitFor(
            engine.executeJobs({conversionJob(source, path(QStringLiteral("out/song.mp4")),
                                              probedStreams(false, true))},
                               settings, fake(succeeds)));

        QCOMPARE(engine.jobs().first().status,
                 ConversionJob::Status::failed("no video track found"));
        QCOMPARE(started(), QStringList());
        // The refusal comes before the output folder is made, so a rejected job leaves no empty
        // folder behind.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("out"))));
    }

    void unusableSourceNeverStartsFFmpeg_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << true << "file is empty";
        QTest::newRow("gone since it was added")
            << QByteArray("x") << false << "file could not be read";
    }
    // The jobs carry no metadata, so the stream check has nothing to object to and the source file
    // itself must be found unusable. The script would succeed, which makes the status depend on
    // that check.
    void unusableSourceNeverStartsFFmpeg()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(QString, reason);
        const QString source = path(QStringLiteral("in/song.wav"));
        writeFile(source, content);
        // The file is written first and then removed, as if it had vanished between being added
        // and being converted.
        if (!exists)
            QVERIFY(QFile::remove(source));
        ConversionEngine engine;
        QCoro::waitFor(engine.executeJobs(
            {conversionJob(source, path(QStringLiteral("out/song.mp3")), std::nullopt)},
            audioSettings(), fake(succeeds)));

        QCOMPARE(engine.jobs().first().status, ConversionJob::Status::failed(reason));
        QCOMPARE(started(), QStringList());
    }

    // A second run is expected only if the first one used a hardware encoder, which takes both
    // permission and an encoder on offer. The other two rows start with the software line and must
    // stop after one run.
    void hardwareFailureRetriedInSoftware_data()
    {
        QTest::addColumn<bool>("hardwareAllowed");
        QTest::addColumn<bool>("hardwareEncoderOffered");
        QTest::addColumn<bool>("softwareFailsToo");
        QTest::addColumn<int>("runs");
        QTest::addColumn<ConversionJob::Status>("status");

        const auto failed = ConversionJob::Status::failed("Error while opening encoder");
        QTest::newRow("software run succeeds")
            << true << true << false << 2 << ConversionJob::Status::done();
        QTest::newRow("software run fails too") << true << true << true << 2 << failed;
        QTest::newRow("hardware not allowed") << false << true << true << 1 << failed;
        // The same command line again would only fail again.
        QTest::newRow("no hardware encoder on the line") << true << false << true << 1 << failed;
    }
    void hardwareFailureRetriedInSoftware()
    {
        QFETCH(bool, hardwareAllowed);
        QFETCH(bool, hardwareEncoderOffered);
        QFETCH(bool, softwareFailsToo);
        QFETCH(int, runs);
        QFETCH(ConversionJob::Status, status);

        // Text in the layout of ffmpeg's encoder list, read by the same parser as the real list.
        // Leaving out the second line is how a row takes the hardware encoder away.
        const QString encoderList =
            QStringLiteral(" V....D libx264              libx264 H.264 (codec h264)\n") +
            (hardwareEncoderOffered
                 ? QStringLiteral(" V....D h264_videotoolbox    VideoToolbox H.264 Encoder\n")
                 : QString());
        // Reports half of the 10 seconds before failing, so the retry has some progress to reset.
        // The pause gives the report time to arrive before the process ends.
        const QString failWith = QStringLiteral("printf 'out_time_us=5000000\\n'\nsleep 0.1\n"
                                                "echo 'Error while opening encoder' >&2\nexit 1\n");
        // The script looks at its own arguments: a line naming the hardware encoder fails inside
        // the case, and another line goes on to the second part. That part succeeds or fails
        // depending on the row, so one script serves both runs.
        const FFmpegInstallation installation =
            fake(QStringLiteral("case \"$*\" in *h264_videotoolbox*) %1;; esac\n%2")
                     .arg(failWith, softwareFailsToo ? failWith : succeeds),
                 EncoderCapabilities::parse(encoderList));
        const QString source = path(QStringLiteral("in/clip.mov"));
        writeFile(source, "movie");
        ConversionSettings settings;
        settings.videoFormat = VideoFormat::mp4H264;
        settings.useHardwareAcceleration = hardwareAllowed;

        ConversionEngine engine;
        const QList<double> steps = progressSteps(engine, [&] {
            QCoro::waitFor(
                engine.executeJobs({conversionJob(source, path(QStringLiteral("out/clip.mp4")),
                                                  probedStreams(true, true))},
                                   settings, installation));
        });

        QCOMPARE(engine.jobs().first().status, status);
        // Each run adds one line, so the number of lines is the number of runs and their order is
        // the order of the attempts.
        const QStringList arguments = linesOf(path(QStringLiteral("arguments")));
        QCOMPARE(arguments.size(), runs);
        QCOMPARE(arguments.first().contains(QStringLiteral("h264_videotoolbox")),
                 hardwareAllowed && hardwareEncoderOffered);
        // Only rows with a retry can be asked about the second line. The first run shows 0 and
        // then 0.5, and the retry starts again from 0; what follows depends on whether it
        // succeeds.
        if (runs == 2) {
            QVERIFY(arguments.last().contains(QStringLiteral("libx264")));
            // Back to 0 once for the second run.
            QCOMPARE(steps.mid(0, 3), (QList<double>{0, 0.5, 0}));
        }
        QCOMPARE(temporaryFilesBelow(m_dir.path()), QStringList());
    }

    // A confirmed GPU encoder that fails anyway: one more run, with the software line.
    void gpuFailureRetriedOnceInSoftware_data()
    {
        QTest::addColumn<GpuEncoder>("gpu");
        QTest::addColumn<VideoFormat>("format");
        QTest::addColumn<bool>("softwareFailsToo");
        QTest::newRow("vaapi, software succeeds")
            << GpuEncoder{GpuCodec::h264, GpuApi::vaapi, QStringLiteral("/dev/dri/renderD128")}
            << VideoFormat::mp4H264 << false;
        QTest::newRow("nvenc, software fails too")
            << GpuEncoder{GpuCodec::hevc, GpuApi::nvenc, {}} << VideoFormat::mkvHEVC << true;
    }
    // Beyond counting the runs, this compares both complete command lines with what
    // ffmpegCommandLine gives for the same input, so a retry that changed more than the use of
    // hardware would be noticed.
    void gpuFailureRetriedOnceInSoftware()
    {
        QFETCH(GpuEncoder, gpu);
        QFETCH(VideoFormat, format);
        QFETCH(bool, softwareFailsToo);
        // The text supplies the two software encoders and the GPU encoder is put in by hand, so no
        // graphics device is needed. Both software encoders are listed because the rows use H.264
        // and HEVC.
        EncoderCapabilities capabilities =
            EncoderCapabilities::parse(QStringLiteral(" V....D libx264 a\n V....D libx265 a\n"));
        capabilities.gpuEncoders = {gpu};
        const QString failWith = QStringLiteral("echo 'Device creation failed: -22.' >&2\nexit 1");
        // Matches the endings of the GPU encoder names, so the run fails for either interface,
        // while the software line passes on to the second part of the script.
        const FFmpegInstallation installation =
            fake(QStringLiteral("case \"$*\" in *_vaapi*|*_nvenc*) %1;; esac\n%2")
                     .arg(failWith, softwareFailsToo ? failWith : succeeds),
                 capabilities);
        const QString source = path(QStringLiteral("in/clip.mov"));
        writeFile(source, "movie");
        const QString output = path(QStringLiteral("out/clip.") + containerExtension(format));
        ConversionSettings settings;
        settings.videoFormat = format;
        settings.useHardwareAcceleration = true;
        const MediaMetadata metadata = probedStreams(true, true);

        ConversionEngine engine;
        QCoro::waitFor(
            engine.executeJobs({conversionJob(source, output, metadata)}, settings, installation));

        // Both runs write the same hidden file, whose name is random, reached through the
        // descriptor of its folder.
        const QStringList runs = linesOf(path(QStringLiteral("arguments")));
        QCOMPARE(runs.size(), 2);
        // The output is the last argument. Cutting at the last space works because the hidden
        // file's path has no space in it; the pattern below confirms that the piece is such a
        // path.
        const QString temporary = runs.first().section(u' ', -1);
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^/proc/self/fd/\d+/\.pelko-tmp-)"))
                     .match(temporary)
                     .hasMatch(),
                 qPrintable(temporary));
        // The software line is expected to come from the same settings with just this flag turned
        // off.
        ConversionSettings software = settings;
        software.useHardwareAcceleration = false;
        const QStringList gpuLine =
            ffmpegCommandLine(settings, source, metadata, capabilities, temporary);
        const QStringList softwareLine =
            ffmpegCommandLine(software, source, metadata, capabilities, temporary);
        // Makes sure the two expected lines really differ in the encoder. Otherwise the comparison
        // of the runs could pass with a GPU encoder in neither of them or in both.
        QVERIFY(gpuLine.contains(gpu.name()));
        QVERIFY(!softwareLine.join(u' ').contains(gpu.name()));
        QCOMPARE(runs, (QStringList{gpuLine.join(u' '), softwareLine.join(u' ')}));
        // When both runs fail with the same text, that text becomes the reason, without the full
        // stop being lost.
        QCOMPARE(engine.jobs().first().status,
                 softwareFailsToo
                     ? ConversionJob::Status::failed(QStringLiteral("Device creation failed: -22."))
                     : ConversionJob::Status::done());
        QCOMPARE(temporaryFilesBelow(m_dir.path()), QStringList());
    }

    void exitZeroWithoutOutputFails_data()
    {
        QTest::addColumn<QString>("standardError");
        QTest::addColumn<QString>("reason");
        QTest::newRow("last line of the error text")
            << "[mp3 @ 0x1] Header missing\nOutput file is empty, nothing was encoded\n"
            << "Output file is empty, nothing was encoded";
        QTest::newRow("no error text") << ""
                                       << "conversion failed";
    }
    // The script leaves "$out" unwritten and still exits with 0, so the exit code alone must not
    // count as success. The reason is the last line of the error text, or the general one when
    // there is no text.
    void exitZeroWithoutOutputFails()
    {
        QFETCH(QString, standardError);
        QFETCH(QString, reason);
        const QString source = path(QStringLiteral("in/a.wav"));
        writeFile(source, "wave");
        const QString output = path(QStringLiteral("out/a.mp3"));
        ConversionEngine engine;
        QCoro::waitFor(
            engine.executeJobs({conversionJob(source, output)}, audioSettings(),
                               fake(QStringLiteral("printf '%1' >&2\nexit 0").arg(standardError))));

        QCOMPARE(engine.jobs().first().status, ConversionJob::Status::failed(reason));
        QVERIFY(!QFileInfo::exists(output));
    }

    // The rows cover two ways of recognising a failed write: by its cause, such as a full disk or
    // a quota, and by the step that failed, such as the trailer or closing the file. An ordinary
    // warning must give no value, or good conversions would be thrown away.
    void writeFailureInErrorText_data()
    {
        QTest::addColumn<QString>("standardError");
        QTest::addColumn<std::optional<QString>>("failure");
        // Both lines report the full disk, and the first one is expected back, unshortened and
        // with its prefix.
        QTest::newRow("full disk")
            << "[aost#0:0/libmp3lame @ 0x1] Error submitting a packet to the muxer: No space "
               "left on device\n[out#0/mp3 @ 0x2] Error writing trailer: No space left on device\n"
            << std::optional<QString>("[aost#0:0/libmp3lame @ 0x1] Error submitting a packet to "
                                      "the muxer: No space left on device");
        QTest::newRow("input/output error")
            << "av_interleaved_write_frame(): Input/output error\n"
            << std::optional<QString>("av_interleaved_write_frame(): Input/output error");
        // The spaces around the message are expected to be trimmed off.
        QTest::newRow("quota") << "  Error muxing a packet: Disk quota exceeded  \n"
                               << std::optional<QString>(
                                      "Error muxing a packet: Disk quota exceeded");
        QTest::newRow("size limit")
            << "[mp4 @ 0x1] write failed: File too large"
            << std::optional<QString>("[mp4 @ 0x1] write failed: File too large");
        // The cause is not one of the storage errors above, but an unwritten trailer leaves the
        // file incomplete whatever the cause.
        QTest::newRow("unfinished trailer, other cause")
            << "Error writing trailer of out.mkv: Operation not permitted\n"
            << std::optional<QString>("Error writing trailer of out.mkv: Operation not permitted");
        QTest::newRow("unfinished close")
            << "Error closing file out.mp3: Bad file descriptor"
            << std::optional<QString>("Error closing file out.mp3: Bad file descriptor");
        QTest::newRow("warning only")
            << "[mp3 @ 0x1] Estimating duration from bitrate, this may be inaccurate\n"
            << std::optional<QString>();
        QTest::newRow("nothing") << "" << std::optional<QString>();
    }
    void writeFailureInErrorText()
    {
        QFETCH(QString, standardError);
        QFETCH(std::optional<QString>, failure);
        QCOMPARE(JobPipeline::reportedWriteFailure(standardError), failure);
    }

    // How the run ended decides before its error text does.
    void runFailure_data()
    {
        using End = FFmpegRunResult::End;
        QTest::addColumn<FFmpegRunResult>("result");
        QTest::addColumn<QString>("reason");
        // The same words from a program that did run mean an unreadable input, as the last row
        // shows. Here they are about ffmpeg itself, so the way the run ended has to be looked at
        // first.
        QTest::newRow("not started")
            << FFmpegRunResult{-1, "execve: No such file or directory", End::notStarted}
            << FailureReason::ffmpegCouldNotStart;
        QTest::newRow("killed") << FFmpegRunResult{9, "[mp3 @ 0x1] Invalid data found",
                                                   End::crashed}
                                << FailureReason::ffmpegStoppedUnexpectedly;
        // ffmpeg exits with 255 after being told to stop, so that code with blank error text
        // counts as a stop. The next row has the same code with a message, and there the message
        // is the reason.
        QTest::newRow("its own exit after a signal")
            << FFmpegRunResult{255, "\n", End::exited} << FailureReason::ffmpegStoppedUnexpectedly;
        QTest::newRow("255 with a message")
            << FFmpegRunResult{255, "Unknown encoder 'x'\n", End::exited} << "Unknown encoder 'x'";
        QTest::newRow("failed quietly")
            << FFmpegRunResult{1, "", End::exited} << FailureReason::conversionFailed;
        QTest::newRow("missing input")
            << FFmpegRunResult{1, "in.wav: No such file or directory", End::exited}
            << "file could not be read";
    }
    void runFailure()
    {
        QFETCH(FFmpegRunResult, result);
        QFETCH(QString, reason);
        QCOMPARE(JobPipeline::runFailure(result), reason);
    }

    // An empty optional means the job may go ahead. A track counts as absent only if a probe has
    // actually looked for it, so the last two rows pass although no track is known.
    void streamCheckFailure_data()
    {
        QTest::addColumn<ConversionMode>("mode");
        QTest::addColumn<std::optional<MediaMetadata>>("metadata");
        QTest::addColumn<std::optional<QString>>("failure");

        MediaMetadata audioOnly;
        audioOnly.didProbeStreams = true;
        audioOnly.hasAudio = true;
        MediaMetadata videoOnly;
        videoOnly.didProbeStreams = true;
        videoOnly.hasVideo = true;
        // Both track flags are unset, just as for a file without tracks. didProbeStreams is what
        // tells the two apart.
        MediaMetadata notProbed;

        QTest::newRow("audio file to video")
            << ConversionMode::videoToVideo << std::optional(audioOnly)
            << std::optional<QString>("no video track found");
        QTest::newRow("silent video to audio")
            << ConversionMode::videoToAudio << std::optional(videoOnly)
            << std::optional<QString>("no audio track found");
        QTest::newRow("video with audio to audio")
            << ConversionMode::videoToAudio << std::optional(audioOnly) << std::optional<QString>();
        // The metadata has no audio track, yet this mode passes: the check applies to jobs that
        // start from a video.
        QTest::newRow("audio mode is not checked")
            << ConversionMode::audioToAudio << std::optional(videoOnly) << std::optional<QString>();
        QTest::newRow("streams not probed")
            << ConversionMode::videoToVideo << std::optional(notProbed) << std::optional<QString>();
        QTest::newRow("never probed") << ConversionMode::videoToAudio
                                      << std::optional<MediaMetadata>() << std::optional<QString>();
    }
    void streamCheckFailure()
    {
        QFETCH(ConversionMode, mode);
        QFETCH(std::optional<MediaMetadata>, metadata);
        QFETCH(std::optional<QString>, failure);
        QCOMPARE(JobPipeline::streamCheckFailure(mode, metadata), failure);
    }

    // A cut-off output never replaces what is there, even when ffmpeg exits with 0.
    void writeFailureWithExitZeroFails()
    {
        const QString source = path(QStringLiteral("in/a.wav"));
        writeFile(source, "wave");
        const QString output = path(QStringLiteral("out/a.mp3"));
        writeFile(output, "previous");
        // Contains no single quote, since it is put between single quotes in the script.
        const QString failure =
            QStringLiteral("[out#0/mp3 @ 0x1] Error writing trailer: No space left on device");
        ConversionEngine engine;
        QCoro::waitFor(engine.executeJobs(
            {conversionJob(source, output)}, audioSettings(),
            fake(QStringLiteral("printf 'cut short' > \"$out\"\necho '%1' >&2\nexit 0")
                     .arg(failure))));

        // The expected reason is worked out from the same text, so the test does not repeat the
        // wording of the simplified message.
        QCOMPARE(engine.jobs().first().status,
                 ConversionJob::Status::failed(simplifiedErrorReason(failure)));
        QCOMPARE(contentsOf(output), "previous");
        QCOMPARE(temporaryFilesBelow(m_dir.path()), QStringList());
    }

    // With a duration of 10 seconds the reports are 0.001, 0.004, 0.01 and 0.05. The first two are
    // too close to 0 to be shown, so the values that may appear are 0, 0.01, 0.05 and 1.
    void progressSkipsSmallSteps()
    {
        const QString source = path(QStringLiteral("in/a.wav"));
        writeFile(source, "wave");
        // The pauses make the reports arrive one by one. Read together, the small ones could be
        // passed over for a later value and the test would not show that they are skipped.
        const FFmpegInstallation installation =
            fake(QStringLiteral("printf 'out_time_us=10000\\nspeed=0.5x\\n'\nsleep 0.1\n"
                                "printf 'out_time_us=40000\\n'\nsleep 0.1\n"
                                "printf 'out_time_us=100000\\n'\nsleep 0.1\n") +
                 succeeds);
        ConversionEngine engine;
        std::optional<QString> speed;
        // Stores the label at each change, so what remains is the one shown last.
        connect(&engine, &ConversionEngine::jobChanged, this,
                [&](qsizetype index) { speed = engine.jobs()[index].speedLabel; });
        const QList<double> steps = progressSteps(engine, [&] {
            QCoro::waitFor(engine.executeJobs(
                {conversionJob(source, path(QStringLiteral("a.mp3")), probedStreams(false, true))},
                audioSettings(), installation));
        });

        QCOMPARE(engine.jobs().first().status, ConversionJob::Status::done());
        QCOMPARE(steps.first(), 0.0);
        QCOMPARE(steps.last(), 1.0);
        // Checks that no other value appears, without insisting on both middle ones, as reports
        // may still arrive together on a slow machine.
        for (double step : steps) {
            // 0 and 1 are compared directly: qFuzzyCompare works with relative differences and is
            // of no use when one value is 0. The two values in between come from a division and
            // need the tolerance.
            const bool reported =
                step == 0 || qFuzzyCompare(step, 0.01) || qFuzzyCompare(step, 0.05) || step == 1.0;
            QVERIFY2(reported, qPrintable(QString::number(step)));
        }
        // The script first says 0.5x and later 3x. The later one must have replaced it and must
        // still be there when the job is done.
        QCOMPARE(speed, QStringLiteral("3x"));
    }

    void resultNeverReplacesASource_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("own source") << "in/a.wav";
        // The text differs from the source's path although the file is the same, so comparing the
        // two strings would not be enough.
        QTest::newRow("own source through dot segments") << "in/../in/a.wav";
        QTest::newRow("another job's source") << "in/b.wav";
    }
    void resultNeverReplacesASource()
    {
        QFETCH(QString, output);
        const QString first = path(QStringLiteral("in/a.wav"));
        const QString second = path(QStringLiteral("in/b.wav"));
        writeFile(first, "first source");
        writeFile(second, "second source");

        ConversionEngine engine;
        // The second job has an output of its own and must finish, which shows that the refusal
        // ends one job and not the batch. In the last row its source is the file the first job
        // aims at.
        QCoro::waitFor(
            engine.executeJobs({conversionJob(first, path(output)),
                                conversionJob(second, path(QStringLiteral("out/b.mp3")))},
                               audioSettings(), fake(succeeds)));

        QCOMPARE(engine.jobs()[0].status,
                 ConversionJob::Status::failed("could not save output file"));
        QCOMPARE(engine.jobs()[1].status, ConversionJob::Status::done());
        QCOMPARE(contentsOf(first), "first source");
        QCOMPARE(contentsOf(second), "second source");
        QCOMPARE(temporaryFilesBelow(m_dir.path()), QStringList());
    }

    // What appears at the output's name while the job runs stays, unless the user chose to
    // overwrite: the result then takes the next free name of the naming rule, which is no
    // other job's output. A trailing slash makes a folder.
    void nameTakenWhileRunning_data()
    {
        QTest::addColumn<QStringList>("appearing");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QString>("placed");
        QTest::newRow("file, kept") << QStringList{"out/a.mp3"} << false << "out/a (2).mp3";
        QTest::newRow("file, overwriting") << QStringList{"out/a.mp3"} << true << "out/a.mp3";
        // Traced through: "a.mp3" and "a (2).mp3" appear during the run, "a (3).mp3" is the output
        // of the second job even though it is not on disk yet, so the first job ends up at "a
        // (4).mp3".
        QTest::newRow("next names taken too, one by another job")
            << QStringList{"out/a.mp3", "out/a (2).mp3"} << false << "out/a (4).mp3";
        // A file cannot take the place of a folder, so permission to overwrite does not help here
        // and the next free name is used.
        QTest::newRow("folder, overwriting")
            << QStringList{"out/a.mp3/"} << true << "out/a (2).mp3";
    }
    void nameTakenWhileRunning()
    {
        QFETCH(QStringList, appearing);
        QFETCH(bool, overwrite);
        QFETCH(QString, placed);
        // Shell commands put before the successful body, so the names are taken while the job is
        // already running and after its output name was chosen.
        QString makesThem;
        for (const QString &entry : appearing) {
            // Both jobs run this script. The test for existence keeps the second run from writing
            // "appeared" over the result that the first job has just placed there.
            makesThem +=
                entry.endsWith(u'/')
                    ? QStringLiteral("mkdir -p '%1'\n").arg(path(entry))
                    : QStringLiteral("[ -e '%1' ] || printf appeared > '%1'\n").arg(path(entry));
        }
        QList<ConversionJob> batch;
        for (const char *name : {"a", "b"}) {
            const QString source = path(QStringLiteral("in/%1.wav").arg(name));
            writeFile(source, "wave");
            batch.append(conversionJob(source, path(QStringLiteral("out/a.mp3"))));
            batch.last().mayReplaceExisting = overwrite;
        }
        // Reserves a name in the middle of the numbering for the second job, which must also get
        // exactly this name in the end.
        batch[1].outputURL = path(QStringLiteral("out/a (3).mp3"));
        // One job at a time, so that the first result is in place before the second job starts and
        // the outcome does not depend on how the two scripts overlap.
        ConversionSettings oneAtATime = audioSettings();
        oneAtATime.maxConcurrentJobs = 1;

        ConversionEngine engine;
        QCoro::waitFor(engine.executeJobs(batch, oneAtATime, fake(makesThem + succeeds)));

        QCOMPARE(engine.jobs()[0].status, ConversionJob::Status::done());
        QCOMPARE(engine.jobs()[0].outputURL, path(placed));
        // sizeof counts the closing zero, so 10 - 1 gives the 9 bytes that the script wrote.
        QCOMPARE(engine.jobs()[0].outputFileSize, qint64(sizeof("converted") - 1));
        QCOMPARE(contentsOf(path(placed)), "converted");
        for (const QString &entry : appearing) {
            // Whatever appeared must still be there as it was, except for a file the result was
            // allowed to replace, which the comparison with `placed` leaves out.
            if (entry.endsWith(u'/'))
                QVERIFY(QFileInfo(path(entry)).isDir());
            else if (entry != placed)
                QCOMPARE(contentsOf(path(entry)), "appeared");
        }
        QCOMPARE(engine.jobs()[1].status, ConversionJob::Status::done());
        QCOMPARE(engine.jobs()[1].outputURL, path(QStringLiteral("out/a (3).mp3")));
        QCOMPARE(temporaryFilesBelow(m_dir.path()), QStringList());
    }

    // With the file's metadata kept, the output has its source's date, also where it took
    // another name or replaced a file; without, the date it was made.
    void outputKeepsTheSourceDate_data()
    {
        QTest::addColumn<bool>("keepMetadata");
        QTest::addColumn<QString>("existing"); // empty: none
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QString>("placed");
        QTest::newRow("kept") << true << QString() << false << "out/a.mp3";
        QTest::newRow("kept, beside a file of that name")
            << true << "out/a.mp3" << false << "out/a (2).mp3";
        QTest::newRow("kept, replacing") << true << "out/a.mp3" << true << "out/a.mp3";
        QTest::newRow("metadata dropped") << false << QString() << false << "out/a.mp3";
    }
    void outputKeepsTheSourceDate()
    {
        QFETCH(bool, keepMetadata);
        QFETCH(QString, existing);
        QFETCH(bool, overwrite);
        QFETCH(QString, placed);
        const QString source = path(QStringLiteral("in/a.wav"));
        writeFile(source, "wave");
        // A date long past cannot be mistaken for the time of the run, and the 789 milliseconds
        // show whether parts of a second are carried over.
        const QDateTime sourceDate(QDate(2001, 2, 3), QTime(4, 5, 6, 789), Qt::UTC);
        // setFileTime works on an open file only. The file is closed before the job starts, and
        // nothing is written to it afterwards that would change the date again.
        QFile sourceFile(source);
        QVERIFY(sourceFile.open(QIODevice::ReadWrite));
        QVERIFY(sourceFile.setFileTime(sourceDate, QFileDevice::FileModificationTime));
        sourceFile.close();
        QString makesIt;
        if (!existing.isEmpty()) {
            writeFile(path(existing), "there before");
            // Made while the job runs, so that naming found the name free.
            QFile::rename(path(existing), path(existing) + ".aside");
            // The script moves the file back during the run. Moving it keeps the content written
            // above, which the last check compares.
            makesIt = QStringLiteral("mv '%1.aside' '%1'\n").arg(path(existing));
        }
        ConversionJob job = conversionJob(source, path(QStringLiteral("out/a.mp3")));
        job.mayReplaceExisting = overwrite;
        ConversionSettings settings = audioSettings();
        settings.keepMetadata = keepMetadata;
        // Taken just before the run as the lower limit for an output that gets no date from its
        // source.
        const QDateTime started = QDateTime::currentDateTimeUtc();

        ConversionEngine engine;
        QCoro::waitFor(engine.executeJobs({job}, settings, fake(makesIt + succeeds)));

        QCOMPARE(engine.jobs().first().status, ConversionJob::Status::done());
        QCOMPARE(engine.jobs().first().outputURL, path(placed));
        const QDateTime date = QFileInfo(path(placed)).fileTime(QFileDevice::FileModificationTime);
        // The kept date must match to the millisecond. A dropped one must be recent, with two
        // seconds of allowance because file times may be coarser than the clock or slightly behind
        // it.
        if (keepMetadata)
            QCOMPARE(date.toUTC(), sourceDate);
        else
            QVERIFY2(date >= started.addSecs(-2), qPrintable(date.toString(Qt::ISODateWithMs)));
        if (!existing.isEmpty() && placed != existing)
            QCOMPARE(contentsOf(path(existing)), "there before");
    }

    // The measuring run goes first, takes the first half of an audio job's progress, and
    // its figures reach the conversion.
    void loudnessIsMeasuredFirst()
    {
        const QString source = path(QStringLiteral("in/a.wav"));
        writeFile(source, "wave");
        // Answers only a command line ending in "-f null -", which is the measuring run, and exits
        // there. The figures go to standard error as a JSON block after a line with the filter's
        // name. A conversion matches nothing here and goes on to the second part of the script.
        const QString measures =
            QStringLiteral("case \"$*\" in *' -f null -') printf 'out_time_us=5000000\\n'; "
                           "sleep 0.1; printf '[Parsed_loudnorm_0 @ 0x5581] \\n{\\n"
                           "\"input_i\" : \"-27.47\",\n\"input_tp\" : \"-4.47\",\n"
                           "\"input_lra\" : \"2.40\",\n\"input_thresh\" : \"-37.78\",\n"
                           "\"target_offset\" : \"0.50\"\n}\\n' >&2; exit 0;; esac\n");
        // A pause after each report, so that no two arrive in one read even on a busy machine.
        const QString converts = QStringLiteral("printf 'out_time_us=500000\\n'; sleep 0.3\n"
                                                "printf converted > \"$out\"\n"
                                                "printf 'progress=end\\n'\n");
        ConversionSettings settings = audioSettings();
        settings.loudness = LoudnessTarget::streaming;
        ConversionEngine engine;
        const QList<double> steps = progressSteps(engine, [&] {
            QCoro::waitFor(engine.executeJobs(
                {conversionJob(source, path(QStringLiteral("a.mp3")), probedStreams(false, true))},
                settings, fake(measures + converts)));
        });

        // The status is checked first, so a failed batch is reported as such and not as a strange
        // list of progress values.
        QCOMPARE(engine.jobs().first().status, ConversionJob::Status::done());
        // Half of the measuring run, then a twentieth of the conversion.
        QCOMPARE(steps, QList<double>({0.0, 0.25, 0.525, 1.0}));
        // The order of the lines matters here: the first must be the measuring run and the second
        // the conversion that uses its figures.
        const QStringList runs = linesOf(path(QStringLiteral("arguments")));
        QCOMPARE(runs.size(), 2);
        QVERIFY2(runs[0].contains("-filter_complex [0:a:0]loudnorm=I=-14:TP=-1:LRA=20:"
                                  "print_format=json[m0] -map [m0] -f null -"),
                 qPrintable(runs[0]));
        // The printed figures come back under other names: input_i -27.47 as measured_I, input_tp
        // -4.47 as measured_TP, and target_offset 0.50 as offset. The target values must be the
        // same as in the first run, since the figures were measured against them.
        QVERIFY2(runs[1].contains("-af loudnorm=I=-14:TP=-1:LRA=20:measured_I=-27.47:"
                                  "measured_TP=-4.47:measured_LRA=2.40:measured_thresh=-37.78:"
                                  "offset=0.50:linear=true"),
                 qPrintable(runs[1]));
    }

    void loudnessNotMeasured_data()
    {
        QTest::addColumn<QString>("measuring");
        QTest::addColumn<QString>("reason");
        // Exit code 0 is not enough for the measuring run: without figures there is nothing to
        // hand to the conversion.
        QTest::newRow("no figures printed") << "exit 0" << FailureReason::loudnessNotMeasured;
        QTest::newRow("measuring failed")
            << "echo \"Stream specifier ':a:0' in filtergraph description matches no streams.\" "
               ">&2; exit 1"
            << "Stream specifier ':a:0' in filtergraph description matches no streams.";
    }
    // The script would convert successfully if it got that far, so the failed status shows that
    // the job ends with the measuring run and does not go on without its figures.
    void loudnessNotMeasured()
    {
        QFETCH(QString, measuring);
        QFETCH(QString, reason);
        const QString source = path(QStringLiteral("in/a.wav"));
        writeFile(source, "wave");
        ConversionSettings settings = audioSettings();
        settings.loudness = LoudnessTarget::broadcast;
        const QString output = path(QStringLiteral("out/a.mp3"));
        ConversionEngine engine;
        QCoro::waitFor(engine.executeJobs(
            {conversionJob(source, output)}, settings,
            fake(QStringLiteral("case \"$*\" in *' -f null -') %1;; esac\n").arg(measuring) +
                 succeeds)));

        QCOMPARE(engine.jobs().first().status, ConversionJob::Status::failed(reason));
        // A single start means that neither a conversion nor a second attempt at measuring
        // followed.
        QCOMPARE(started().size(), 1);
        QVERIFY(!QFileInfo::exists(output));
        QCOMPARE(temporaryFilesBelow(m_dir.path()), QStringList());
    }

    // A finished row says what its container could not hold.
    void doneJobSaysWhatItLeftOut_data()
    {
        QTest::addColumn<VideoFormat>("format");
        QTest::addColumn<std::optional<QString>>("note");
        QTest::newRow("mp4") << VideoFormat::mp4H264
                             << std::optional<QString>("1 image subtitle left out");
        QTest::newRow("mkv") << VideoFormat::mkvH264 << std::optional<QString>();
    }
    void doneJobSaysWhatItLeftOut()
    {
        QFETCH(VideoFormat, format);
        QFETCH(std::optional<QString>, note);
        const QString source = path(QStringLiteral("in/a.mkv"));
        writeFile(source, "matroska");
        MediaMetadata metadata = probedStreams(true, true);
        // One stream of each kind, with a subtitle made of images. That one is the difference
        // between the rows: the mp4 job reports it as left out, the mkv job has nothing to report.
        metadata.streams = {{MediaStream::Kind::video, "h264", std::nullopt, {}},
                            {MediaStream::Kind::audio, "aac", 48000, {}},
                            {MediaStream::Kind::subtitle, "hdmv_pgs_subtitle", std::nullopt, {}}};
        ConversionSettings settings;
        settings.videoFormat = format;
        // With all tracks asked for, a stream that does not make it into the output is a loss
        // worth a note.
        settings.tracks = TrackSelection::all;
        settings.useHardwareAcceleration = false;
        ConversionEngine engine;
        QCoro::waitFor(engine.executeJobs(
            {conversionJob(source, path("out/a." + containerExtension(format)), metadata)},
            settings, fake(succeeds)));

        QCOMPARE(engine.jobs().first().status, ConversionJob::Status::done());
        QCOMPARE(engine.jobs().first().note, note);
    }

    // A batch starting in the same folder removes what a killed run left, never the file
    // a running job writes.
    void staleTemporaryFilesGoRunningOnesStay()
    {
        ConversionEngine engine;
        ConversionJob job;
        QCoro::Task<> run = startHangingJob(engine, job);
        // Waits until the script has written something, because the check further down reads
        // "partial" from that file.
        QTRY_COMPARE(temporaryFilesWrittenBelow(m_dir.path()), 1);
        const QString running = temporaryFilesBelow(m_dir.path()).first();
        // A second temporary name for the same output. The file written there belongs to no
        // running job, just like one left by a killed run.
        const QString stale = temporaryOutputPath(job.outputURL);
        writeFile(stale, "left by a killed run");

        // Two temporary files are present and exactly one may go.
        QCOMPARE(removeStaleTemporaryFiles({job}), 1);
        QVERIFY(!QFileInfo::exists(stale));
        QCOMPARE(contentsOf(running), "partial");

        // Without the cancel, waiting for the task would last until the sleep ends. The cancelled
        // job has to remove its own temporary file, which the last check confirms.
        engine.cancel();
        QCoro::waitFor(run);
        QCOMPARE(temporaryFilesBelow(m_dir.path()), QStringList());
    }

    // A stop ends the sweep before its next entry.
    void staleSweepEndsAtAStop()
    {
        ConversionJob job;
        job.outputURL = path(QStringLiteral("out/a.mp3"));
        const QString stale = temporaryOutputPath(job.outputURL);
        writeFile(stale, "left by a killed run");
        // Shared and atomic, so that another thread could set it while a sweep is going on. It is
        // already set here, which makes the sweep end before its first entry.
        const auto stop = std::make_shared<std::atomic<bool>>(true);
        QCOMPARE(removeStaleTemporaryFiles({job}, stop), 0);
        QVERIFY(QFileInfo::exists(stale));
        // The same call with the flag cleared removes the file, which shows that the flag, and not
        // the file, was the reason for the 0 before.
        stop->store(false);
        QCOMPARE(removeStaleTemporaryFiles({job}, stop), 1);
        QVERIFY(!QFileInfo::exists(stale));
    }

    // A program that has to end at once removes the file each running job writes, and no
    // other: not another program's, not one whose job has let it go.
    void liveTemporaryFilesRemovedAtOnce()
    {
        ConversionEngine engine;
        ConversionJob job;
        QCoro::Task<> run = startHangingJob(engine, job);
        QTRY_COMPARE(temporaryFilesWrittenBelow(m_dir.path()), 1);
        // Only a path is asked for here, and the test writes the file itself, so no
        // TemporaryOutput in this program owns it although its name follows the same pattern.
        const QString anotherProgramsFile = temporaryOutputPath(job.outputURL);
        writeFile(anotherProgramsFile, "another program writes here");
        QString letGo;
        {
            const TemporaryOutput output(path(QStringLiteral("out/b.mp3")));
            // The path is kept beyond the block, so that the check after it can ask for the file
            // once its owner has been destroyed.
            letGo = output.path();
            QVERIFY(QFileInfo::exists(letGo));
        }
        // What a job lets go of it removes itself.
        QVERIFY(!QFileInfo::exists(QFileInfo(letGo).path()));

        // The hanging job is still running at this point, so its file is the one that has to go.
        // The comparison names the single file left, which also proves that the other program's
        // file was spared.
        removeLiveTemporaryOutputs();
        QCOMPARE(temporaryFilesBelow(m_dir.path()), QStringList{anotherProgramsFile});

        // The job's file has already been removed from under it, and the cancelled run must still
        // come to an end.
        engine.cancel();
        QCoro::waitFor(run);
    }

    // A regular file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the user running the tests has.
    void outputFolderCannotBeCreated()
    {
        const QString source = path(QStringLiteral("in/a.wav"));
        writeFile(source, "wave");
        writeFile(path(QStringLiteral("blocker")), "a file where the folder should be");
        ConversionEngine engine;
        QCoro::waitFor(
            engine.executeJobs({conversionJob(source, path(QStringLiteral("blocker/out/a.mp3")))},
                               audioSettings(), fake(succeeds)));

        QCOMPARE(engine.jobs().first().status,
                 ConversionJob::Status::failed("could not create output folder"));
        // The folder is made before ffmpeg starts, so this failure must cost no run.
        QCOMPARE(started(), QStringList());
        QCOMPARE(engine.currentFileName(), std::nullopt);
    }
};

// The class is declared in a source file and uses Q_OBJECT, so the generated moc code has to be
// included after it; without that its slots and meta-object would be undefined.
PELKO_REGISTER_TEST(JobPipelineTest)
#include "tst_jobpipeline.moc"
