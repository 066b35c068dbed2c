/*
 * Checks the conversion queue: adding and removing files, probing them for metadata and
 * thumbnails, and the signals and labels that follow. Files are small real ones in a temporary
 * folder, while the facts about them come from a fake media framework. Where timing matters, a
 * shell script stands in for ffprobe and sleeps, fails or logs its runs. Adding starts an intake
 * that goes on in the background, and a second intake waits behind the first, so tests wait for
 * probing to end before they look at its results.
 */
#include "FakeExecutable.h"
#include "FakeMediaFramework.h"
#include "StateFixtures.h"
#include "TestRegistry.h"
#include "state/QueueStore.h"
#include "toolchain/MediaProbeService.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace pelko;
using namespace pelko::test;

class QueueStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared with the probe service and kept here so that a test can read the calls it recorded.
    std::shared_ptr<FakeMediaFramework> m_framework;
    // Stores receive this as a raw pointer. Each store is local to a test function and is gone
    // before init puts a new service here.
    std::unique_ptr<MediaProbeService> m_probe;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // Files on disk, queued as the intake would; probed by the fake framework alone.
    QList<MediaFile> files(const QStringList &names) const
    {
        QList<MediaFile> list;
        for (const QString &name : names) {
            // The file has to exist before its size is read below.
            touch(path(name));
            // The ending decides the kind: .mp3 is audio, anything else is video.
            list.append(
                queued(path(name), name,
                       name.endsWith(QLatin1String(".mp3")) ? MediaKind::audio : MediaKind::video));
            list.last().fileSize = QFileInfo(path(name)).size();
        }
        return list;
    }

    // Queues files without a path to ffprobe, so the fake framework supplies the facts. Returns
    // how many were really added, which is less than the number of names when some are already
    // queued.
    qsizetype add(QueueStore &store, const QStringList &names) const
    {
        return store.add(files(names), std::nullopt, std::nullopt);
    }

