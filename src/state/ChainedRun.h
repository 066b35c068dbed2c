#pragma once

#include "platform/CancelToken.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <memory>

namespace pelko {

// One piece of work in a chain where each waits for the one before it (the probing of an
// intake, an intake itself). Lives on the main thread; its token's flag may be read
// anywhere.
class ChainedRun : public QObject {
    Q_OBJECT

public:
    CancelToken token;
    bool finished = false;

    void finish()
    {
        finished = true;
        Q_EMIT done();
    }

    // Resolves once `run` (if any) has finished.
    static QCoro::Task<> waitFor(std::shared_ptr<ChainedRun> run)
    {
        if (run && !run->finished) {
            auto ended = qCoro(run.get(), &ChainedRun::done);
            co_await ended;
        }
    }

    // Resolves once what other threads posted to this run before the call has been handled.
    QCoro::Task<> handlePosted()
    {
        auto reached = qCoro(this, &ChainedRun::postedHandled);
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT postedHandled(); }, Qt::QueuedConnection);
        co_await reached;
    }

Q_SIGNALS:
    void done();
    void postedHandled();
};

} // namespace pelko
