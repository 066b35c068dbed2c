#include "FakeExecutable.h"
#include "FakeMediaFramework.h"
#include "MemoryPreferenceStore.h"
#include "QueueController.h"
#include "QueueTexts.h"
#include "TestRegistry.h"
#include "ThumbnailImageProvider.h"
#include "platform/desktop/PictureImage.h"
#include "state/AppState.h"
#include "toolchain/MediaProbeService.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

using namespace pelko;

namespace {

// Keeps the paths it was asked to reveal instead of opening anything. The path is recorded before
// the failure callback runs, so a test can check what was requested in the failing case too.
struct RecordingViewer final : FileViewer {
    QStringList revealed;
    // No file manager: nothing can show what is revealed.
    bool fails = false;
    void revealItem(const QString &path, std::function<void()> onFailure) override
    {
        revealed.append(path);
        if (fails)
            onFailure();
    }
};

// A queue of real files, probed by a fake media framework, converted by an ffmpeg
// stand-in that reports a quarter, waits for `step`, reports half, waits for `release`
// and then writes its output.
struct QueueFixture {
    // Member order matters here. The directory comes first because the constructor builds paths
    // from it, and the preferences, probe service and viewer precede the state that receives
    // pointers to them. Destruction runs in reverse: model tester, controller, state, then the
    // services, and the directory last.
    QTemporaryDir dir;
    test::MemoryPreferenceStore preferences;
    // What the fake reports for a file, whatever its bytes are. The duration of 10 is what the
    // rows show as "00:10", the video track gives "640×360", and the 64 by 36 picture is the size
    // and colour the thumbnail test compares with. Tests may change the asset, but must do so
    // before adding the file that is to be probed.
    std::shared_ptr<test::FakeMediaFramework> framework = [] {
        auto fake = std::make_shared<test::FakeMediaFramework>();
        fake->asset.duration = 10;
        fake->asset.tracksLoaded = true;
        fake->asset.tracks = {{MediaAssetInfo::TrackType::video, 640, 360, 25},
                              {MediaAssetInfo::TrackType::audio, {}, {}, {}}};
        fake->framePositions = {1.0};
        QImage frame(64, 36, QImage::Format_RGB32);
        frame.fill(Qt::darkCyan);
        fake->frame = pictureOf(frame);
        return fake;
    }();
    MediaProbeService probe{framework};
    RecordingViewer viewer;
    std::unique_ptr<AppState> state;
    std::unique_ptr<QueueController> controller;
    std::unique_ptr<QAbstractItemModelTester> tester;

    QueueFixture()
    {
        // The one ffmpeg candidate lies inside the temporary directory and does not exist yet, and
        // the login shell is a script that exits with 1. An ffmpeg installed on the test machine
        // therefore does not influence the results, and a test without installFFmpeg() runs
        // without one.
        state = std::make_unique<AppState>(
            AppStateServices{
                .preferences = &preferences,
                .probeService = &probe,
                .searchPaths = FFmpegSearchPaths{.resourcesFolder = std::nullopt,
                                                 .ffmpegCandidates = {path("bin/ffmpeg")},
                                                 .ffprobeCandidates = {},
                                                 .loginShell = test::writeFakeExecutable(
                                                     path("sh"), QStringLiteral("exit 1"))},
                .panels = nullptr,
                .fileViewer = &viewer,
                .appearance = nullptr,
                .downloadsFolder = std::nullopt,
            },
            /*skipInitialProbe=*/true);
        controller = std::make_unique<QueueController>(*state);
        // Listens to the model for the whole test and reports a broken row count, index or signal
        // order as a test failure, even where the test itself checks nothing of the kind.
        tester = std::make_unique<QAbstractItemModelTester>(
            controller->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    [[nodiscard]] QString path(const QString &relative) const { return dir.filePath(relative); }
    [[nodiscard]] QueueListModel &model() const { return *controller->model(); }

    // Creates the parent folders and replaces a file that already exists, so calling it again with
    // another size changes the file in place; the retry test depends on that. A failed open aborts
    // the run, as QVERIFY can't be used in a function that returns a value.
    QString writeMedia(const QString &relative, qsizetype bytes = 1000)
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file));
        out.write(QByteArray(bytes, 'x'));
        return file;
    }