private Q_SLOTS:
    // The framework and the service are new for each test, but the folder is not emptied. Files
    // from earlier tests stay, which is why scripts that append to a log need a log name of their
    // own.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_framework = std::make_shared<FakeMediaFramework>();
        // Any file probed through the framework gets these facts whatever its name, so the
        // durations in the tests are multiples of 4.5 seconds.
        m_framework->asset = {4.5, true, {{MediaAssetInfo::TrackType::video, 640, 360, 25}}};
        m_framework->framePositions = {1.0};
        m_framework->frame = Picture(QSize(24, 18));
        m_probe = std::make_unique<MediaProbeService>(m_framework);
    }

    // The label shows the two largest units, or seconds alone below a minute. 3900 seconds is one
    // hour and 300 seconds, so "1h 5m"; 127 is two minutes and 7 seconds.
    void durationLabel_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("probing");
        QTest::addColumn<QString>("label");
        // Rounding has to come before the split into units: 3599.5 becomes 3600 and then "1h 0m".
        // Splitting first could give 60 seconds beside 59 minutes.
        QTest::newRow("just under an hour rounds up") << 3599.5 << false << "1h 0m";
        QTest::newRow("hours and minutes") << 3900.0 << false << "1h 5m";
        QTest::newRow("a minute") << 60.0 << false << "1m 0s";
        QTest::newRow("minutes and seconds") << 127.0 << false << "2m 7s";
        QTest::newRow("seconds") << 59.4 << false << "59s";
        // With no duration known yet, the probing flag decides between the scanning text and an
        // empty label.
        QTest::newRow("empty while probing") << 0.0 << true << "Scanning\u2026";
        QTest::newRow("empty") << 0.0 << false << "";
        // Neither this value nor the next one fits an integer, and converting it would be
        // undefined behaviour, so such input has to be caught before the conversion.
        QTest::newRow("absurd total shows nothing") << 1e300 << false << "";
        QTest::newRow("not a number shows nothing") << std::nan("") << false << "";
    }
    void durationLabel()
    {
        QFETCH(double, seconds);
        QFETCH(bool, probing);
        QFETCH(QString, label);
        QCOMPARE(QueueStore::durationLabel(seconds, probing), label);
    }

    void probingFillsMetadataAndThumbnails()
    {
        // The second argument turns thumbnails on.
        QueueStore store(m_probe.get(), true);
        // Recorded as it happens: a fast probe may finish before add returns.
        QList<bool> probingStates;
        connect(&store, &QueueStore::isProbingChanged, this,
                [&] { probingStates.append(store.isProbing()); });
        QSignalSpy updated(&store, &QueueStore::updated);
        QCOMPARE(add(store, {QStringLiteral("clip.mov"), QStringLiteral("song.mp3")}), 2);
        // Keeps the event loop running until the intake has ended; the signals and results below
        // depend on that.
        QCoro::waitFor(store.waitForProbing());
        // The flag goes up once and down once for the whole intake, not once per file.
        QCOMPARE(probingStates, QList<bool>({true, false}));
        // One signal for each of the two files.
        QCOMPARE(updated.size(), 2);
        QCOMPARE(store.files().first().metadata->duration, 4.5);
        // Only videos get a still picture.
        QCOMPARE(store.thumbnails().keys(), QList<QUuid>{store.files().first().id});
        // Two files of 4.5 seconds add up to 9.
        QCOMPARE(QueueStore::durationLabel(store.totalDuration(), store.isProbing()),
                 QStringLiteral("9s"));
        QCOMPARE(store.totalSizeLabel(), QStringLiteral("2 bytes"));
    }

    void withoutThumbnailsNoFrameIsGrabbed()
    {
        QueueStore store(m_probe.get(), false);
        add(store, {QStringLiteral("clip.mov")});
        QCoro::waitFor(store.waitForProbing());
        QVERIFY(store.files().first().metadata);
        QVERIFY(store.thumbnails().isEmpty());
        QVERIFY(!store.isProbing());
        // Counts the recorded calls with "frame" in their text. An empty thumbnail list alone
        // would not show that the work was skipped.
        QCOMPARE(m_framework->calls().filter(QStringLiteral("frame")).size(), 0);
    }

    // The repeated name within one call is dropped, so three names add two files. A later call is
    // checked against what is already queued.
    void addKeepsEachLocationOnce()
    {
        QueueStore store(m_probe.get(), false);
        QCOMPARE(
            add(store, {QStringLiteral("a.mov"), QStringLiteral("b.mov"), QStringLiteral("a.mov")}),
            2);
        // Created after the first add, so it counts the second one alone, which adds nothing and
        // must stay silent.
        QSignalSpy changed(&store, &QueueStore::filesChanged);
        QCOMPARE(add(store, {QStringLiteral("b.mov")}), 0);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(store.files().size(), 2);
        QCoro::waitFor(store.waitForProbing());
    }

    // What was removed or cleared may be queued again; what stayed may not.
    void removedLocationsMayComeBack()
    {
        QueueStore store(m_probe.get(), false);
        add(store, {QStringLiteral("a.mov"), QStringLiteral("b.mov")});
        store.removeIf([](const MediaFile &file) { return file.relativePath == "a.mov"; });
        // b.mov is still queued, so only a.mov is added, and it goes to the end instead of back to
        // its old place.
        QCOMPARE(add(store, {QStringLiteral("a.mov"), QStringLiteral("b.mov")}), 1);
        QCOMPARE(store.files().size(), 2);
        QCOMPARE(store.files().last().relativePath, QStringLiteral("a.mov"));
        store.clear();
        QCOMPARE(add(store, {QStringLiteral("b.mov")}), 1);
        QCoro::waitFor(store.waitForProbing());
    }

    void removeDropsFilesAndTheirThumbnails()
    {
        QueueStore store(m_probe.get(), true);
        add(store, {QStringLiteral("a.mov"), QStringLiteral("b.mov"), QStringLiteral("c.mp3")});
        QCoro::waitFor(store.waitForProbing());
        // Two thumbnails for three files, as the .mp3 gets none.
        QCOMPARE(store.thumbnails().size(), 2);
        // Taken before the removal, which moves this file from index 1 to index 0.
        const QUuid kept = store.files()[1].id;
        QSignalSpy thumbnails(&store, &QueueStore::thumbnailsChanged);
        QCOMPARE(store.removeIf([](const MediaFile &file) { return file.relativePath != "b.mov"; }),
                 2);
        QCOMPARE(store.files().size(), 1);
        QCOMPARE(store.thumbnails().keys(), QList<QUuid>{kept});
        // The removed files lie on both sides of the kept one, yet the thumbnails are announced as
        // changed once.
        QCOMPARE(thumbnails.size(), 1);
        QCOMPARE(store.removeIf([](const MediaFile &) { return false; }), 0);
    }

    // Scattered files go as runs of neighbours, the last run first, each announced while the
    // list still holds it and done, index included, when its end is announced.
    void removalAnnouncesRuns_data()
    {
        // Indexes to remove from a list of eight files; the runs are written as first-last, both
        // included.
        QTest::addColumn<QList<int>>("dropped");
        QTest::addColumn<QStringList>("runs");
        QTest::newRow("one in the middle") << QList<int>{3} << QStringList{"3-3"};
        QTest::newRow("neighbours") << QList<int>{2, 3, 4} << QStringList{"2-4"};
        // Going from the end keeps the earlier indexes valid: after 6 is gone, 2 and 3 still mean
        // the same files, and after those so does 0.
        QTest::newRow("scattered") << QList<int>{0, 2, 3, 6} << QStringList{"6-6", "2-3", "0-0"};
        QTest::newRow("first and last") << QList<int>{0, 7} << QStringList{"7-7", "0-0"};
        QTest::newRow("every other")
            << QList<int>{1, 3, 5, 7} << QStringList{"7-7", "5-5", "3-3", "1-1"};
        QTest::newRow("all") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << QStringList{"0-7"};
        QTest::newRow("none") << QList<int>{} << QStringList{};
    }
    void removalAnnouncesRuns()
    {
        QFETCH(QList<int>, dropped);
        QFETCH(QStringList, runs);
        // Works without a probe service, so no background work mixes with the removals.
        QueueStore store(nullptr, false);
        const QStringList names = {"a.mov", "b.mov", "c.mov", "d.mov",
                                   "e.mov", "f.mov", "g.mov", "h.mov"};
        add(store, names);
        QStringList kept;
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (!dropped.contains(i))
                kept.append(names[i]);
        }
        const auto shown = [&store] {
            QStringList list;
            for (const MediaFile &file : store.files())
                list.append(file.relativePath);
            return list;
        };
        QStringList announced;
        QStringList before;
        qsizetype going = 0;
        // Runs before the removal. The snapshot and the size of the run are kept for the handler
        // of the signal that follows, so the two signals have to come in pairs.
        connect(&store, &QueueStore::aboutToRemove, this, [&](qsizetype first, qsizetype last) {
            announced.append(QStringLiteral("%1-%2").arg(first).arg(last));
            before = shown();
            for (qsizetype i = first; i <= last; ++i)
                QVERIFY(dropped.contains(names.indexOf(before[i])));
            // Both ends belong to the run: 2-3 is two files.
            going = last - first + 1;
        });
        // By now the list must be shorter by exactly that run, and looking up an id must give its
        // new position. An index updated only after the last run would fail here.
        connect(&store, &QueueStore::removed, this, [&] {
            QCOMPARE(store.files().size(), before.size() - going);
            for (qsizetype i = 0; i < store.files().size(); ++i)
                QCOMPARE(store.indexOf(store.files()[i].id), i);
        });
        // Both spies are created after the files were added, so they count the removal alone.
        QSignalSpy changed(&store, &QueueStore::filesChanged);
        QSignalSpy removed(&store, &QueueStore::removed);
        QCOMPARE(store.removeIf([&](const MediaFile &file) {
            return dropped.contains(names.indexOf(file.relativePath));
        }),
                 dropped.size());
        QCOMPARE(announced, runs);
        QCOMPARE(removed.size(), runs.size());
        // One signal for the whole removal however many runs it had, and none when nothing was
        // removed.
        QCOMPARE(changed.size(), dropped.isEmpty() ? 0 : 1);
        QCOMPARE(shown(), kept);
        // The locations that went may be queued again.
        QCOMPARE(add(store, names), dropped.size());
    }

    // A clear stops the probing of the files it dropped: their ffprobe children are
    // stopped, so the next intake gets its facts at once instead of after them.
    void clearStopsTheirProbes()
    {
        // With exec the shell becomes the sleep, so stopping the child process stops the sleep
        // itself and leaves no process behind.
        const QString hanging = writeFakeExecutable(path(QStringLiteral("bin/ffprobe")),
                                                    QStringLiteral("exec sleep 60"));
        QueueStore store(m_probe.get(), false);
        store.add(files({QStringLiteral("a.mov"), QStringLiteral("b.mov")}), hanging, std::nullopt);
        store.clear();
        // Comes without the hanging ffprobe, so nothing but the earlier intake could delay it.
        add(store, {QStringLiteral("c.mov")});
        // The hanging probes would hold the next intake for their 30 s limit.
        QTRY_VERIFY_WITH_TIMEOUT(!store.isProbing(), 15'000);
        QCOMPARE(store.files().size(), 1);
        QVERIFY(store.files().first().metadata);
    }

    // A cancel of the service (an interrupt) ends every intake: the one it stopped goes
    // no further than its probes, and the one waiting behind it never starts.
    void serviceCancelEndsEveryIntake()
    {
        const QString log = path(QStringLiteral("probed before the cancel"));
        // The line is logged before the sleep starts, so the log file appearing shows that a probe
        // is running.
        const QString hanging =
            writeFakeExecutable(path(QStringLiteral("bin/ffprobe")),
                                QStringLiteral("echo run >> '%1'; exec sleep 60").arg(log));
        QueueStore store(m_probe.get(), true);
        store.add(files({QStringLiteral("a.mov")}), hanging, std::nullopt);
        store.add(files({QStringLiteral("b.mov")}), hanging, std::nullopt);
        // The cancel has to hit a probe that is under way; without this wait it could come before
        // the first one had started.
        QTRY_VERIFY(QFileInfo::exists(log));
        m_probe->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(!store.isProbing(), 15'000);
        // A cancel ends the probing but leaves the files in the queue.
        QCOMPARE(store.files().size(), 2);
        QVERIFY(store.thumbnails().isEmpty());
        QFile probed(log);
        QVERIFY(probed.open(QIODevice::ReadOnly));
        // A single line: the probe of a.mov ran and that of b.mov never began.
        QCOMPARE(probed.readAll(), "run\n");
    }

    // The probing flag (the "Scanning…" label) covers every intake until the last has
    // ended, also one that waits behind another.
    void probingFlagCoversChainedIntakes()
    {
        // Slow enough for the second intake to be added while the first is running. It then fails,
        // and the files are still expected to end up with metadata.
        const QString ffprobe = writeFakeExecutable(path(QStringLiteral("bin/ffprobe")),
                                                    QStringLiteral("sleep 0.2; exit 1"));
        QueueStore store(m_probe.get(), false);
        // Gets an entry each time the flag drops, holding the number of files without metadata at
        // that moment. The single 0 expected below means one drop, after all three files were
        // done.
        QList<qsizetype> unprobedWhenDropped;
        connect(&store, &QueueStore::isProbingChanged, this, [&] {
            if (store.isProbing())
                return;
            unprobedWhenDropped.append(
                std::count_if(store.files().cbegin(), store.files().cend(),
                              [](const MediaFile &file) { return !file.metadata.has_value(); }));
        });
        store.add(files({QStringLiteral("a.mov")}), ffprobe, std::nullopt);
        store.add(files({QStringLiteral("b.mov"), QStringLiteral("c.mov")}), ffprobe, std::nullopt);
        QCoro::waitFor(store.waitForProbing());
        QVERIFY(!store.isProbing());
        QCOMPARE(unprobedWhenDropped, QList<qsizetype>{0});
    }

    // Removing files (one by one, or by a mode switch) skips the probes that had not
    // started for them, so a long intake thrown away does not hold the next one.
    void removeSkipsTheProbesOfDroppedFiles()
    {
        const QString log = path(QStringLiteral("probed"));
        // Logs one line per run, so the number of lines is the number of probes that started.
        const QString ffprobe =
            writeFakeExecutable(path(QStringLiteral("bin/ffprobe")),
                                QStringLiteral("echo run >> '%1'; sleep 0.2; exit 1").arg(log));
        QStringList names;
        for (int i = 0; i < 30; ++i)
            names.append(QStringLiteral("clip%1.mov").arg(i));
        QueueStore store(m_probe.get(), false);
        store.add(files(names), ffprobe, std::nullopt);
        // The last file is the one kept, so its probe has the others ahead of it in the queue.
        const QString kept = path(names.last());
        QCOMPARE(store.removeIf([&kept](const MediaFile &file) { return file.url != kept; }), 29);
        QCoro::waitFor(store.waitForProbing());
        QCOMPARE(store.files().size(), 1);
        QVERIFY(store.files().first().metadata);
        // The ones already running when the files went, and the kept file.
        QFile probed(log);
        QVERIFY(probed.open(QIODevice::ReadOnly));
        QVERIFY2(probed.readAll().count('\n') <= MediaProbeService::maxConcurrentProbes + 1,
                 "probes of removed files started");
    }

    // None of the dropped files' thumbnails lands once the queue is empty, and the next
    // intake is probed.
    void clearStopsWhatIsLeft()
    {
        QueueStore store(m_probe.get(), true);
        add(store, {QStringLiteral("a.mov"), QStringLiteral("b.mov")});
        store.clear();
        QVERIFY(store.files().isEmpty());
        // The flag drops with the clear itself, without waiting for the stopped intake to wind
        // down.
        QVERIFY(!store.isProbing());
        add(store, {QStringLiteral("c.mov")});
        QCoro::waitFor(store.waitForProbing());
        QCOMPARE(store.files().size(), 1);
        QVERIFY(store.files().first().metadata);
        // The kept thumbnail belongs to c.mov; a late one from a.mov or b.mov would add a second
        // key.
        QCOMPARE(store.thumbnails().keys(), QList<QUuid>{store.files().first().id});
    }
};

PELKO_REGISTER_TEST(QueueStoreTest)
#include "tst_queuestore.moc"
