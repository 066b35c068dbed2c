#pragma once

#include <QSemaphore>
#include <QThreadPool>

namespace pelko::test {

// Keeps every thread of Qt's global pool busy until it goes out of scope, as the window's
// painting helpers would: work that still ends meanwhile runs on a pool of its own.
class HeldThreadPool {
public:
    HeldThreadPool()
    {
        for (int thread = 0; thread < m_threads; ++thread)
            QThreadPool::globalInstance()->start([this] { m_held.acquire(); });
    }
    ~HeldThreadPool()
    {
        m_held.release(m_threads);
        QThreadPool::globalInstance()->waitForDone();
    }
    HeldThreadPool(const HeldThreadPool &) = delete;
    HeldThreadPool &operator=(const HeldThreadPool &) = delete;

private:
    const int m_threads = QThreadPool::globalInstance()->maxThreadCount();
    QSemaphore m_held;
};

} // namespace pelko::test
