#pragma once

#include "FileIntakeService.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>

class QThreadPool;

namespace pelko {

class ChainedRun;

// One intake's scan: the folders walked on a pool thread, and the files the mode takes
// handed to the main thread as they are found, in the order found, in steps that leave the
// window frames between them. Made and awaited on the main thread.
class IntakeRun {
public:
    struct Scanned {
        IntakeScanResult result;
        // How many of the files found `take` queued.
        qsizetype queued = 0;
    };
    // Takes a step of the files found, on the main thread; returns how many it queued.
    using Take = std::function<qsizetype(QList<MediaFile>)>;

    // `chain`'s cancel ends the scan and drops what it found and has not handed over;
    // nothing is handed over once `receiver`, which `take` belongs to, is gone.
    IntakeRun(std::shared_ptr<ChainedRun> chain, const QObject *receiver, Take take);

    // Resolves once the scan has ended and all it found has been handed over. The result's
    // acceptedFiles stays empty: those went to `take`.
    QCoro::Task<Scanned> scan(QThreadPool &pool, QStringList urls, ConversionMode mode,
                              std::optional<QString> destination);

private:
    // What the scan has found and the main thread has not taken yet, shared with the
    // scanning thread and the calls posted to the main thread.
    struct Arrivals;
    // Has handOver called on the main thread; from any thread, with the lock held.
    static void post(std::shared_ptr<Arrivals> arrivals);
    static void handOver(const std::shared_ptr<Arrivals> &arrivals);

    std::shared_ptr<Arrivals> m_arrivals;
};

} // namespace pelko
