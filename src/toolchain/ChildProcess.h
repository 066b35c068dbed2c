#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QStringList>

#include <chrono>
#include <optional>

namespace pelko {

struct CapturedRun {
    int exitCode = 0;
    QByteArray standardOutput;
};

// Runs a child from the calling thread's event loop, standard error discarded.
// Absent when it cannot start, crashes or overruns `limit` (it is then killed).
[[nodiscard]] QCoro::Task<std::optional<CapturedRun>>
runAndCapture(QString program, QStringList arguments, std::chrono::milliseconds limit);

} // namespace pelko
