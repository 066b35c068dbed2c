// Drives the real window, off screen, with a large queue of real videos and prints: the
// time until the rows are on screen and until every row has its facts and its picture, the
// frame times and the main thread's longest stall while they are read and while eight jobs
// report progress at the engine's throttle, resident memory, the time that Convert takes to
// plan the batch, and the time of "Clear" until the empty drop zone is drawn.
//
//   pelko-queue-bench COUNT CLIP      queues COUNT links to the video CLIP
#include "AppController.h"
#include "AppTheme.h"
#include "DriverSupport.h"
#include "QueueController.h"
#include "ThumbnailImageProvider.h"
#include "platform/GStreamerMediaFramework.h"
#include "platform/PreferenceStore.h"
#include "state/AppState.h"
#include "toolchain/MediaProbeService.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <unistd.h>

// Refers to the statically linked QML plugin so that the linker keeps it; without the reference
// the types that Main.qml needs could be missing from the program.
Q_IMPORT_QML_PLUGIN(PelkoPlugin)

namespace {

using namespace pelko;

// Keeps the user's preferences out of the run.
class MemoryStore final : public PreferenceStore {
public:
    // A key that was never set gives nullopt, which differs from a key stored with an invalid
    // QVariant.
    [[nodiscard]] std::optional<QVariant> value(const QString &key) const override
    {
        const auto found = m_values.constFind(key);
        return found == m_values.cend() ? std::nullopt : std::optional<QVariant>(*found);
    }
    void setValue(const QString &key, const QVariant &value) override { m_values[key] = value; }
    void remove(const QString &key) override { m_values.remove(key); }

private:
    // Starts empty, so that no run inherits a setting from the one before.
    QHash<QString, QVariant> m_values;
};

// CPU time of the calling thread, to the nanosecond the kernel has (getrusage counts whole
// ticks for the running thread).
qint64 threadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Whole microseconds: 2 s and 500,900 ns give 2,000,500. The LL literal makes the product 64
    // bits wide.
    return now.tv_sec * 1'000'000LL + now.tv_nsec / 1000;
}

// "VmRSS" now, "VmHWM" the most there has been.
qint64 residentKilobytes(const QByteArray &field = "VmRSS")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line reads like "VmRSS:   123456 kB": mid() cuts the name and colon, trimmed() the
    // padding, and the first word is the number. The colon in the test keeps a longer field name
    // with the same beginning from matching.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    // The same -1 as for an unreadable file; divided by 1024 in the report it shows as 0 MB.
    return -1;
}

// Replaces what is at the path, and aborts the program if it can't be opened. The file is closed
// before it is made executable because Linux refuses to run a file that is still open for writing.
void writeFile(const QString &path, const QByteArray &contents, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(contents);
    file.close();
    if (executable)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
}

// Spins the event loop until `done` holds; false after `limitMs`.
template <typename Condition> bool waitUntil(Condition done, int limitMs)
{
    // The condition is tested first, so one that already holds returns true without handling an
    // event. The limit is tested between rounds, so a long event handler can carry the wait past
    // it.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The time from the start of each frame (after animations) to its swap, and the part of it
// that the window's thread spent running: the rest is waiting, for the CPU or for helpers.
class FrameClock {
public:
    explicit FrameClock(QQuickWindow *window)
    {
        // With a threaded render loop frameSwapped comes from the render thread. The window as
        // context object brings both handlers to the window's own thread, so the CPU clock is read
        // for the same thread at both ends and the lists need no lock. The handlers hold `this`,
        // so a FrameClock must stay where it was made.
        QObject::connect(window, &QQuickWindow::afterAnimating, window, [this] {
            m_start = m_clock.nsecsElapsed();
            m_startCpu = threadCpuMicroseconds();
        });
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            // A swap without a recorded start is counted but not timed. Setting m_start back to -1
            // keeps one start from being used for two swaps.
            if (m_start >= 0) {
                m_frames.append((m_clock.nsecsElapsed() - m_start) / 1000);
                m_running.append(threadCpuMicroseconds() - m_startCpu);
            }
            m_start = -1;
            ++m_swaps;
        });
        m_clock.start();
    }

    // Begins a new measuring period. The swap count runs on, so a count taken earlier can still be
    // compared, and a frame already started is recorded in the new period.
    void clear()
    {
        m_frames.clear();
        m_running.clear();
    }
    [[nodiscard]] qsizetype swaps() const { return m_swaps; }
    [[nodiscard]] qsizetype count() const { return m_frames.size(); }
    // In milliseconds; `share` 0.5 is the median, 1 the longest.
    [[nodiscard]] double percentile(double share) const { return percentileOf(m_frames, share); }
    [[nodiscard]] double longestRunning() const { return percentileOf(m_running, 1); }

