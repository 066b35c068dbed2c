#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace pelko {

// What one or more lines of ffmpeg's `-progress` stream reported.
struct ProgressReport {
    std::optional<double> progress;
    std::optional<QString> speed;

    friend bool operator==(const ProgressReport &, const ProgressReport &) = default;
};

// One key=value line of the progress stream. Only "progress=end" reports 1.0; progress
// from the output time stops at 0.995.
[[nodiscard]] ProgressReport parseProgressLine(const QString &line, double totalDuration);

// The output of one running ffmpeg: its progress stream split into lines and throttled,
// and the tail of its error text. Main thread only.
class ProcessIOState {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr qsizetype stdoutBufferLimit = 65536;
    static constexpr qsizetype stderrTailLimit = 262144;
    static constexpr std::chrono::milliseconds progressInterval{80};

    explicit ProcessIOState(double duration)
        : m_duration(duration)
    {
    }

    // The merged report of the chunk's complete lines, unless one was given less than
    // `progressInterval` ago and this one does not finish the run.
    [[nodiscard]] std::optional<ProgressReport> appendStdout(const QByteArray &chunk,
                                                             Clock::time_point now);
    void appendStderr(const QByteArray &chunk);
    [[nodiscard]] QString standardErrorText() const;

private:
    double m_duration;
    QString m_stdoutBuffer;
    QByteArray m_stderrData;
    std::optional<Clock::time_point> m_lastProgressEmit;
};

} // namespace pelko
