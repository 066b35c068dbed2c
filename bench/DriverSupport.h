#pragma once

#include "state/AppState.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

// What the benchmark drivers that run an AppState share.
namespace pelko::bench {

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