private:
    // Takes the list by value, so sorting leaves the samples in their order of arrival. The index
    // is rounded down: of 10 samples, 0.5 gives 4.5 and picks index 4, 0.95 gives 8.55 and picks
    // index 8, and 1 picks index 9. No samples give 0.
    static double percentileOf(QList<qint64> sorted, double share)
    {
        if (sorted.isEmpty())
            return 0;
        std::sort(sorted.begin(), sorted.end());
        const auto at = static_cast<qsizetype>(share * static_cast<double>(sorted.size() - 1));
        return static_cast<double>(sorted[at]) / 1000;
    }

    QElapsedTimer m_clock;
    qint64 m_start = -1;
    qint64 m_startCpu = 0;
    qsizetype m_swaps = 0;
    // Microseconds. Both lists grow and are cleared together, so the same index means the same
    // frame.
    QList<qint64> m_frames;
    QList<qint64> m_running;
};

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    AppTheme::installFonts();
    if (argc < 3)
        qFatal("usage: pelko-queue-bench COUNT CLIP");
    const int count = QByteArray(argv[1]).toInt();
    const QByteArray clip = argv[2];
    QTemporaryDir dir;

    // Links to one clip: every row is read as a file of its own, without the disk space of
    // ten thousand copies. An ffmpeg that reports progress every 80 ms until it is stopped.
    QDir().mkpath(dir.filePath(QStringLiteral("in")));
    for (int i = 0; i < count; ++i) {
        const QByteArray name = QFile::encodeName(
            dir.filePath(QStringLiteral("in/clip%1.mp4").arg(i, 5, 10, QLatin1Char('0'))));
        if (::link(clip.constData(), name.constData()) != 0)
            qFatal("cannot link %s", name.constData());
    }
    const QString ffmpeg = dir.filePath(QStringLiteral("ffmpeg"));
    writeFile(ffmpeg,
              bench::standInFFmpeg(
                  "t=0\n"
                  "while :; do t=$((t + 100000)); "
                  "printf 'out_time_us=%d\\nspeed=1.2x\\nprogress=continue\\n' $t; sleep 0.08; "
                  "done\n"),
              true);

    MemoryStore preferences;
    MediaProbeService probe(std::make_shared<GStreamerMediaFramework>());
    probe.setThumbnailTarget(ThumbnailImageProvider::pictureBox(app.devicePixelRatio()),
                             LibavThumbnail::Fit::cover);
    AppState state(bench::standInServices(preferences, &probe, ffmpeg, /*showsQueue=*/true),
                   /*skipInitialProbe=*/true);
    QCoro::waitFor(state.refreshFFmpegInstallation());
    if (!state.ffmpeg().installation())
        qFatal("the stand-in ffmpeg was not found");
    ConversionSettings settings = state.userSettings().settings();
    settings.maxConcurrentJobs = 8;
    state.setSettings(settings);
    WindowAppearance appearance;
    PanelRequester panels;
    AppController appController(state, WindowServices{.preferences = &preferences,
                                                      .appearance = &appearance,
                                                      .panels = &panels,
                                                      .osRelease = {},
                                                      .coreCount = 8,
                                                      .openAddress = {},
                                                      .updates = nullptr,
                                                      .quitInOrder = {}});
    QueueController &controller = *appController.queue();

    QQmlEngine engine;
    engine.addImageProvider(QLatin1String(ThumbnailImageProvider::providerId),
                            new ThumbnailImageProvider(state.queue()));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Pelko/Main.qml")));
    std::unique_ptr<QQuickWindow> window(
        qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue(&appController)}})));
    if (!window)
        qFatal("%s", qPrintable(component.errorString()));
    // As QQmlApplicationEngine does for the program: delegates beyond the view are made
    // between frames.
    engine.setIncubationController(window->incubationController());
    if (!QTest::qWaitForWindowExposed(window.get()))
        qFatal("the window did not appear");
    FrameClock frames(window.get());
    // Waits for the next frame drawn after `ready` holds; false after `limitMs`.
    const auto drawnWhen = [&](auto ready, int limitMs) {
        if (!waitUntil(ready, limitMs))
            return false;
        window->update();
        const qsizetype swapped = frames.swaps();
        return waitUntil([&] { return frames.swaps() > swapped; }, limitMs);
    };
    const auto rowsOnScreen = [&] {
        const auto *rows = window->findChild<QQuickItem *>(QStringLiteral("queueRows"));
        return rows && rows->isVisible() && rows->property("count").toInt() == count;
    };
    const qint64 baseKilobytes = residentKilobytes();

    bench::StallWatch stalls;
    QElapsedTimer timer;
    timer.start();
    stalls.start();
    frames.clear();
    const qint64 readingCpuBefore = threadCpuMicroseconds();
    state.addFiles({dir.filePath(QStringLiteral("in"))});
    if (!drawnWhen(rowsOnScreen, 60'000))
        qFatal("the rows did not appear");
    const qint64 showMs = timer.elapsed();
    QCoro::waitFor(state.queue().waitForProbing());
    const qint64 probedMs = timer.elapsed();
    const double probingGapMs = stalls.stop();
    const qint64 readingCpuUs = threadCpuMicroseconds() - readingCpuBefore;
    const qsizetype withFacts = std::count_if(
        state.queue().files().cbegin(), state.queue().files().cend(),
        [](const MediaFile &file) { return file.metadata && file.metadata->didProbeStreams; });
    std::printf("rows: %d\n", controller.model()->rowCount());
    std::printf("show: %lld ms until drawn\n", static_cast<long long>(showMs));
    std::printf("facts and pictures: %lld and %lld of %d rows after %lld ms\n",
                static_cast<long long>(withFacts),
                static_cast<long long>(state.queue().thumbnails().size()), count,
                static_cast<long long>(probedMs));
    std::printf("frames while reading: %lld drawn, median %.1f ms, 95th %.1f ms, longest %.1f ms "
                "(at most %.1f ms running); main thread busy %.1f ms a second, longest gap %.1f "
                "ms\n",
                static_cast<long long>(frames.count()), frames.percentile(0.5),
                frames.percentile(0.95), frames.percentile(1), frames.longestRunning(),
                static_cast<double>(readingCpuUs) / static_cast<double>(probedMs), probingGapMs);

    timer.restart();
    state.launchBatch(dir.filePath(QStringLiteral("out")), *state.ffmpeg().installation());
    // The batch is planned off the main thread and starts when the plan is ready.
    waitUntil([&] { return state.batch().engine().isRunning(); }, 60'000);
    std::printf("convert: %lld ms until the batch is planned and running\n",
                static_cast<long long>(timer.elapsed()));
    QSignalSpy ticks(controller.model(), &QAbstractItemModel::dataChanged);
    waitUntil([&] { return state.batch().engine().activeProcessCount() == 8; }, 10'000);
    ticks.clear();
    frames.clear();
    const qint64 cpuBefore = threadCpuMicroseconds();
    stalls.start();
    QEventLoop reporting;
    QTimer::singleShot(5'000, &reporting, &QEventLoop::quit);
    reporting.exec();
    const double reportingGapMs = stalls.stop();
    const qint64 cpuUs = threadCpuMicroseconds() - cpuBefore;
    std::printf("progress: %lld row updates in 5 s from %lld jobs; main thread busy %.1f ms a "
                "second, longest gap %.1f ms\n",
                static_cast<long long>(ticks.size()),
                static_cast<long long>(state.batch().engine().activeProcessCount()),
                static_cast<double>(cpuUs) / 5000, reportingGapMs);
    std::printf("frames while reporting: %lld drawn, median %.1f ms, 95th %.1f ms, longest "
                "%.1f ms (at most %.1f ms running)\n",
                static_cast<long long>(frames.count()), frames.percentile(0.5),
                frames.percentile(0.95), frames.percentile(1), frames.longestRunning());
    std::printf("resident: %lld MB now, %lld MB at most (%lld MB before the queue)\n",
                static_cast<long long>(residentKilobytes() / 1024),
                static_cast<long long>(residentKilobytes("VmHWM") / 1024),
                static_cast<long long>(baseKilobytes / 1024));

    state.cancelConversion();
    waitUntil([&] { return !state.batch().engine().isRunning(); }, 30'000);
    timer.restart();
    controller.clear();
    const bool cleared = drawnWhen(
        [&] {
            const auto *zone = window->findChild<QQuickItem *>(QStringLiteral("emptyDropZoneCard"));
            return zone && zone->isVisible();
        },
        30'000);
    std::printf("clear: %lld ms until the drop zone is drawn\n",
                static_cast<long long>(timer.elapsed()));
    if (!cleared)
        return 1;
    return controller.model()->rowCount() == 0 ? 0 : 1;
}
