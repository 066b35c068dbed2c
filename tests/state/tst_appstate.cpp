#include "FakeExecutable.h"
#include "FakeMediaFramework.h"
#include "MemoryPreferenceStore.h"
#include "TestRegistry.h"
#include "state/AppState.h"
#include "toolchain/MediaProbeService.h"

#include <QCoroSignal>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace pelko;
using namespace pelko::test;

namespace {

struct FakePanels final : PanelPresenter {
    QList<PanelRequest> requests;
    // What the next panel answers; absent means the user cancels.
    std::optional<QStringList> answer;

    void present(const PanelRequest &request, AppearanceMode,
                 std::function<void(QStringList)> onAccept) override
    {
        requests.append(request);
        if (answer)
            onAccept(*answer);
    }
};

struct FakeViewer final : FileViewer {
    QStringList revealed;
    void revealItem(const QString &path) override { revealed.append(path); }
};

void touch(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}

MediaFile queued(const QString &path, const QString &relativePath, MediaKind kind)
{
    MediaFile file;
    file.url = path;
    file.relativePath = relativePath;
    file.kind = kind;
    return file;
}

} // namespace

class AppStateTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    MemoryPreferenceStore m_preferences;
    std::shared_ptr<FakeMediaFramework> m_framework;
    std::unique_ptr<MediaProbeService> m_probe;
    FakePanels m_panels;
    FakeViewer m_viewer;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // Nothing is found unless a test puts an ffmpeg into the candidate folder.
    AppStateServices services()
    {
        return AppStateServices{
            .preferences = &m_preferences,
            .probeService = m_probe.get(),
            .searchPaths =
                FFmpegSearchPaths{.resourcesFolder = std::nullopt,
                                  .ffmpegCandidates = {path(QStringLiteral("bin/ffmpeg"))},
                                  .ffprobeCandidates = {},
                                  .loginShell = writeFakeExecutable(path(QStringLiteral("sh")),
                                                                    QStringLiteral("exit 1"))},
            .panels = &m_panels,
            .fileViewer = &m_viewer,
            .appearance = nullptr,
            .downloadsFolder = path(QStringLiteral("Downloads")),
        };
    }

    std::unique_ptr<AppState> makeState()
    {
        return std::make_unique<AppState>(services(), /*skipInitialProbe=*/true);
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_preferences.values.clear();
        m_framework = std::make_shared<FakeMediaFramework>();
        m_framework->asset = {4.5, true, {{MediaAssetInfo::TrackType::video, 640, 360, 25}}};
        m_framework->framePositions = {1.0};
        m_framework->frame = QImage(QSize(24, 18), QImage::Format_RGB32);
        m_probe = std::make_unique<MediaProbeService>(m_framework);
        m_panels = FakePanels{};
        m_viewer = FakeViewer{};
    }
    void cleanup()
    {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void restoresPreferences_data()
    {
        QTest::addColumn<QVariantHash>("stored");
        QTest::addColumn<AppearanceMode>("appearance");
        QTest::addColumn<DestinationMode>("destination");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("hardware");
        QTest::newRow("nothing stored") << QVariantHash{} << AppearanceMode::system
                                        << DestinationMode::askEveryTime << "Downloads" << true;
        QTest::newRow("stored values")
            << QVariantHash{{"pelko.appearanceMode", "dark"},
                            {"pelko.destinationMode", "customFolder"},
                            {"pelko.customDestinationPath", "@Out"},
                            {"pelko.hardwareAcceleration", false}}
            << AppearanceMode::dark << DestinationMode::customFolder << "Out" << false;
        QTest::newRow("wrong case and unknown values")
            << QVariantHash{{"pelko.appearanceMode", "Dark"},
                            {"pelko.destinationMode", "SameAsSource"}}
            << AppearanceMode::system << DestinationMode::askEveryTime << "Downloads" << true;
        QTest::newRow("stale custom folder")
            << QVariantHash{{"pelko.customDestinationPath", "@Gone"},
                            {"pelko.destinationMode", "sameAsSource"},
                            {"pelko.appearanceMode", "light"}}
            << AppearanceMode::light << DestinationMode::sameAsSource << "Downloads" << true;
    }
    void restoresPreferences()
    {
        QFETCH(QVariantHash, stored);
        QFETCH(AppearanceMode, appearance);
        QFETCH(DestinationMode, destination);
        QFETCH(QString, folder);
        QFETCH(bool, hardware);
        QDir().mkpath(path(QStringLiteral("Out")));
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            QVariant value = it.value();
            if (value.toString().startsWith(u'@'))
                value = path(value.toString().mid(1));
            m_preferences.values.insert(it.key(), value);
        }
        const auto before = m_preferences.values;
        const auto state = makeState();
        QCOMPARE(state->appearanceMode(), appearance);
        QCOMPARE(state->destinationMode(), destination);
        QCOMPARE(state->customDestinationURL(), std::optional(path(folder)));
        QCOMPARE(state->settings().useHardwareAcceleration, hardware);
        QCOMPARE(state->settings().mode, ConversionMode::videoToVideo);
        QCOMPARE(m_preferences.values, before);
    }

    void assignmentsStorePreferences()
    {
        const auto state = makeState();
        state->setAppearanceMode(AppearanceMode::light);
        state->setDestinationMode(DestinationMode::sameAsSource);
        state->setCustomDestinationURL(path(QStringLiteral("Out")));
        ConversionSettings settings = state->settings();
        settings.useHardwareAcceleration = false;
        state->setSettings(settings);
        QCOMPARE(m_preferences.values.value("pelko.appearanceMode"), QVariant("light"));
        QCOMPARE(m_preferences.values.value("pelko.destinationMode"), QVariant("sameAsSource"));
        QCOMPARE(m_preferences.values.value("pelko.customDestinationPath"),
                 QVariant(path(QStringLiteral("Out"))));
        QCOMPARE(m_preferences.values.value("pelko.hardwareAcceleration"), QVariant(false));
        state->setCustomDestinationURL(std::nullopt);
        QVERIFY(!m_preferences.values.contains("pelko.customDestinationPath"));
    }

    void availabilityFollowsTheEncoders()
    {
        FFmpegInstallation installation;
        installation.capabilities.hasLibx265 = true;
        const QList<VideoFormat> formats = AppState::availableVideoFormats(installation);
        QCOMPARE(formats, QList<VideoFormat>({VideoFormat::mp4HEVC, VideoFormat::mkvHEVC,
                                              VideoFormat::gif, VideoFormat::remuxMP4}));
        QCOMPARE(AppState::availableAudioCodecs(installation),
                 QList<AudioCodec>({AudioCodec::aac, AudioCodec::alac, AudioCodec::wav,
                                    AudioCodec::aiff, AudioCodec::vorbis}));
        QCOMPARE(AppState::availableVideoFormats(std::nullopt).size(), 9);
        QCOMPARE(AppState::availableAudioCodecs(std::nullopt).size(), 10);
    }

    void refreshMovesUnavailableChoices()
    {
        writeFakeFFmpeg(path(QStringLiteral("bin/ffmpeg")), QStringLiteral("ffmpeg version 6.0"),
                        QStringLiteral(" V....D libx265 HEVC\n A....D flac FLAC"));
        const auto state = makeState();
        QVERIFY(state->isProbingFFmpeg());
        QCoro::waitFor(state->refreshFFmpegInstallation());
        QVERIFY(!state->isProbingFFmpeg());
        QVERIFY(state->installation());
        QCOMPARE(state->settings().videoFormat, VideoFormat::mp4HEVC);
        QCOMPARE(state->settings().audioCodec, AudioCodec::aac);
    }

    void durationLabel_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("probing");
        QTest::addColumn<QString>("label");
        QTest::newRow("just under an hour rounds up") << 3599.5 << false << "1h 0m";
        QTest::newRow("hours and minutes") << 3900.0 << false << "1h 5m";
        QTest::newRow("a minute") << 60.0 << false << "1m 0s";
        QTest::newRow("minutes and seconds") << 127.0 << false << "2m 7s";
        QTest::newRow("seconds") << 59.4 << false << "59s";
        QTest::newRow("empty while probing") << 0.0 << true << "Scanning\u2026";
        QTest::newRow("empty") << 0.0 << false << "";
        QTest::newRow("absurd total shows nothing") << 1e300 << false << "";
        QTest::newRow("not a number shows nothing") << std::nan("") << false << "";
    }
    void durationLabel()
    {
        QFETCH(double, seconds);
        QFETCH(bool, probing);
        QFETCH(QString, label);
        QCOMPARE(AppState::durationLabel(seconds, probing), label);
    }

    void byteCountLabel_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("label");
        QTest::newRow("zero") << qint64(0) << "Zero KB";
        QTest::newRow("one byte") << qint64(1) << "1 byte";
        QTest::newRow("bytes") << qint64(999) << "999 bytes";
        QTest::newRow("kilobytes") << qint64(345'678) << "346 KB";
        QTest::newRow("rounds into megabytes") << qint64(999'600) << "1 MB";
        QTest::newRow("megabytes") << qint64(12'345'678) << "12.3 MB";
        QTest::newRow("whole megabytes") << qint64(2'000'000) << "2 MB";
        QTest::newRow("gigabytes") << qint64(1'250'000'000) << "1.25 GB";
    }
    void byteCountLabel()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, label);
        QCOMPARE(AppState::byteCountLabel(bytes), label);
    }

    void intake_data()
    {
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
        QTest::newRow("no switch when the queue holds files")
            << ConversionMode::videoToAudio << QStringList{"v.mp4"} << QStringList{"s.wav", "n.txt"}
            << ConversionMode::videoToAudio << QStringList{"v.mp4"}
            << "1 audio file skipped (switch to Audio mode to convert) \u2022 1 unsupported item "
               "ignored";
        QTest::newRow("no switch when something was accepted")
            << ConversionMode::audioToAudio << QStringList() << QStringList{"v.mkv", "s.flac"}
            << ConversionMode::audioToAudio << QStringList{"s.flac"}
            << "1 video file skipped (switch to Video mode to convert)";
        QTest::newRow("duplicates queue once")
            << ConversionMode::videoToVideo << QStringList{"v.mp4"}
            << QStringList{"v.mp4", "w.mov", "w.mov"} << ConversionMode::videoToVideo
            << QStringList{"v.mp4", "w.mov"} << "";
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
        ConversionSettings settings = state->settings();
        settings.mode = mode;
        state->setSettings(settings);
        const auto paths = [this](const QStringList &names) {
            QStringList list;
            for (const QString &name : names) {
                touch(path(name));
                list.append(path(name));
            }
            return list;
        };
        state->addFiles(paths(alreadyQueued));
        state->addFiles(paths(dropped));
        QCOMPARE(state->settings().mode, modeAfter);
        QStringList queuedNames;
        for (const MediaFile &file : state->files())
            queuedNames.append(file.relativePath);
        QCOMPARE(queuedNames, queue);
        QCOMPARE(state->intakeNotice().value_or(QString()), notice);
        QCoro::waitFor(state->waitForProbing());
    }

    void probingFillsMetadataAndThumbnails()
    {
        const auto state = makeState();
        touch(path(QStringLiteral("clip.mov")));
        touch(path(QStringLiteral("song.mp3")));
        // Recorded as it happens: a fast probe may finish before addFiles returns.
        QList<bool> probingStates;
        connect(state.get(), &AppState::isProbingFilesChanged, this,
                [&] { probingStates.append(state->isProbingFiles()); });
        state->addFiles({path(QStringLiteral("clip.mov"))});
        QCoro::waitFor(state->waitForProbing());
        QCOMPARE(probingStates.value(0), true);
        QVERIFY(!state->isProbingFiles());
        QCOMPARE(state->files().first().metadata->duration, 4.5);
        QVERIFY(state->thumbnails().contains(state->files().first().id));
        QCOMPARE(state->totalDurationLabel(), QStringLiteral("5s"));
        QCOMPARE(state->totalSizeLabel(), QStringLiteral("1 byte"));
    }

    void headlessStateMakesNoThumbnails()
    {
        AppStateServices headless = services();
        headless.makeThumbnails = false;
        AppState state(headless, true);
        touch(path(QStringLiteral("clip.mov")));
        state.addFiles({path(QStringLiteral("clip.mov"))});
        QCoro::waitFor(state.waitForProbing());
        QVERIFY(state.files().first().metadata);
        QVERIFY(state.thumbnails().isEmpty());
        QVERIFY(!state.isProbingFiles());
        QCOMPARE(m_framework->calls().filter(QStringLiteral("frame")).size(), 0);
    }

    void modeSwitchAndRemoval()
    {
        const auto state = makeState();
        for (const char *name : {"a.mp4", "b.mkv", "c.mov"})
            touch(path(QLatin1String(name)));
        state->addFiles({path("a.mp4"), path("b.mkv"), path("c.mov")});
        QCoro::waitFor(state->waitForProbing());
        QCOMPARE(state->thumbnails().size(), 3);

        state->switchMode(ConversionMode::videoToAudio);
        QCOMPARE(state->files().size(), 3);
        QVERIFY(!state->intakeNotice());
        state->removeFile(state->files().first().id);
        QCOMPARE(state->files().size(), 2);
        QCOMPARE(state->thumbnails().size(), 2);

        state->switchMode(ConversionMode::audioToAudio);
        QVERIFY(state->files().isEmpty());
        QVERIFY(state->thumbnails().isEmpty());
        QCOMPARE(state->intakeNotice(),
                 std::optional<QString>(
                     "Cleared 2 incompatible files when switching to Audio \u2192 Audio."));
        touch(path("x.flac"));
        state->addFiles({path("x.flac")});
        QCoro::waitFor(state->waitForProbing());
        state->removeFile(state->files().first().id);
        QVERIFY(!state->intakeNotice());
    }

    void plannedOutputs_data()
    {
        QTest::addColumn<MediaFile>("file");
        QTest::addColumn<ConversionMode>("mode");
        QTest::addColumn<DestinationMode>("destination");
        QTest::addColumn<std::optional<QString>>("chosen");
        QTest::addColumn<QString>("output");
        const auto none = std::optional<QString>();
        QTest::newRow("custom folder, audio")
            << queued("/Music/Live/set1.flac", "set1.flac", MediaKind::audio)
            << ConversionMode::audioToAudio << DestinationMode::customFolder
            << std::optional<QString>("/Volumes/Out") << "/Volumes/Out/set1.m4a";
        QTest::newRow("chosen folder mirrors sub-folders")
            << queued("/Media/Shoot/Day1/a.mov", "Shoot/Day1/a.mov", MediaKind::video)
            << ConversionMode::videoToVideo << DestinationMode::askEveryTime
            << std::optional<QString>("/Out") << "/Out/Shoot/Day1/a.mp4";
        QTest::newRow("beside the source")
            << queued("/Movies/clip.mov", "Shoot/clip.mov", MediaKind::video)
            << ConversionMode::videoToVideo << DestinationMode::sameAsSource
            << std::optional<QString>("/Out") << "/Movies/clip.mp4";
        QTest::newRow("no folder chosen falls back to the source's")
            << queued("/Movies/Trip/clip.mov", "Trip/clip.mov", MediaKind::video)
            << ConversionMode::videoToVideo << DestinationMode::customFolder << none
            << "/Movies/Trip/Trip/clip.mp4";
        QTest::newRow("name with dots")
            << queued("/M/my.song.v2.wav", "my.song.v2.wav", MediaKind::audio)
            << ConversionMode::audioToAudio << DestinationMode::sameAsSource << none
            << "/M/my.song.v2.m4a";
    }
    void plannedOutputs()
    {
        QFETCH(MediaFile, file);
        QFETCH(ConversionMode, mode);
        QFETCH(DestinationMode, destination);
        QFETCH(std::optional<QString>, chosen);
        QFETCH(QString, output);
        ConversionSettings settings;
        settings.mode = mode;
        settings.audioCodec = AudioCodec::aac;
        const QList<ConversionJob> jobs =
            AppState::plannedJobs({file}, settings, destination, chosen);
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs.first().outputURL, output);
        QCOMPARE(jobs.first().file, file);
        QCOMPARE(jobs.first().status, ConversionJob::Status::pending());
    }

    void twoSourcesNeverShareAnOutput()
    {
        touch(path(QStringLiteral("a.mov")));
        touch(path(QStringLiteral("a.mkv")));
        touch(path(QStringLiteral("a.mp4")));
        const QList<MediaFile> files = {
            queued(path(QStringLiteral("a.mov")), "a.mov", MediaKind::video),
            queued(path(QStringLiteral("a.mkv")), "a.mkv", MediaKind::video),
            queued(path(QStringLiteral("a.mp4")), "a.mp4", MediaKind::video)};
        const QList<ConversionJob> jobs = AppState::batchJobs(
            files, ConversionSettings{}, DestinationMode::sameAsSource, false, std::nullopt);
        QSet<QString> outputs;
        for (const ConversionJob &job : jobs) {
            QVERIFY(job.outputURL.endsWith(QLatin1String(".mp4")));
            outputs.insert(job.outputURL);
        }
        QCOMPARE(outputs.size(), 3);
        // The existing a.mp4 is a source of the batch, so nothing may write over it.
        QVERIFY(!outputs.contains(path(QStringLiteral("a.mp4"))));
    }

    void panels()
    {
        const auto state = makeState();
        ConversionSettings settings = state->settings();
        settings.mode = ConversionMode::videoToAudio;
        state->setSettings(settings);
        QCOMPARE(AppState::conversionFolderPanel(ConversionMode::videoToAudio).message,
                 QStringLiteral("Choose a folder to save your converted audio files"));
        QCOMPARE(AppState::conversionFolderPanel(ConversionMode::videoToVideo).message,
                 QStringLiteral("Choose a folder to save your converted videos"));

        const auto before = m_preferences.values;
        state->chooseCustomOutputFolder();
        QCOMPARE(m_panels.requests.last().prompt, QStringLiteral("Select Folder"));
        QCOMPARE(m_preferences.values, before);

        m_panels.answer = QStringList{path(QStringLiteral("Chosen"))};
        state->chooseCustomOutputFolder();
        QCOMPARE(state->customDestinationURL(), std::optional(path(QStringLiteral("Chosen"))));
        QCOMPARE(state->destinationMode(), DestinationMode::customFolder);

        m_panels.answer = QStringList{path(QStringLiteral("bin/my-ffmpeg"))};
        state->chooseCustomFFmpegBinary();
        QVERIFY(m_panels.requests.last().showsHiddenFiles);
        QCOMPARE(m_preferences.values.value("customFFmpegPath"),
                 QVariant(path(QStringLiteral("bin/my-ffmpeg"))));
    }

    // The whole road with the distribution's ffmpeg: intake, probe, launch, batch.
    void batchBesideTheSources()
    {
        if (!QFileInfo(QStringLiteral("/usr/bin/ffmpeg")).isExecutable())
            QSKIP("the distribution's ffmpeg is not installed");
        AppStateServices real = services();
        real.searchPaths.ffmpegCandidates = {QStringLiteral("/usr/bin/ffmpeg")};
        real.searchPaths.ffprobeCandidates = {QStringLiteral("/usr/bin/ffprobe")};
        AppState state(real, true);
        QCoro::waitFor(state.refreshFFmpegInstallation());
        QVERIFY(state.installation());
        QDir().mkpath(path(QStringLiteral("in/sub")));
        for (const char *name : {"in/a.wav", "in/sub/b.wav"}) {
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
                         {"-v", "error", "-f", "lavfi", "-i", "sine=duration=0.5", path(name)});
            QVERIFY(ffmpeg.waitForFinished() && ffmpeg.exitCode() == 0);
        }
        state.setDestinationMode(DestinationMode::sameAsSource);
        state.addFiles({path(QStringLiteral("in"))});
        QCOMPARE(state.settings().mode, ConversionMode::audioToAudio);
        QCoro::waitFor(state.waitForProbing());
        QCOMPARE(state.files().size(), 2);
        QVERIFY(state.files().first().metadata->hasAudio);

        QSignalSpy finished(&state, &AppState::batchFinished);
        state.startConversion();
        QCOMPARE(state.lastRunDestinationURL(), std::optional(path(QStringLiteral("in"))));
        QVERIFY(finished.wait(60'000));
        QCOMPARE(state.engine().completedCount(), 2);
        QVERIFY(QFileInfo(path(QStringLiteral("in/a.mp3"))).size() > 0);
        QVERIFY(QFileInfo(path(QStringLiteral("in/sub/b.mp3"))).size() > 0);

        state.revealLastDestinationInFinder();
        QCOMPARE(m_viewer.revealed, QStringList{state.engine().jobs().first().outputURL});
        // A new intake discards the finished batch's jobs.
        state.addFiles({path(QStringLiteral("in/a.wav"))});
        QVERIFY(state.engine().jobs().isEmpty());
    }
};

PELKO_REGISTER_TEST(AppStateTest)
#include "tst_appstate.moc"
