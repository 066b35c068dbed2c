/*
 * Runs one child to its end inside a coroutine and hands back its exit code and output, or
 * nothing. The process lives in the coroutine's frame, so the calling thread's event loop must
 * keep running until the task ends.
 */
#include "ChildProcess.h"

#include "ChildProcessSetup.h"

#include <QCoroProcess>
#include <QProcess>

namespace pelko {

QCoro::Task<std::optional<CapturedRun>> runAndCapture(QString program, QStringList arguments,
                                                      std::chrono::milliseconds limit,
                                                      std::shared_ptr<CancelToken> stop,
                                                      qint64 dataLimit)
{
    if (stop && stop->isStopped())
        co_return std::nullopt;
    QProcess process;
    prepareChildProcess(process, -1, dataLimit);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (stop)
        QObject::connect(stop.get(), &CancelToken::stopped, &process, &QProcess::kill);
    process.setProgram(program);
    process.setArguments(arguments);
    startChildProcess(process, QIODevice::ReadOnly);
    auto coro = qCoro(process);
    // Awaited tasks live in named locals: GCC 12 mishandles temporaries in co_await.
    QCoro::Task<bool> starting = coro.waitForStarted(limit);
    const bool started = co_await starting;
    if (!started)
        co_return std::nullopt;
    // The limit counts afresh here: with 5 s, a child that takes 4 s to start may still run for 5
    // s more.
    QCoro::Task<bool> running = coro.waitForFinished(limit);
    const bool finished = co_await running;
    if (!finished) {
        process.kill();
        QCoro::Task<bool> dying = coro.waitForFinished(std::chrono::milliseconds(-1));
        // Waits without a limit for the killed child to be gone before its QProcess is destroyed.
        co_await dying;
        co_return std::nullopt;
    }
    // A child killed through `stop` counts as crashed and leaves here.
    if (process.exitStatus() != QProcess::NormalExit)
        co_return std::nullopt;
    std::optional<CapturedRun> run =
        CapturedRun{process.exitCode(), process.readAllStandardOutput()};
    co_return run;
}

} // namespace pelko
