#include "ChildProcess.h"

#include <QCoroProcess>
#include <QProcess>

namespace pelko {

QCoro::Task<std::optional<CapturedRun>> runAndCapture(QString program, QStringList arguments,
                                                      std::chrono::milliseconds limit)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    auto coro = qCoro(process);
    const bool started = co_await coro.start(program, arguments, QIODevice::ReadOnly, limit);
    if (!started)
        co_return std::nullopt;
    const bool finished = co_await coro.waitForFinished(limit);
    if (!finished) {
        process.kill();
        co_await coro.waitForFinished(std::chrono::milliseconds(-1));
        co_return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        co_return std::nullopt;
    std::optional<CapturedRun> run =
        CapturedRun{process.exitCode(), process.readAllStandardOutput()};
    co_return run;
}

} // namespace pelko
