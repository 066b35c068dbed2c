#pragma once

#include "platform/CancelToken.h"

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

// Runs a child from the calling thread's event loop, standard error discarded, its data
// held to `dataLimit` bytes when one is given (prepareChildProcess). Absent when it cannot
// start, crashes, overruns `limit` or is stopped (it is then killed).
[[nodiscard]] QCoro::Task<std::optional<CapturedRun>>
runAndCapture(QString program, QStringList arguments, std::chrono::milliseconds limit,
              std::shared_ptr<CancelToken> stop = nullptr, qint64 dataLimit = 0);

} // namespace pelko
