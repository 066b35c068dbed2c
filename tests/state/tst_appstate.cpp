/*
 * Drives a whole AppState through its public calls against fakes and checks what comes out: the
 * queue, the intake notice, the settings, the panels asked for and the batches run. Each test lays
 * files and often a fake ffmpeg script into a temporary folder, builds a state over the shared
 * fakes, then starts intakes or batches and runs the event loop until they end. Outcomes are read
 * from the state, from signal spies and from what the scripts leave on disk. Destination, mode and
 * installation have to be settled before the intake or launch that depends on them, so the order
 * of calls within a test matters.
 */
#include "FakeExecutable.h"
#include "FakeMediaFramework.h"
#include "HeldThreadPool.h"
#include "MemoryPreferenceStore.h"
#include "StateFixtures.h"
#include "TestRegistry.h"
#include "state/AppState.h"
#include "state/IntakeNotice.h"
#include "toolchain/MediaProbeService.h"

#include <QCoroSignal>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

using namespace pelko;
using namespace pelko::test;

// The fakes are members because each state gets raw pointers to them. A state is a local of its
// test, so it is gone before cleanup() empties the folder and before the next init() replaces the
// probe service.
class AppStateTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Outlives the states of one test, so a second state built on it sees what the first one
    // stored, as after a restart.
    MemoryPreferenceStore m_preferences;
    // Shared with the probe service, so a test can still change the fake's answers after init()
    // has built the service.
    std::shared_ptr<FakeMediaFramework> m_framework;
    std::unique_ptr<MediaProbeService> m_probe;
    // An answer set here holds for every later panel until it is changed or reset, not just for
    // the next one.
    FakePanels m_panels;
    FakeViewer m_viewer;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // Nothing is found unless a test puts an ffmpeg into the candidate folder.
    AppStateServices services()
    {
        // Every call writes the fake login shell again through candidateSearchPaths. The pointers
        // lead to this object's members, and the probe service must already exist, so this works
        // only after init().
        return AppStateServices{
            .preferences = &m_preferences,
            .probeService = m_probe.get(),
            .searchPaths = candidateSearchPaths(QDir(m_dir.path())),
            .panels = &m_panels,
            .fileViewer = &m_viewer,
            .appearance = nullptr,
            .downloadsFolder = path(QStringLiteral("Downloads")),
        };
    }

    std::unique_ptr<AppState> makeState()
    {
        // With the first search skipped, a test decides when FFmpeg is looked for: it puts its
        // scripts in place, then awaits refreshFFmpegInstallation(). Tests that never do so run
        // without an installation.
        return std::make_unique<AppState>(services(), /*skipInitialProbe=*/true);
    }

    // An ffmpeg that the search takes, which runs `conversion` with its output as $out.
    void writeFFmpeg(const QString &conversion) const
    {
        // The version and encoder queries exit inside the case, so `conversion` runs for real
        // conversions only and its side effects count those alone. A `for out` without a list
        // walks the script's arguments and leaves the last one, the output path, in $out: for `-i
        // a.mov b.mp4` it ends as b.mp4.
        writeFakeExecutable(
            path(QStringLiteral("bin/ffmpeg")),
            QStringLiteral("case \"$1\" in\n"
                           "  -version) echo 'ffmpeg version 6.1.1'; exit 0;;\n"
                           "  -hide_banner) echo ' V....D libx264 H.264'; exit 0;;\n"
                           "esac\n"
                           "for out; do :; done\n") +
                conversion);
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and before each data row, so no row sees the
    // preferences, requests or framework answers of the one before.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_preferences.values.clear();
        m_framework = std::make_shared<FakeMediaFramework>();
        m_framework->asset = {4.5, true, {{MediaAssetInfo::TrackType::video, 640, 360, 25}}};
        // A position and a picture let the probe produce a thumbnail for a video, which
        // modeSwitchAndRemoval counts.
        m_framework->framePositions = {1.0};
        m_framework->frame = Picture(QSize(24, 18));
        m_probe = std::make_unique<MediaProbeService>(m_framework);
        // Assigning a fresh value clears requests and answers but keeps the object's address,
        // which is what services() hands out.
        m_panels = FakePanels{};
        m_viewer = FakeViewer{};
    }
    void cleanup()
    {
        // The temporary folder lives as long as the test object, while rows reuse names such as
        // v.mp4 and out. Emptying it keeps an earlier row's outputs from being found by a later
        // scan; the folder itself is made again because removeRecursively() deletes it too.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void refreshMovesUnavailableChoices()
    {
        // The encoder list offers libx265 but no libx264, so the video format has to end at
        // mp4HEVC. The audio codec is expected to read aac although flac is the one audio encoder
        // listed.
        writeFakeFFmpeg(path(QStringLiteral("bin/ffmpeg")), QStringLiteral("ffmpeg version 6.0"),
                        QStringLiteral(" V....D libx265 HEVC\n A....D flac FLAC"));
        const auto state = makeState();
        // A state counts as searching from its construction until a search has ended, even when
        // the initial one was skipped.
        QVERIFY(state->ffmpeg().isSearching());
        QCoro::waitFor(state->refreshFFmpegInstallation());
        QVERIFY(!state->ffmpeg().isSearching());
        QVERIFY(state->ffmpeg().installation());
        QCOMPARE(state->userSettings().settings().videoFormat, VideoFormat::mp4HEVC);
        QCOMPARE(state->userSettings().settings().audioCodec, AudioCodec::aac);
    }

    void intake_data()
    {
        // `alreadyQueued` goes in under `mode` before `dropped` does, so a row can start from a
        // filled queue. An empty `notice` stands for no notice at all.
        QTest::addColumn<ConversionMode>("mode");
        QTest::addColumn<QStringList>("alreadyQueued");
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<ConversionMode>("modeAfter");
        QTest::addColumn<QStringList>("queue");
        QTest::addColumn<QString>("notice");
        QTest::newRow("audio drop switches an empty video queue")
            << ConversionMode::videoToVideo << QStringList() << QStringList{"a.mp3", "b.mp3"}
            << ConversionMode::audioToAudio << QStringList{"a.mp3", "b.mp3"}
            << "Switched to Audio \u2192 Audio for your dropped audio files.";
        QTest::newRow("video drop switches an empty audio queue")
            << ConversionMode::audioToAudio << QStringList() << QStringList{"v.mkv"}
            << ConversionMode::videoToVideo << QStringList{"v.mkv"}
            << "Switched to Video \u2192 Video for your dropped video files.";
        // The queued v.mp4 holds the mode in place, so s.wav is counted as skipped instead of
        // causing a switch. With n.txt unsupported, the notice has two parts, one file each,
        // joined by a bullet.
        QTest::newRow("no switch when the queue holds files")
            << ConversionMode::videoToAudio << QStringList{"v.mp4"} << QStringList{"s.wav", "n.txt"}
            << ConversionMode::videoToAudio << QStringList{"v.mp4"}
            << "1 audio file skipped (switch to Audio mode to convert) \u2022 1 unsupported item "
               "ignored";
        // s.flac fits the current mode, and one accepted file is enough to keep it: v.mkv is then
        // reported, not followed.
        QTest::newRow("no switch when something was accepted")
            << ConversionMode::audioToAudio << QStringList() << QStringList{"v.mkv", "s.flac"}
            << ConversionMode::audioToAudio << QStringList{"s.flac"}
            << "1 video file skipped (switch to Video mode to convert)";
        // v.mp4 repeats a queued file and w.mov repeats within the same drop. Three paths thus add
        // one file, and duplicates are dropped without a word.
        QTest::newRow("duplicates queue once")
            << ConversionMode::videoToVideo << QStringList{"v.mp4"}
            << QStringList{"v.mp4", "w.mov", "w.mov"} << ConversionMode::videoToVideo
            << QStringList{"v.mp4", "w.mov"} << "";
        // The same n.txt that is reported beside a skipped audio file gives no notice when it is
        // all that was dropped onto an empty queue.
        QTest::newRow("only unsupported onto an empty queue")
            << ConversionMode::videoToVideo << QStringList() << QStringList{"n.txt"}
            << ConversionMode::videoToVideo << QStringList() << "";
    }
    void intake()
    {
        QFETCH(ConversionMode, mode);
        QFETCH(QStringList, alreadyQueued);
        QFETCH(QStringList, dropped);
        QFETCH(ConversionMode, modeAfter);
        QFETCH(QStringList, queue);
        QFETCH(QString, notice);
        const auto state = makeState();
        ConversionSettings settings = state->userSettings().settings();
        settings.mode = mode;
        // The mode is set as a plain setting before anything is queued, so switchMode() and its
        // clearing of files play no part here.
        state->setSettings(settings);
        // Creates each file while building its path, so every name in a row exists on disk when
        // the intake looks at it. A name listed twice is simply written twice.
        const auto paths = [this](const QStringList &names) {
            QStringList list;
            for (const QString &name : names) {
                touch(path(name));
                list.append(path(name));
            }
            return list;
        };
        QCoro::waitFor(state->addFiles(paths(alreadyQueued)));
        // The notice checked below has to be that of this second intake; for rows with nothing
        // queued, the first call is an intake of no paths.
        QCoro::waitFor(state->addFiles(paths(dropped)));
        QCOMPARE(state->userSettings().settings().mode, modeAfter);
        QStringList queuedNames;
        for (const MediaFile &file : state->queue().files())
            queuedNames.append(file.relativePath);
        // Compares without sorting, so files given one by one must keep the order in which they
        // were dropped.
        QCOMPARE(queuedNames, queue);
        QCOMPARE(state->intakeNotice().value_or(QString()), notice);
        // Lets the probes end while the state and the files they read still exist.
        QCoro::waitFor(state->queue().waitForProbing());
    }

    // The window's pinned folder is the batch's destination: a dropped folder holding it,
    // with the last batch's outputs, gives only its sources, the rescan after a mode switch
    // too. A folder asked at Convert, or none, is not known while the files are taken in.
    void pinnedDestinationIsLeftOut_data()
    {
        QTest::addColumn<DestinationMode>("destination");
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<ConversionMode>("modeAfter");
        QTest::addColumn<QStringList>("queue");
        QTest::addColumn<QString>("notice");
        // Both trees pair a source with an output lying in tree/out, the folder that gets pinned.
        // The output has a media type the scan would accept, so only its place can keep it out of
        // the queue.
        const QStringList videos = {"tree/take.mov", "tree/out/tree/take.mp4"};
        const QStringList sounds = {"tree/tone.wav", "tree/out/tree/tone.mp3"};
        QTest::newRow("pinned folder")
            << DestinationMode::customFolder << videos << ConversionMode::videoToVideo
            << QStringList{"tree/take.mov"}
            << "Output folder \u201Cout\u201D skipped (converted files go there)";
        // The tree has no video, so the intake turns to audio and has to leave out tone.mp3 then
        // as well. The notice of the switch is shown in place of the one about the skipped folder.
        QTest::newRow("pinned folder, mode switched")
            << DestinationMode::customFolder << sounds << ConversionMode::audioToAudio
            << QStringList{"tree/tone.wav"}
            << "Switched to Audio \u2192 Audio for your dropped audio files.";
        // The folder is pinned in this row too, but the mode does not use it, so the file in
        // tree/out is taken like any other.
        QTest::newRow("asked at Convert")
            << DestinationMode::askEveryTime << videos << ConversionMode::videoToVideo
            << QStringList{"tree/out/tree/take.mp4", "tree/take.mov"} << "";
        QTest::newRow("beside the sources")
            << DestinationMode::sameAsSource << videos << ConversionMode::videoToVideo
            << QStringList{"tree/out/tree/take.mp4", "tree/take.mov"} << "";
    }
    void pinnedDestinationIsLeftOut()
    {
        QFETCH(DestinationMode, destination);
        QFETCH(QStringList, tree);
        QFETCH(ConversionMode, modeAfter);
        QFETCH(QStringList, queue);
        QFETCH(QString, notice);
        for (const QString &file : tree)
            touch(path(file));
        const auto state = makeState();
        // Both calls come before the intake, which decides by the destination in force at that
        // time what to leave out.
        state->setCustomDestinationURL(path(QStringLiteral("tree/out")));
        state->setDestinationMode(destination);
        QCoro::waitFor(state->addFiles({path(QStringLiteral("tree"))}));
        QCOMPARE(state->userSettings().settings().mode, modeAfter);
        QStringList queued;
        for (const MediaFile &file : state->queue().files())
            queued.append(file.relativePath);
        // A folder is listed in the file system's order, so the names are sorted to match the
        // rows, where tree/out/tree/take.mp4 comes before tree/take.mov.
        queued.sort();
        QCOMPARE(queued, queue);
        QCOMPARE(state->intakeNotice().value_or(QString()), notice);
        QCoro::waitFor(state->queue().waitForProbing());
    }

    // Follows one queue through two mode switches: three videos survive the first, one is removed
    // by hand, and the second clears the two left. Thumbnails must shrink along with the files at
    // each step.
    void modeSwitchAndRemoval()
    {
        const auto state = makeState();
        for (const char *name : {"a.mp4", "b.mkv", "c.mov"})
            touch(path(QLatin1String(name)));
        QCoro::waitFor(state->addFiles({path("a.mp4"), path("b.mkv"), path("c.mov")}));
        QCoro::waitFor(state->queue().waitForProbing());
        QCOMPARE(state->queue().thumbnails().size(), 3);

        // Video to audio still takes videos as input, so nothing is cleared and there is nothing
        // to tell.
        state->switchMode(ConversionMode::videoToAudio);
        QCOMPARE(state->queue().files().size(), 3);
        QVERIFY(!state->intakeNotice());
        state->removeFile(state->queue().files().first().id);
        QCOMPARE(state->queue().files().size(), 2);
        QCOMPARE(state->queue().thumbnails().size(), 2);

        // Audio input rules out both remaining videos. The notice counts what the switch itself
        // cleared, 2, and not the file removed before it.
        state->switchMode(ConversionMode::audioToAudio);
        QVERIFY(state->queue().files().isEmpty());
        QVERIFY(state->queue().thumbnails().isEmpty());
        QCOMPARE(state->intakeNotice(),
                 std::optional<QString>(
                     "Cleared 2 incompatible files when switching to Audio \u2192 Audio."));
        // Fills the queue once more and empties it by removing its last file; after that no notice
        // may be left standing.
        touch(path("x.flac"));
        QCoro::waitFor(state->addFiles({path("x.flac")}));
        QCoro::waitFor(state->queue().waitForProbing());
        state->removeFile(state->queue().files().first().id);
        QVERIFY(!state->intakeNotice());
    }

    void panels()
    {
        const auto state = makeState();
        ConversionSettings settings = state->userSettings().settings();
        settings.mode = ConversionMode::videoToAudio;
        state->setSettings(settings);
        // Taken after setSettings(), whose own writes would otherwise look like changes made by
        // the panel. With no answer set the panel is cancelled: the request is recorded, but the
        // preferences must stay exactly as they were.
        const auto before = m_preferences.values;
        state->chooseCustomOutputFolder();
        QCOMPARE(m_panels.requests.last().prompt, QStringLiteral("Select Folder"));
        QCOMPARE(m_preferences.values, before);

        // One confirmed choice has to change two things: the folder is stored, and the destination
        // mode turns to customFolder so that it is used.
        m_panels.answer = QStringList{path(QStringLiteral("Chosen"))};
        state->chooseCustomOutputFolder();
        QCOMPARE(state->userSettings().customDestinationURL(),
                 std::optional(path(QStringLiteral("Chosen"))));
        QCOMPARE(state->userSettings().destinationMode(), DestinationMode::customFolder);

        // Neither this file nor the folder above is created: the test looks at how the chosen path
        // is stored, not at whether it works.
        m_panels.answer = QStringList{path(QStringLiteral("bin/my-ffmpeg"))};
        state->chooseCustomFFmpegBinary();
        QVERIFY(m_panels.requests.last().showsHiddenFiles);
        // Reads the store by its key instead of asking the state, so renaming the key, which would
        // lose users' saved choice, fails here.
        QCOMPARE(m_preferences.values.value("customFFmpegPath"),
                 QVariant(path(QStringLiteral("bin/my-ffmpeg"))));
    }

    // Each panel opens where the last confirmed one was, kept across starts; choosing the
    // output folder opens in the pinned one while it exists.
    void panelsOpenWhereTheLastOneWas_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<bool>("pinnedExists");
        QTest::addColumn<QString>("expected");
        QTest::newRow("add files") << "add files" << true << "Last";
        QTest::newRow("add folder") << "add folder" << true << "Last";
        QTest::newRow("locate ffmpeg") << "ffmpeg" << true << "Last";
        QTest::newRow("output folder") << "output folder" << true << "Pinned";
        // The pinned path is still stored but its folder has been deleted, so the panel falls back
        // to the last confirmed place.
        QTest::newRow("output folder, pinned one gone") << "output folder" << false << "Last";
    }
    void panelsOpenWhereTheLastOneWas()
    {
        QFETCH(QString, panel);
        QFETCH(bool, pinnedExists);
        QFETCH(QString, expected);
        touch(path(QStringLiteral("Last/clip.mp4")));
        QDir().mkpath(path(QStringLiteral("Pinned")));
        {
            // This state ends with the block, so whatever the second one knows can have come only
            // through the preferences.
            const auto first = makeState();
            first->presentFolderPickerForAdd();
            // Nothing has been confirmed yet, so no start folder is given. The cancelled panel
            // must not count as a last place either.
            QCOMPARE(m_panels.requests.last().startFolder, std::nullopt);
            m_panels.answer = QStringList{path(QStringLiteral("Last/clip.mp4"))};
            m_panels.shownFolder = path(QStringLiteral("Last"));
            first->presentFilePicker();
            // Pins the folder without a panel, which leaves Last as the last confirmed place and
            // keeps the two apart.
            first->setCustomDestinationURL(path(QStringLiteral("Pinned")));
        }
        if (!pinnedExists)
            QDir(path(QStringLiteral("Pinned"))).removeRecursively();
        // From here on panels are cancelled again: the request alone is of interest, and nothing
        // is queued or stored by answering it.
        m_panels.answer.reset();
        const auto state = makeState();
        if (panel == QLatin1String("add files"))
            state->presentFilePicker();
        else if (panel == QLatin1String("add folder"))
            state->presentFolderPickerForAdd();
        else if (panel == QLatin1String("ffmpeg"))
            state->chooseCustomFFmpegBinary();
        else
            state->chooseCustomOutputFolder();
        QCOMPARE(m_panels.requests.last().startFolder, std::optional(path(expected)));
    }

    // The whole road with the distribution's ffmpeg: intake, probe, launch, batch.
    void batchBesideTheSources()
    {
        if (!QFileInfo(QStringLiteral("/usr/bin/ffmpeg")).isExecutable())
            QSKIP("the distribution's ffmpeg is not installed");
        // Swaps the candidates for the system's programs and keeps the rest of the fakes,
        // including the login shell that finds nothing.
        AppStateServices real = services();
        real.searchPaths.ffmpegCandidates = {QStringLiteral("/usr/bin/ffmpeg")};
        real.searchPaths.ffprobeCandidates = {QStringLiteral("/usr/bin/ffprobe")};
        AppState state(real, true);
        QCoro::waitFor(state.refreshFFmpegInstallation());
        QVERIFY(state.ffmpeg().installation());
        QDir().mkpath(path(QStringLiteral("in/sub")));
        for (const char *name : {"in/a.wav", "in/sub/b.wav"}) {
            QProcess ffmpeg;
            // The lavfi source generates half a second of a sine tone, so the test needs no sample
            // file.
            ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
                         {"-v", "error", "-f", "lavfi", "-i", "sine=duration=0.5", path(name)});
            QVERIFY(ffmpeg.waitForFinished() && ffmpeg.exitCode() == 0);
        }
        state.setDestinationMode(DestinationMode::sameAsSource);
        // The state starts in a video mode, so a folder holding nothing but WAV files also covers
        // the automatic switch to audio.
        QCoro::waitFor(state.addFiles({path(QStringLiteral("in"))}));
        QCOMPARE(state.userSettings().settings().mode, ConversionMode::audioToAudio);
        QCoro::waitFor(state.queue().waitForProbing());
        QCOMPARE(state.queue().files().size(), 2);
        // Metadata is optional and filled in by probing, so it may be read only after the wait
        // above.
        QVERIFY(state.queue().files().first().metadata->hasAudio);

        // Attached before the start, so that the end of even a very quick batch is recorded.
        QSignalSpy finished(&state.batch(), &BatchLauncher::batchFinished);
        state.startConversion();
        // Already set when startConversion() returns. For files from in and in/sub it is the
        // dropped folder they share.
        QCOMPARE(state.batch().lastRunDestinationURL(), std::optional(path(QStringLiteral("in"))));
        QVERIFY(finished.wait(60'000));
        QCOMPARE(state.batch().engine().completedCount(), 2);
        QVERIFY(QFileInfo(path(QStringLiteral("in/a.mp3"))).size() > 0);
        QVERIFY(QFileInfo(path(QStringLiteral("in/sub/b.mp3"))).size() > 0);

        state.revealLastDestinationInFinder();
        // With a finished batch, the first job's output file is revealed, not the destination
        // folder.
        QCOMPARE(m_viewer.revealed, QStringList{state.batch().engine().jobs().first().outputURL});
        // A new intake discards the finished batch's jobs.
        QCoro::waitFor(state.addFiles({path(QStringLiteral("in/a.wav"))}));
        QVERIFY(state.batch().engine().jobs().isEmpty());
    }

    // Files added during a batch are refused with a notice, which goes once the batch has
    // stopped, however it stopped.
    void refusedIntakeNoticeEndsWithTheBatch_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("batch ends") << false;
        QTest::newRow("batch cancelled") << true;
    }
    void refusedIntakeNoticeEndsWithTheBatch()
    {
        QFETCH(bool, cancel);
        // Each conversion waits for the file `release`, then writes its output.
        writeFFmpeg(QStringLiteral("while [ ! -e '%1' ]; do sleep 0.1; done\n"
                                   "printf converted > \"$out\"\n")
                        .arg(path(QStringLiteral("release"))));
        // b.mp4 is a real, supported file, so its refusal below can only come from the running
        // batch.
        touch(path(QStringLiteral("a.mp4")));
        touch(path(QStringLiteral("b.mp4")));
        const auto state = makeState();
        QCoro::waitFor(state->refreshFFmpegInstallation());
        QVERIFY(state->ffmpeg().installation());
        QCoro::waitFor(state->addFiles({path(QStringLiteral("a.mp4"))}));
        QCoro::waitFor(state->queue().waitForProbing());
        QSignalSpy finished(&state->batch(), &BatchLauncher::batchFinished);
        // Hands over folder and installation directly, past the destination settings. The batch is
        // planned first, hence the wait until the engine runs.
        state->launchBatch(path(QStringLiteral("out")), *state->ffmpeg().installation());
        QTRY_VERIFY(state->batch().engine().isRunning());

        // The conversion cannot end before `release` exists, so this intake falls within the batch
        // however slow the machine is.
        QCoro::waitFor(state->addFiles({path(QStringLiteral("b.mp4"))}));
        QCOMPARE(state->intakeNotice(), std::optional(IntakeNotice::conversionRunning));
        if (cancel)
            state->cancelConversion();
        else
            touch(path(QStringLiteral("release")));
        QVERIFY(finished.wait(20'000));
        // Cancelling leaves `release` unwritten, so the one job cannot have completed; otherwise
        // a.mp4 is done. In both cases the refused b.mp4 is not queued afterwards, so the queue
        // stays at 1.
        QCOMPARE(state->batch().engine().completedCount(), cancel ? 0 : 1);
        QVERIFY(!state->intakeNotice());
        QCOMPARE(state->queue().files().size(), 1);
    }

    // Cancelled while its batch is planned, a conversion starts no job and writes nothing.
    void cancelWhilePlanningStartsNothing()
    {
        // Each conversion would add a line to `runs`, while the version and encoder queries exit
        // before this part. The file's absence at the end therefore proves that no conversion was
        // started.
        writeFFmpeg(QStringLiteral("echo run >> '%1'\nprintf converted > \"$out\"\n")
                        .arg(path(QStringLiteral("runs"))));
        touch(path(QStringLiteral("in/a.mp4")));
        touch(path(QStringLiteral("in/b.mp4")));
        const auto state = makeState();
        QCoro::waitFor(state->refreshFFmpegInstallation());
        QVERIFY(state->ffmpeg().installation());
        state->setCustomDestinationURL(path(QStringLiteral("out")));
        state->setDestinationMode(DestinationMode::customFolder);
        QCoro::waitFor(state->addFiles({path(QStringLiteral("in"))}));
        QCoro::waitFor(state->queue().waitForProbing());
        QCOMPARE(state->queue().files().size(), 2);

        QSignalSpy finished(&state->batch(), &BatchLauncher::batchFinished);
        state->startConversion();
        // The plan reaches this thread only through its event loop, so it is not ready yet:
        // a batch being planned is one under way, to cancel and not to start again.
        QCOMPARE(state->availableActions(),
                 (AvailableActions{.clear = false, .start = false, .cancel = true}));
        state->cancelConversion();
        // A batch cancelled during planning still reports its end, so whoever waits for
        // batchFinished is not left hanging.
        QVERIFY(finished.wait(20'000));
        QVERIFY(state->batch().engine().jobs().isEmpty());
        QVERIFY(!state->batch().engine().isRunning());
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("runs"))));
        // The destination folder was never created by the test, so planning alone must not create
        // it. The queue below stays complete, ready for another start.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("out"))));
        QCOMPARE(state->queue().files().size(), 2);
    }

    // With skipping on, a batch leaves out the files whose output is already there and
    // says how many above the queue; a rerun converts only what is missing, and with
    // nothing missing runs nothing. The next batch's own count takes the notice's place.
    void filesAlreadyConvertedAreLeftOut()
    {
        // `runs` gets one line per conversion across all three batches, and the content written
        // differs from that of the earlier a.mp4, so an overwrite would show.
        writeFFmpeg(QStringLiteral("echo \"$out\" >> '%1'\nprintf converted > \"$out\"\n")
                        .arg(path(QStringLiteral("runs"))));
        touch(path(QStringLiteral("in/a.mov")));
        touch(path(QStringLiteral("in/b.mov")));
        touch(path(QStringLiteral("in/c.mov")));
        // A dropped folder is mirrored below the destination.
        touch(path(QStringLiteral("out/in/a.mp4")), "converted before");
        const auto state = makeState();
        QCoro::waitFor(state->refreshFFmpegInstallation());
        QVERIFY(state->ffmpeg().installation());
        state->setCustomDestinationURL(path(QStringLiteral("out")));
        state->setDestinationMode(DestinationMode::customFolder);
        state->setSkipExisting(true);
        QCoro::waitFor(state->addFiles({path(QStringLiteral("in"))}));
        QCoro::waitFor(state->queue().waitForProbing());
        QCOMPARE(state->queue().files().size(), 3);
        QSignalSpy finished(&state->batch(), &BatchLauncher::batchFinished);
        // The count is cumulative: 2 after the first batch, still 2 after the second, and 5 once
        // the third has converted all three files.
        const auto runs = [this] { return linesOf(path(QStringLiteral("runs"))).size(); };

        QVERIFY(state->startConversion());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20'000);
        QCOMPARE(state->batch().engine().completedCount(), 2);
        // A file left out gets no job at all: of three queued files, a.mov is skipped and two jobs
        // remain.
        QCOMPARE(state->batch().engine().jobs().size(), 2);
        QCOMPARE(runs(), 2);
        QCOMPARE(contentsOf(path(QStringLiteral("out/in/a.mp4"))), "converted before");
        QCOMPARE(state->intakeNotice(), std::optional<QString>("1 already converted, skipped"));

        // A plan that leaves nothing to run may end the batch before the call returns.
        QVERIFY(state->startConversion());
        // Compares the number of signals recorded so far. QSignalSpy::wait() would look for a new
        // one and time out if the batch had ended within the call.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 20'000);
        QVERIFY(state->batch().engine().jobs().isEmpty());
        QCOMPARE(runs(), 2);
        // The first batch produced b and c, and a was there before, so all three outputs exist
        // now.
        QCOMPARE(state->intakeNotice(), std::optional<QString>("3 already converted, skipped"));

        state->setSkipExisting(false);
        QVERIFY(state->startConversion());
        // The old notice goes as soon as the next batch starts, before its outcome is known; with
        // skipping off, no new one follows.
        QVERIFY(!state->intakeNotice());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 20'000);
        QCOMPARE(runs(), 5);
        QVERIFY(!state->intakeNotice());
    }

    // A folder is scanned off the main thread: the call returns before anything is queued,
    // files stream in while it runs, and the notice counts the whole tree.
    void folderScanStreamsIntoTheQueue()
    {
        // Makes 20 folders of 100 clips and one text file each: 2000 files to queue and 20 to
        // ignore.
        for (int folder = 0; folder < 20; ++folder) {
            for (int file = 0; file < 100; ++file)
                touch(path(QStringLiteral("tree/f%1/clip%2.mov").arg(folder).arg(file)));
            touch(path(QStringLiteral("tree/f%1/notes.txt").arg(folder)));
        }
        const auto state = makeState();
        QList<qsizetype> queueSizes;
        connect(&state->queue(), &QueueStore::filesChanged, this,
                [&] { queueSizes.append(state->queue().files().size()); });
        QList<bool> scanning;
        connect(state.get(), &AppState::isScanningChanged, this,
                [&] { scanning.append(state->isScanning()); });
        // The task is kept, not awaited, so the state can be looked at before the event loop has
        // run. Found files arrive through that loop, so the queue must still be empty here.
        QCoro::Task<> intake = state->addFiles({path(QStringLiteral("tree"))});
        QVERIFY(state->isScanning());
        QVERIFY(state->queue().files().isEmpty());
        QCOMPARE(state->totalDurationLabel(), QStringLiteral("Scanning\u2026"));
        QCoro::waitFor(std::move(intake));
        QCOMPARE(state->queue().files().size(), 2000);
        // One size is recorded per change of the queue, so a single entry would mean that all 2000
        // files came at once.
        QVERIFY2(queueSizes.size() > 1, "the files arrived in one piece");
        // The flag goes up once and down once, however many steps the files arrive in.
        QCOMPARE(scanning, QList<bool>({true, false}));
        QCOMPARE(state->intakeNotice(), std::optional<QString>("20 unsupported items ignored"));
    }

    // A scan that ends while the main thread is busy leaves thousands of files waiting: they
    // reach the queue in steps, each file once, and the intake ends only when the last one
    // is queued.
    void filesFoundWhileBusyArriveInSteps()
    {
        QStringList expected;
        for (int file = 0; file < 3500; ++file) {
            // Padding to four digits makes the order of creation, clip0000 to clip3499, the sorted
            // order as well, so `expected` can be compared with the sorted queue.
            expected.append(path(QStringLiteral("many/clip%1.mov").arg(file, 4, 10, QChar('0'))));
            touch(expected.last());
        }
        const auto state = makeState();
        QList<qsizetype> queueSizes;
        connect(&state->queue(), &QueueStore::filesChanged, this,
                [&] { queueSizes.append(state->queue().files().size()); });
        QCoro::Task<> intake = state->addFiles({path(QStringLiteral("many"))});
        // The main thread sleeps until the scan has ended.
        const auto *scanner = state->findChild<QThreadPool *>(QStringLiteral("intakeScanner"));
        QVERIFY(scanner);
        // Sleeps without running the event loop, so the scan can finish but none of its files can
        // be delivered. That builds up the backlog this test is about.
        while (scanner->activeThreadCount() > 0)
            QThread::msleep(5);
        QVERIFY(state->queue().files().isEmpty());
        QCoro::waitFor(std::move(intake));

        QStringList queued;
        for (const MediaFile &file : state->queue().files())
            queued.append(file.url);
        std::sort(queued.begin(), queued.end());
        QCOMPARE(queued, expected);
        // 3500 files in steps of at most 1000 need at least four steps.
        QVERIFY2(queueSizes.size() >= 4, "the waiting files arrived in one piece");
        // Turns the recorded totals into step sizes, the first one measured from 0. Totals of
        // 1000, 2000, 3000 and 3500, for instance, give steps of 1000, 1000, 1000 and 500.
        for (qsizetype i = 0; i < queueSizes.size(); ++i)
            QVERIFY(queueSizes[i] - (i > 0 ? queueSizes[i - 1] : 0) <= 1000);
        QVERIFY(!state->isScanning());
        QVERIFY(!state->intakeNotice());
    }

    // Qt 6.4 paints large fills on its global pool and the window's thread waits for them:
    // a scan there would stall frames. Here, with that pool full, it would never run.
    void scanLeavesQtsPoolToThePainting()
    {
        for (int file = 0; file < 30; ++file)
            touch(path(QStringLiteral("some/clip%1.mov").arg(file)));
        // Has to stay alive for the whole test. Being declared before the state, it is destroyed
        // after it, so the pool is held for as long as the state exists.
        const HeldThreadPool held;
        const auto state = makeState();
        QCoro::Task<> intake = state->addFiles({path(QStringLiteral("some"))});
        // Polls with a time limit before the task is awaited: a scan stuck behind the full pool
        // fails here, while waitFor() would block for good.
        QTRY_COMPARE(state->queue().files().size(), 30);
        QCoro::waitFor(std::move(intake));
    }

    // Clear while a folder is scanned ends the scan: nothing more arrives, no notice.
    void clearStopsAScan()
    {
        // Makes 4000 files, several times the largest step, so that the clear below can come while
        // much is still to arrive.
        for (int folder = 0; folder < 200; ++folder) {
            for (int file = 0; file < 20; ++file)
                touch(path(QStringLiteral("tree/f%1/clip%2.mov").arg(folder).arg(file)));
        }
        const auto state = makeState();
        QCoro::Task<> intake = state->addFiles({path(QStringLiteral("tree"))});
        QTRY_VERIFY(!state->queue().files().isEmpty());
        // Clears after the first files have come in, so both what is queued and what is still on
        // its way must vanish.
        state->clearFiles();
        // The stopped intake must still complete its task, or this wait would not return. Files
        // found before the stop could surface during it, which is why the queue is checked
        // afterwards.
        QCoro::waitFor(std::move(intake));
        QVERIFY(!state->isScanning());
        QVERIFY(state->queue().files().isEmpty());
        QVERIFY(!state->intakeNotice());
    }

    // The scanning flag covers every intake until the last one has ended, and they end in
    // the order they began.
    void scanningCoversChainedIntakes()
    {
        for (const char *name : {"one/a.mov", "one/b.mov", "two/c.mov"})
            touch(path(QLatin1String(name)));
        const auto state = makeState();
        QList<bool> scanning;
        connect(state.get(), &AppState::isScanningChanged, this,
                [&] { scanning.append(state->isScanning()); });
        // Both intakes begin before the event loop runs, so the second one is already pending
        // while the first is at work.
        QCoro::Task<> first = state->addFiles({path(QStringLiteral("one"))});
        QCoro::Task<> second = state->addFiles({path(QStringLiteral("two"))});
        QCoro::waitFor(std::move(first));
        QVERIFY(state->isScanning());
        QCoro::waitFor(std::move(second));
        // Two intakes, but a single rise and fall: the flag does not drop between them.
        QCOMPARE(scanning, QList<bool>({true, false}));
        QStringList names;
        for (const MediaFile &file : state->queue().files())
            names.append(QFileInfo(file.url).fileName());
        // A folder lists in the file system's order; the second intake comes after it.
        QCOMPARE(names.size(), 3);
        QCOMPARE(names.last(), QStringLiteral("c.mov"));
    }

    // Files given at start wait for the first FFmpeg search, so ffprobe reads them rather
    // than the platform framework, which knows no codecs.
    void filesAtStartWaitForTheSearch()
    {
        // The one-second sleep keeps the search going while the file is added. A quicker answer
        // could let the intake pass without having waited for anything.
        writeFakeExecutable(path(QStringLiteral("bin/ffmpeg")),
                            QStringLiteral("case \"$1\" in\n"
                                           "  -version) sleep 1; echo 'ffmpeg version 6.0' ;;\n"
                                           "  -hide_banner) echo ' A....D flac FLAC' ;;\n"
                                           "esac\n"));
        // Lies beside the fake ffmpeg, as the search paths name no ffprobe of their own. It prints
        // the same reply whatever it is asked.
        writeFakeExecutable(
            path(QStringLiteral("bin/ffprobe")),
            QStringLiteral("echo '{\"format\": {\"duration\": \"3.0\"}, \"streams\": "
                           "[{\"codec_type\": \"audio\", \"codec_name\": \"flac\"}]}'"));
        touch(path(QStringLiteral("song.flac")));
        // Built without skipping the initial search, unlike makeState(), so the search is under
        // way as soon as the state exists.
        AppState state(services());
        QVERIFY(state.ffmpeg().isSearching());
        QCoro::waitFor(state.addFiles({path(QStringLiteral("song.flac"))}));
        // Nothing here awaits the search itself: the installation is known at this point because
        // the intake ended after it.
        QVERIFY(state.ffmpeg().installation());
        QCoro::waitFor(state.queue().waitForProbing());
        QCOMPARE(state.queue().files().size(), 1);
        // The fake framework describes a lone video track, so a codec name can only have come from
        // ffprobe, whose `flac` is shown in capitals.
        QCOMPARE(state.queue().files().first().metadata->audioCodec,
                 std::optional<QString>("FLAC"));
    }
};

// The moc output is included below because the class, with its Q_OBJECT macro, is defined in this
// source file and not in a header.
PELKO_REGISTER_TEST(AppStateTest)
#include "tst_appstate.moc"
