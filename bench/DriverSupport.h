#pragma once

#include "state/AppState.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

#include <unistd.h>

// What the benchmark drivers that run an AppState share.
namespace pelko::bench {

inline bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// COUNT links to one small file, in `folders` folders d00, d01, … of in/.
inline bool makeSources(const QDir &work, int count, int folders)
{
    const QString original = work.filePath(QStringLiteral("source.mp4"));
    if (!writeFile(original, "x"))
        return false;
    for (int folder = 0; folder < folders; ++folder)
        work.mkpath(QStringLiteral("in/d%1").arg(folder, 2, 10, QLatin1Char('0')));
    for (int i = 0; i < count; ++i) {
        const QString name = work.filePath(QStringLiteral("in/d%1/clip%2.mp4")
                                               .arg(i % folders, 2, 10, QLatin1Char('0'))
                                               .arg(i, 5, 10, QLatin1Char('0')));
        if (::link(QFile::encodeName(original).constData(), QFile::encodeName(name).constData()) !=
            0)
            return false;
    }
    return true;
}

// Runs the event loop until `signal` of `sender` comes.
template <typename Sender, typename Signal> void waitFor(const Sender *sender, Signal signal)
{
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets a StallWatch tick once more, so that a gap that has just ended is counted.
inline void tickAgain()
{
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

// The services of an AppState with no desktop, whose only FFmpeg is `ffmpeg`.
inline AppStateServices standInServices(PreferenceStore &preferences, MediaProbeService *probe,
                                        const QString &ffmpeg, bool showsQueue)
{
    return AppStateServices{.preferences = &preferences,
                            .probeService = probe,
                            .searchPaths = FFmpegSearchPaths{.resourcesFolder = std::nullopt,
                                                             .ffmpegCandidates = {ffmpeg},
                                                             .ffprobeCandidates = {},
                                                             .loginShell = QString()},
                            .panels = nullptr,
                            .fileViewer = nullptr,
                            .appearance = nullptr,
                            .downloadsFolder = std::nullopt,
                            .showsQueue = showsQueue};
}

// A shell script for an ffmpeg that the search takes (H.264 and AAC) and that runs
// `conversion` for each conversion.
inline QByteArray standInFFmpeg(const QByteArray &conversion)
{
    return "#!/bin/sh\n"
           "case \"$1\" in\n"
           "  -version) echo 'ffmpeg version 6.1.1'; exit 0;;\n"
           "  -hide_banner) printf ' V....D libx264 H.264\\n A....D aac AAC\\n'; exit 0;;\n"
           "esac\n" +
           conversion;
}

// What a driver run as `NAME FOLDER COUNT` works on: COUNT sources in `folders` folders
// below FOLDER (makeSources) and the ffmpeg stand-in FOLDER/ffmpeg, which runs `conversion`.
struct Workbench {
    QDir work;
    int count = 0;
    QString ffmpeg;
};

// Absent, with the usage or the failure printed, where the arguments are wrong or the files
// cannot be made.
inline std::optional<Workbench> workbench(const QStringList &arguments, int folders,
                                          const QByteArray &conversion)
{
    const int count = arguments.size() == 3 ? arguments[2].toInt() : 0;
    if (count <= 0) {
        std::fprintf(stderr, "usage: %s FOLDER COUNT\n",
                     qPrintable(QFileInfo(arguments.value(0)).fileName()));
        return std::nullopt;
    }
    Workbench bench{QDir(arguments[1]), count,
                    QDir(arguments[1]).filePath(QStringLiteral("ffmpeg"))};
    if (!makeSources(bench.work, count, folders) ||
        !writeFile(bench.ffmpeg, standInFFmpeg(conversion)) ||
        !QFile::setPermissions(bench.ffmpeg,
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        std::fprintf(stderr, "cannot make the sources in %s\n", qPrintable(arguments[1]));
        return std::nullopt;
    }
    return bench;
}

// The main thread's longest gap between two ticks of a 4 ms timer.
class StallWatch {
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestUs = std::max(m_longestUs, (now - m_last) / 1000);
            m_last = now;
        });
        m_clock.start();
    }
    void start()
    {
        m_longestUs = 0;
        m_last = m_clock.nsecsElapsed();
        m_timer.start(4);
    }
    // In milliseconds, since start(), up to the last tick.
    [[nodiscard]] double longest() const { return static_cast<double>(m_longestUs) / 1000; }
    // The same, and no more ticks.
    double stop()
    {
        m_timer.stop();
        return longest();
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestUs = 0;
};

} // namespace pelko::bench
