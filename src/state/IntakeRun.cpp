#include "IntakeRun.h"

#include "ChainedRun.h"
#include "platform/ThreadPriority.h"

#include <QCoroFuture>
#include <QMutex>

#include <utility>

namespace pelko {

struct IntakeRun::Arrivals {
    std::shared_ptr<ChainedRun> chain;
    QPointer<const QObject> receiver;
    Take take;
    QMutex mutex;
    QList<MediaFile> files;
    // A call of handOver is on its way.
    bool posted = false;
    qsizetype queued = 0;
};

IntakeRun::IntakeRun(std::shared_ptr<ChainedRun> chain, const QObject *receiver, Take take)
    : m_arrivals(std::make_shared<Arrivals>())
{
    m_arrivals->chain = std::move(chain);
    m_arrivals->receiver = receiver;
    m_arrivals->take = std::move(take);
}

QCoro::Task<IntakeRun::Scanned> IntakeRun::scan(QThreadPool &pool, QStringList urls,
                                                ConversionMode mode,
                                                std::optional<QString> destination)
{
    const std::shared_ptr<Arrivals> arrivals = m_arrivals;
    const std::shared_ptr<ChainedRun> chain = arrivals->chain;
    FileIntakeService::ScanSink sink;
    sink.stop = chain->token.flag();
    // Batches reach the main thread in the order found, all before the scan's own end.
    // Those found while it was busy are taken together.
    sink.accepted = [arrivals](QList<MediaFile> found) {
        const QMutexLocker lock(&arrivals->mutex);
        arrivals->files.append(std::move(found));
        if (!std::exchange(arrivals->posted, true))
            post(arrivals);
    };
    QFuture<IntakeScanResult> scanning =
        ThreadPriority::inBackground(&pool, [urls, mode, destination, sink, chain] {
            return FileIntakeService::scan(urls, mode, destination, sink);
        });
    IntakeScanResult result = co_await scanning;
    // A scan that ended at once may be reported before its batches have arrived, and a
    // large one arrives over several turns.
    for (bool waiting = true; waiting && arrivals->receiver;) {
        QCoro::Task<> arriving = chain->handlePosted();
        co_await arriving;
        const QMutexLocker lock(&arrivals->mutex);
        waiting = arrivals->posted;
    }
    co_return Scanned{std::move(result), arrivals->queued};
}

void IntakeRun::post(std::shared_ptr<Arrivals> arrivals)
{
    ChainedRun *chain = arrivals->chain.get();
    QMetaObject::invokeMethod(
        chain,
        [arrivals = std::move(arrivals)] {
            if (arrivals->receiver)
                handOver(arrivals);
        },
        Qt::QueuedConnection);
}

void IntakeRun::handOver(const std::shared_ptr<Arrivals> &arrivals)
{
    // A large intake reaches the window in steps, with frames drawn between them.
    constexpr qsizetype perTurn = 1000;
    QList<MediaFile> found;
    {
        const QMutexLocker lock(&arrivals->mutex);
        if (arrivals->chain->token.isStopped())
            arrivals->files.clear();
        if (arrivals->files.size() <= perTurn) {
            found.swap(arrivals->files);
        } else {
            found = arrivals->files.first(perTurn);
            arrivals->files.remove(0, perTurn);
        }
        arrivals->posted = !arrivals->files.isEmpty();
        if (arrivals->posted)
            post(arrivals);
    }
    if (!found.isEmpty())
        arrivals->queued += arrivals->take(std::move(found));
}

} // namespace pelko
