#pragma once

#include "ReadBudget.h"

#include <QObject>

#include <atomic>
#include <memory>

namespace pelko {

// The one way work is cancelled: its owner stops the token (at a cancel, a quit, in its
// destructor before its pools wait), work on the owner's thread hears `stopped`, and work
// on other threads reads flag(). Stopped once, for good. Main thread only, but for flag().
class CancelToken : public QObject {
    Q_OBJECT

public:
    void stop()
    {
        if (m_stopped->exchange(true))
            return;
        Q_EMIT stopped();
    }
    // For a caller that listeners must not re-enter (a failed write of the output, a
    // signal's arrival): the flag turns at once, `stopped` follows from the event loop.
    void stopQueued()
    {
        if (m_stopped->exchange(true))
            return;
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT stopped(); }, Qt::QueuedConnection);
    }
    [[nodiscard]] bool isStopped() const { return m_stopped->load(); }
    // For work on other threads, which must not touch this object: set once it stops.
    [[nodiscard]] ReadBudget::Stop flag() const { return m_stopped; }

Q_SIGNALS:
    void stopped();

private:
    std::shared_ptr<std::atomic<bool>> m_stopped = std::make_shared<std::atomic<bool>>(false);
};

} // namespace pelko