    // Adds the files and waits for their probes and thumbnails.
    void add(const QStringList &files)
    {
        QCoro::waitFor(state->addFiles(files));
        QCoro::waitFor(state->queue().waitForProbing());
    }

    void installFFmpeg()
    {
        // The first argument selects the answer to a capability query; other calls count as
        // conversions. The empty `for` loop leaves the last argument, the output, in `out`. With
        // the fake duration of 10 seconds, 2500000 microseconds is progress 0.25 and 5000000 is
        // 0.5. An output starting with `pipe:` gets no file, and others receive the 9 bytes of
        // "converted", the size later checks count on.
        test::writeFakeExecutable(
            path("bin/ffmpeg"),
            QStringLiteral("case \"$1\" in\n"
                           "  -version) echo 'ffmpeg version 6.1.1'; exit 0;;\n"
                           "  -hide_banner) printf ' V....D libx264 H.264\\n A....D aac AAC\\n'; "
                           "exit 0;;\n"
                           "  -v) exit 1;;\n"
                           "esac\n"
                           "for out; do :; done\n"
                           "printf 'out_time_us=2500000\\nspeed=1.5x\\nprogress=continue\\n'\n"
                           "while [ ! -e '%1/step' ]; do sleep 0.1; done\n"
                           "printf 'out_time_us=5000000\\nspeed=2x\\nprogress=continue\\n'\n"
                           "while [ ! -e '%1/release' ]; do sleep 0.1; done\n"
                           "case \"$out\" in pipe:*) ;; *) printf converted > \"$out\";; esac\n"
                           "printf 'progress=end\\n'\n")
                .arg(dir.path()));
        // The script was written after the state was built, so the state has to search again
        // before it can report an installation.
        QCoro::waitFor(state->refreshFFmpegInstallation());
        QVERIFY(state->ffmpeg().installation().has_value());
        ConversionSettings settings = state->userSettings().settings();
        // With one job at a time the first row can be held at a known progress while the second
        // still reads "Waiting in queue…".
        settings.maxConcurrentJobs = 1;
        state->setSettings(settings);
    }

    // Creates an empty marker in the fixture's directory. The script tests just for existence, and
    // the marker stays, so conversions that reach the same point later pass it without stopping.
    void touch(const QString &name) const
    {
        QFile mark(path(name));
        QVERIFY(mark.open(QIODevice::WriteOnly));
    }

    // Needs installFFmpeg() first, because the installation is dereferenced without a check.
    // Outputs go below `out`, keeping the relative path: `in/c.mp4` becomes `out/in/c.mp4`.
    void startBatch() { state->launchBatch(path("out"), *state->ffmpeg().installation()); }

    // A batch whose conversions run through without waiting.
    void startReleasedBatch()
    {
        installFFmpeg();
        touch("step");
        touch("release");
        startBatch();
    }

    [[nodiscard]] QVariant at(int row, QueueListModel::Role role) const
    {
        return model().data(model().index(row), role);
    }

    // Folder scans come in directory order, so rows are found by name.
    [[nodiscard]] int rowOf(const QString &name) const
    {
        // Gives -1 when no row has the name, which the removal test uses to show that a row is
        // gone.
        for (int row = 0; row < model().rowCount(); ++row) {
            if (at(row, QueueListModel::NameRole) == name)
                return row;
        }
        return -1;
    }
};

// Parses the texts as full URLs, so local files must be written with their `file:` scheme. The
// order is kept, since the expected path lists depend on it.
QList<QUrl> urls(const QStringList &texts)
{
    QList<QUrl> list;
    for (const QString &text : texts)
        list.append(QUrl(text));
    return list;
}

} // namespace

class QueueModelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QueueFixture> f;

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each test function and again for each data row, so
    // no files, settings or queue entries carry over from one case to the next.
    void init() { f = std::make_unique<QueueFixture>(); }
    void cleanup() { f.reset(); }

    void handleDrop_data()
    {
        // `calls` holds one path list per expected call of the handler. This tells "not called",
        // an empty outer list, from "called with no paths", an outer list holding one empty list.
        QTest::addColumn<QList<QUrl>>("dropped");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QList<QStringList>>("calls");
        QTest::newRow("files") << urls({"file:///media/a.mp4", "file:///media/Trips"}) << true
                               << QList<QStringList>{{"/media/a.mp4", "/media/Trips"}};
        // Items that are not files are skipped without spoiling the drop, and the remaining paths
        // keep their order. A `localhost` host still counts as local, so the last item yields
        // /media/c.mkv.
        QTest::newRow("files among other items")
            << urls({"https://example.com/b.png", "file:///media/a.mp4", "mailto:x@example.com",
                     "file://localhost/media/c.mkv"})
            << true << QList<QStringList>{{"/media/a.mp4", "/media/c.mkv"}};
        QTest::newRow("only other items")
            << urls({"https://example.com/b.png", "data:text/plain,hello"}) << false
            << QList<QStringList>{};
        QTest::newRow("nothing") << QList<QUrl>{} << false << QList<QStringList>{};
        // Both items use the file scheme but give no usable local path: one names another host,
        // the other has no path. The drop is still taken, and the handler runs once with an empty
        // list.
        QTest::newRow("every file item fails")
            << urls({"file://server/share/a.mp4", "file:"}) << true << QList<QStringList>{{}};
    }
    void handleDrop()
    {
        QFETCH(QList<QUrl>, dropped);
        QFETCH(bool, taken);
        QFETCH(QList<QStringList>, calls);
        QList<QStringList> made;
        // carriesFiles() must give the same answer as handleDrop() for the same items, otherwise a
        // drag could be welcomed and its drop then refused.
        QCOMPARE(QueueController::handleDrop(dropped,
                                             [&](const QStringList &paths) { made.append(paths); }),
                 taken);
        QCOMPARE(made, calls);
        QCOMPARE(QueueController::carriesFiles(dropped), taken);
    }

    // The pane's drop reaches the queue once the drop has been answered.
    void dropAddsToQueue()
    {
        const QString clip = f->writeMedia("drop/clip.mp4");
        QSignalSpy inserted(&f->model(), &QAbstractItemModel::rowsInserted);
        QVERIFY(f->controller->drop({QUrl::fromLocalFile(clip), QUrl("https://example.com/x")}));
        // Still empty directly after drop() returned true: the files are added later from the
        // event loop, which the next line keeps running until the row appears.
        QCOMPARE(f->model().rowCount(), 0);
        QTRY_COMPARE(f->model().rowCount(), 1);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(f->at(0, QueueListModel::NameRole), "clip.mp4");

        // A refused drop and one whose items all fail leave the queue and its notice alone.
        const std::optional<QString> notice = f->state->intakeNotice();
        QVERIFY(!f->controller->drop({QUrl("https://example.com/x")}));
        QVERIFY(f->controller->drop({QUrl("file://server/share/a.mp4")}));
        // Adding is deferred, so the unchanged count below would prove nothing without giving the
        // event loop time to run a wrongly scheduled add.
        QTest::qWait(20);
        QCOMPARE(f->model().rowCount(), 1);
        QCOMPARE(f->state->intakeNotice(), notice);
        QCOMPARE(inserted.size(), 1);
        // The row appears before its probe is done. Waiting here keeps the probe from still
        // running when cleanup() destroys the fixture.
        QCoro::waitFor(f->state->queue().waitForProbing());
    }

    void rowsFollowTheQueue()
    {
        QSignalSpy inserted(&f->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&f->model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&f->model(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(&f->model(), &QAbstractItemModel::dataChanged);
        f->writeMedia("in/a.mp4");
        f->writeMedia("in/b.mp4");
        f->writeMedia("in/Nested/c.mp4");
        f->add({f->path("in")});
        QCOMPARE(f->model().rowCount(), 3);
        QCOMPARE(inserted.size(), 1);
        // Arguments 1 and 2 of rowsInserted are the first and last row; argument 0 is the parent.
        // The three files of one folder arrive as a single insertion of rows 0 to 2.
        QCOMPARE(inserted[0][1].toInt(), 0);
        QCOMPARE(inserted[0][2].toInt(), 2);
        const int a = f->rowOf("a.mp4");
        const int b = f->rowOf("b.mp4");
        const int c = f->rowOf("c.mp4");
        QVERIFY(a >= 0 && b >= 0 && c >= 0);
        QCOMPARE(f->at(a, QueueListModel::RelativePathRole), "in/a.mp4");
        QCOMPARE(f->at(c, QueueListModel::RelativePathRole), "in/Nested/c.mp4");
        // The role hands QML the enumeration it compares by name.
        QCOMPARE(f->at(b, QueueListModel::StatusRole).metaType(),
                 QMetaType::fromType<ConversionStatus::Case>());
        QCOMPARE(f->at(b, QueueListModel::StatusRole),
                 QVariant::fromValue(ConversionStatus::Case::None));
        QCOMPARE(f->at(b, QueueListModel::OutlineToneRole), "cardBorder");
        QVERIFY(f->at(b, QueueListModel::IsVideoRole).toBool());
        // Each probe result and each thumbnail redraws its own row only.
        QVERIFY(changed.size() >= 3);
        for (const QList<QVariant> &signal : std::as_const(changed))
            QCOMPARE(signal[0].toModelIndex().row(), signal[1].toModelIndex().row());
        // The chips come in a fixed order here: size, duration, resolution. The 1000 bytes written
        // by default read as "1 KB", so sizes use decimal units.
        const QVariantList chips = f->at(b, QueueListModel::ChipsRole).toList();
        QVERIFY(chips.size() >= 3);
        QCOMPARE(chips[0].toMap()["text"], "1 KB");
        QCOMPARE(chips[1].toMap()["text"], "00:10");
        QCOMPARE(chips[2].toMap()["text"], "640×360");
        QCOMPARE(chips[2].toMap()["tone"], "accentViolet");
        QVERIFY(f->at(b, QueueListModel::HasThumbnailRole).toBool());

        f->writeMedia("more/d.mp4");
        f->add({f->path("more/d.mp4")});
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(inserted[1][1].toInt(), 3);
        QCOMPARE(inserted[1][2].toInt(), 3);
        QCOMPARE(f->at(3, QueueListModel::NameRole), "d.mp4");
        // A file added by itself has no folder to be relative to, so its relative path is empty,
        // unlike the files found through the folder `in`.
        QCOMPARE(f->at(3, QueueListModel::RelativePathRole), "");

        // Row b is one of 0 to 2, so removing it moves d.mp4 from row 3 to row 2, as checked
        // below.
        f->controller->remove(f->at(b, QueueListModel::FileIdRole).toString());
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed[0][1].toInt(), b);
        QCOMPARE(removed[0][2].toInt(), b);
        QCOMPARE(f->model().rowCount(), 3);
        QCOMPARE(f->rowOf("b.mp4"), -1);
        QCOMPARE(f->rowOf("d.mp4"), 2);
        QCOMPARE(reset.size(), 0);

        // Clearing resets the model instead of removing rows, so the count of removal signals
        // stays at 1.
        f->controller->clear();
        QCOMPARE(reset.size(), 1);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(f->model().rowCount(), 0);
        QVERIFY(f->controller->isEmpty());
    }

    // Qt's model checks over the rows of a queue that gains files, has them probed, loses
    // scattered sets of them (also while their probes run) and is cleared.
    void rowsStayConsistentWithTheStore()
    {
        // Builds its own store and model beside the fixture's, sharing just the probe service and
        // preferences. The model refers to the queue, settings and engine, so it is declared after
        // them and destroyed first.
        QueueStore queue(&f->probe, true);
        UserSettings settings(f->preferences, nullptr, std::nullopt);
        const ConversionEngine engine;
        QueueListModel model(queue, settings, engine);
        const QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        int written = 0;
        // `written` runs on across calls, so names stay unique: the calls below produce clip0 to
        // clip4, clip5 to clip7, clip8 to clip13 and so on. dropRows() depends on this, because it
        // removes by name.
        const auto add = [&](int count) {
            QList<MediaFile> files;
            for (int i = 0; i < count; ++i, ++written) {
                MediaFile file;
                file.relativePath = QStringLiteral("clip%1.mp4").arg(written);
                file.url = f->writeMedia(file.relativePath);
                files.append(file);
            }
            queue.add(files, std::nullopt, std::nullopt);
        };
        // Turns all row numbers into names before removing anything, as the numbers would shift
        // once the first row is gone. The store then drops the whole set in one call.
        const auto dropRows = [&](const QList<int> &rows) {
            QStringList names;
            for (int row : rows)
                names.append(model.data(model.index(row), QueueListModel::NameRole).toString());
            queue.removeIf([&names](const MediaFile &file) {
                return names.contains(QueueTexts::fileName(file));
            });
        };
        // True once both results are in: the duration chip from the probe and the thumbnail. The
        // size check guards chips[1], which is missing until the probe has answered.
        const auto probed = [&model](int row) {
            const QVariantList chips =
                model.data(model.index(row), QueueListModel::ChipsRole).toList();
            return chips.size() > 1 && chips[1].toMap()["text"] == "00:10" &&
                   model.data(model.index(row), QueueListModel::HasThumbnailRole).toBool();
        };
        const auto rowNames = [&model] {
            QStringList names;
            for (int row = 0; row < model.rowCount(); ++row)
                names.append(model.data(model.index(row), QueueListModel::NameRole).toString());
            return names;
        };

        add(5);
        QCoro::waitFor(queue.waitForProbing());
        QCOMPARE(model.rowCount(), 5);
        QVERIFY(!changed.isEmpty());
        QVERIFY(probed(4));
        add(3);
        QCOMPARE(inserted.size(), 2);
        // Rows 0, 2, 3 and 6 hold clip0, clip2, clip3 and clip6. Neighbouring rows go in one
        // signal, so the runs 0, 2 to 3 and 6 make three removals.
        dropRows({0, 2, 3, 6});
        QCOMPARE(removed.size(), 3);
        QCOMPARE(rowNames(), QStringList({"clip1.mp4", "clip4.mp4", "clip5.mp4", "clip7.mp4"}));
        QCoro::waitFor(queue.waitForProbing());
        for (int row = 0; row < model.rowCount(); ++row)
            QVERIFY(probed(row));

        // Probe results land on the rows of their files after the rows before them went.
        add(6);
        // The rows now hold clip1, 4, 5, 7 and 8 to 13. Rows 1, 4, 5 and 8 are clip4, clip8, clip9
        // and clip12, which takes out one finished file and three just added.
        dropRows({1, 4, 5, 8});
        QCOMPARE(rowNames(), QStringList({"clip1.mp4", "clip5.mp4", "clip7.mp4", "clip10.mp4",
                                          "clip11.mp4", "clip13.mp4"}));
        QCoro::waitFor(queue.waitForProbing());
        for (int row = 0; row < model.rowCount(); ++row)
            QVERIFY2(probed(row), qPrintable(rowNames()[row]));

        queue.clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(reset.size(), 1);
        // Clearing an empty queue must not reset the model again, so the count stays at 1.
        queue.clear();
        QCOMPARE(reset.size(), 1);
        add(2);
        QCOMPARE(model.rowCount(), 2);
        // The queue and model are locals, so the last probes have to finish before they go out of
        // scope.
        QCoro::waitFor(queue.waitForProbing());
    }

    void modeSwitchRedrawsChips()
    {
        // Leaves out the audio track, and does so before the file is added, since the probe reads
        // the asset.
        f->framework->asset.tracks = {{MediaAssetInfo::TrackType::video, 640, 360, 25}};
        f->writeMedia("in/a.mp4");
        f->add({f->path("in/a.mp4")});
        const QVariantList before = f->at(0, QueueListModel::ChipsRole).toList();
        QVERIFY(!before.isEmpty());
        QVERIFY(before.last().toMap()["text"] != "No audio track");
        QSignalSpy changed(&f->model(), &QAbstractItemModel::dataChanged);
        f->state->switchMode(ConversionMode::videoToAudio);
        // The switch redraws the single row once and names just the chips role (argument 2 of
        // dataChanged), so a view need not fetch the thumbnail or status again.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][2].value<QList<int>>(), QList<int>{QueueListModel::ChipsRole});
        const QVariantList after = f->at(0, QueueListModel::ChipsRole).toList();
        QCOMPARE(after.size(), before.size() + 1);
        QCOMPARE(after.last().toMap()["text"], "No audio track");
        QCOMPARE(after.last().toMap()["tone"], "warning");
        QCOMPARE(f->controller->dropZoneTitle(), "Drop videos to extract audio");
    }

    // The batch's road: one row per tick, the header while running, the banner at the end.
    void batchRedrawsOnlyItsRows()
    {
        // The inputs are large next to the 9-byte outputs, so the saving rounds to 100%: 9 of
        // 2,000,000 bytes per file and 27 of 6,000,000 for the batch.
        for (const char *name : {"a.mp4", "b.mp4", "c.mp4"})
            f->writeMedia(QStringLiteral("in/") + name, 2'000'000);
        f->add({f->path("in")});
        f->installFFmpeg();

        // The spies start after probing and installation, so what they count comes from the batch.
        QSignalSpy changed(&f->model(), &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&f->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&f->model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&f->model(), &QAbstractItemModel::modelReset);
        f->startBatch();
        QTRY_COMPARE(f->at(0, QueueListModel::ProgressRole).toDouble(), 0.25);
        QCOMPARE(f->at(0, QueueListModel::StatusRole),
                 QVariant::fromValue(ConversionStatus::Case::Running));
        QCOMPARE(f->at(0, QueueListModel::StatusTextRole), "25%");
        QCOMPARE(f->at(0, QueueListModel::SpeedRole), "1.5x");
        QCOMPARE(f->at(0, QueueListModel::OutlineToneRole), "accent");
        QCOMPARE(f->at(1, QueueListModel::StatusTextRole), "Waiting in queue…");
        // The batch progress averages all three files: (0.25 + 0 + 0) / 3 is about 8.3%, shown as
        // 8%.
        QTRY_COMPARE(f->controller->headerTitle(), "Converting 0 of 3 • 8%");
        QVERIFY(f->controller->running());
        QCOMPARE(f->controller->headerCurrentFile(),
                 "• " + f->at(0, QueueListModel::NameRole).toString());
        // The new batch redrew the job facts of every row at once.
        QCOMPARE(changed.first()[0].toModelIndex().row(), 0);
        QCOMPARE(changed.first()[1].toModelIndex().row(), 2);

        // Forgets the signals so far. After `step` the script reports once and then waits for
        // `release`, so exactly one row update is expected.
        changed.clear();
        f->touch("step");
        QTRY_COMPARE(f->at(0, QueueListModel::ProgressRole).toDouble(), 0.5);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 0);
        QCOMPARE(changed[0][1].toModelIndex().row(), 0);
        QVERIFY(changed[0][2].value<QList<int>>().contains(QueueListModel::ProgressRole));
        QCOMPARE(f->at(0, QueueListModel::SpeedRole), "2x");

        f->touch("release");
        QTRY_VERIFY(f->controller->finished());
        // A batch changes data inside existing rows. An insertion, removal or reset here would
        // make a view lose its scroll position or delegates.
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(reset.size(), 0);
        const int c = f->rowOf("c.mp4");
        QCOMPARE(f->at(c, QueueListModel::StatusRole),
                 QVariant::fromValue(ConversionStatus::Case::Done));
        QCOMPARE(f->at(c, QueueListModel::StatusTextRole), "Saved: c.mp4");
        QCOMPARE(f->at(c, QueueListModel::OutputSizeRole), "9 bytes");
        QCOMPARE(f->at(c, QueueListModel::SavingRole), "-100%");
        QCOMPARE(f->at(c, QueueListModel::OutlineToneRole), "success");
        QCOMPARE(f->at(c, QueueListModel::OutputPathRole), f->path("out/in/c.mp4"));
        QCOMPARE(f->controller->summaryTitle(), "3 of 3 files converted");
        QCOMPARE(f->controller->summaryOutput(), "Output: 27 bytes");
        QCOMPARE(f->controller->summaryDelta(), "Saved 100%");
        QCOMPARE(f->controller->summaryFailed(), "");
        QVERIFY(!f->controller->running());
        QCOMPARE(f->controller->headerTitle(), "3 videos queued");

        // Revealing the output folder passes on the output file of the first row, not the folder
        // itself, so the second recorded path is row 0's output.
        f->controller->revealOutput(f->at(c, QueueListModel::OutputPathRole).toString());
        f->controller->revealOutputFolder();
        QCOMPARE(f->viewer.revealed,
                 QStringList({f->path("out/in/c.mp4"),
                              f->at(0, QueueListModel::OutputPathRole).toString()}));

        f->controller->newBatch();
        QCOMPARE(reset.size(), 1);
        QCOMPARE(f->model().rowCount(), 0);
        QVERIFY(f->state->batch().engine().jobs().isEmpty());
        // The rows and jobs are gone as soon as newBatch() returns, but `finished` may drop later,
        // hence the wait.
        QTRY_VERIFY(!f->controller->finished());
        QVERIFY(f->controller->isEmpty());
    }

    // Either reveal says so above the queue when no file manager could show it.
    void revealWithoutFileManager_data()
    {
        // `fromRow` chooses between a row's own reveal and the one for the whole batch. With a
        // single converted file both must request the same path and produce the same notice.
        QTest::addColumn<bool>("fromRow");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("notice");
        QTest::newRow("Show in Folder") << false << false << "";
        QTest::newRow("Show in Folder, no file manager")
            << false << true << "No file manager could show the folder.";
        QTest::newRow("a row's output") << true << false << "";
        QTest::newRow("a row's output, no file manager")
            << true << true << "No file manager could show the folder.";
    }
    void revealWithoutFileManager()
    {
        QFETCH(bool, fromRow);
        QFETCH(bool, fails);
        QFETCH(QString, notice);
        f->writeMedia("in/a.mp4", 2'000'000);
        f->add({f->path("in")});
        f->startReleasedBatch();
        QTRY_VERIFY(f->controller->finished());
        // The notice is empty before the reveal, so the text checked at the end can come from the
        // reveal alone.
        QCOMPARE(f->controller->intakeNotice(), "");
        f->viewer.fails = fails;
        if (fromRow)
            f->controller->revealOutput(f->at(0, QueueListModel::OutputPathRole).toString());
        else
            f->controller->revealOutputFolder();
        QCOMPARE(f->viewer.revealed, QStringList{f->path("out/in/a.mp4")});
        QCOMPARE(f->controller->intakeNotice(), notice);
    }

    // A retry that fails again at once leaves the rows and the banner as they were, so the
    // notice says what happened.
    void failedBatchOffersRetry_data()
    {
        // `bytesAtRetry` is the size given to the empty file before the retry: 1000 lets it
        // convert, 0 makes it fail for the same reason as before.
        QTest::addColumn<qsizetype>("bytesAtRetry");
        QTest::addColumn<QString>("title");
        QTest::addColumn<ConversionStatus::Case>("status");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("notice");
        QTest::newRow("converts now")
            << qsizetype(1000) << "2 of 2 files converted" << ConversionStatus::Case::Done << ""
            << "";
        QTest::newRow("fails again") << qsizetype(0) << "1 of 2 files converted"
                                     << ConversionStatus::Case::Failed << "1 failed"
                                     << "1 file failed again.";
    }
    void failedBatchOffersRetry()
    {
        QFETCH(qsizetype, bytesAtRetry);
        QFETCH(QString, title);
        QFETCH(ConversionStatus::Case, status);
        QFETCH(QString, badge);
        QFETCH(QString, notice);
        f->writeMedia("in/a.mp4", 2'000'000);
        f->writeMedia("in/empty.mp4", 0);
        f->add({f->path("in")});
        f->startReleasedBatch();
        QTRY_VERIFY(f->controller->finished());
        // The folder scan decides the order, so the failed file may be in either of the two rows.
        const int failedRow = f->at(0, QueueListModel::NameRole) == "empty.mp4" ? 0 : 1;
        QCOMPARE(f->at(failedRow, QueueListModel::StatusRole),
                 QVariant::fromValue(ConversionStatus::Case::Failed));
        QCOMPARE(f->at(failedRow, QueueListModel::StatusTextRole), "Failed: file is empty");
        QCOMPARE(f->at(failedRow, QueueListModel::OutlineToneRole), "danger");
        QCOMPARE(f->controller->summaryTitle(), "1 of 2 files converted");
        QCOMPARE(f->controller->summaryFailed(), "1 failed");
        QCOMPARE(f->controller->intakeNotice(), "");

        f->writeMedia("in/empty.mp4", bytesAtRetry);
        QSignalSpy changed(&f->model(), &QAbstractItemModel::dataChanged);
        f->controller->retryFailed();
        // In the "fails again" case the title already reads "1 of 2 files converted", so this wait
        // ends at once and the checks below need the retry to be over when retryFailed() returns.
        // In the other case the title changes once the second file is converted.
        QTRY_COMPARE(f->controller->summaryTitle(), title);
        QVERIFY(f->controller->finished());
        QCOMPARE(f->at(failedRow, QueueListModel::StatusRole), QVariant::fromValue(status));
        QCOMPARE(f->controller->summaryFailed(), badge);
        QCOMPARE(f->controller->intakeNotice(), notice);
        QVERIFY(!changed.isEmpty());
    }

    void noticeCanBeDismissed()
    {
        f->writeMedia("in/a.mp4");
        // The text file is not media, so scanning the folder leaves a notice that can be
        // dismissed.
        f->writeMedia("in/notes.txt");
        f->add({f->path("in")});
        QVERIFY(!f->controller->intakeNotice().isEmpty());
        QSignalSpy noticeChanged(f->controller.get(), &QueueController::intakeNoticeChanged);
        f->controller->dismissNotice();
        QCOMPARE(f->controller->intakeNotice(), "");
        QCOMPARE(noticeChanged.size(), 1);
    }

    void providerServesThumbnailsById()
    {
        f->writeMedia("in/a.mp4");
        f->writeMedia("in/b.mp3");
        // Created while the queue is still empty, so it has to find pictures that arrive later.
        ThumbnailImageProvider provider(f->state->queue());
        f->add({f->path("in/a.mp4")});
        const QString source = f->at(0, QueueListModel::ThumbnailRole).toString();
        const QString id = f->at(0, QueueListModel::FileIdRole).toString();
        QVERIFY(source.startsWith(QStringLiteral("image://thumbnail/") + id + "?v="));

        // An image provider receives the part of the URL after its own name. Here that is the file
        // id with the `?v=` suffix, which the provider must cope with when it looks up the file.
        const QString request = source.mid(QStringLiteral("image://thumbnail/").size());
        QSize size;
        const QImage image = provider.requestImage(request, &size, {});
        QCOMPARE(size, QSize(64, 36));
        // Kept compressed: near the colour, not at it.
        const QColor shown = image.pixelColor(10, 10);
        const QColor drawn(Qt::darkCyan);
        QVERIFY2(std::abs(shown.red() - drawn.red()) <= 2 &&
                     std::abs(shown.green() - drawn.green()) <= 2 &&
                     std::abs(shown.blue() - drawn.blue()) <= 2,
                 qPrintable(shown.name()));
        // A requested size is honoured, here half of 64 by 36, and an unknown id gives a null
        // image instead of another file's picture.
        QCOMPARE(provider.requestImage(request, &size, {32, 18}).size(), QSize(32, 18));
        QVERIFY(provider.requestImage(QUuid::createUuid().toString(QUuid::WithoutBraces), &size, {})
                    .isNull());

        // Removing the file drops its picture from the provider and from the row.
        f->controller->remove(id);
        // Uses the same request as before the removal, so a picture still held under the old id
        // would show up here.
        QVERIFY(provider.requestImage(request, &size, {}).isNull());
    }
};

PELKO_REGISTER_TEST(QueueModelTest)
#include "tst_queuemodel.moc"
