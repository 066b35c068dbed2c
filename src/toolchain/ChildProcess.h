#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace pelko {

struct CapturedRun {
    int exitCode = 0;
    QByteArray standardOutput;
};

// Stops the runs handed it: the running children are killed and none starts after.
// Main thread only.
class ChildStop : public QObject {
    Q_OBJECT

public:
    void stop();
    [[nodiscard]] bool isStopped() const { return m_stopped; }

Q_SIGNALS:
    void stopped();

private:
    bool m_stopped = false;
};

// Runs a child from the calling thread's event loop, standard error discarded.
// Absent when it cannot start, crashes, overruns `limit` or is stopped (it is then killed).
[[nodiscard]] QCoro::Task<std::optional<CapturedRun>>
runAndCapture(QString program, QStringList arguments, std::chrono::milliseconds limit,
              std::shared_ptr<ChildStop> stop = nullptr);

} // namespace pelko
