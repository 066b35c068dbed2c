#pragma once

#include "platform/ReadBudget.h"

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
    [[nodiscard]] bool isStopped() const { return m_stopped->load(); }
    // For work on other threads, which must not touch this object: set once it stops.
    [[nodiscard]] ReadBudget::Stop flag() const { return m_stopped; }

Q_SIGNALS:
    void stopped();

private:
    std::shared_ptr<std::atomic<bool>> m_stopped = std::make_shared<std::atomic<bool>>(false);
};

// Runs a child from the calling thread's event loop, standard error discarded, its data
// held to `dataLimit` bytes when one is given (prepareChildProcess). Absent when it cannot
// start, crashes, overruns `limit` or is stopped (it is then killed).
[[nodiscard]] QCoro::Task<std::optional<CapturedRun>>
runAndCapture(QString program, QStringList arguments, std::chrono::milliseconds limit,
              std::shared_ptr<ChildStop> stop = nullptr, qint64 dataLimit = 0);

} // namespace pelko
