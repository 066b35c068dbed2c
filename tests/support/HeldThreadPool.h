#pragma once

#include <QSemaphore>
#include <QThreadPool>

namespace pelko::test {

// Keeps every thread of a pool busy until it goes out of scope, as Qt's painting helpers
// or a stuck task would: work that still ends meanwhile runs elsewhere.
class HeldThreadPool {
public:
    explicit HeldThreadPool(QThreadPool *pool = QThreadPool::globalInstance())
        : m_pool(pool)
        , m_threads(pool->maxThreadCount())
    {
        for (int thread = 0; thread < m_threads; ++thread)
            m_pool->start([this] { m_held.acquire(); });
    }
    ~HeldThreadPool()
    {
        m_held.release(m_threads);
        m_pool->waitForDone();
    }
    HeldThreadPool(const HeldThreadPool &) = delete;
    HeldThreadPool &operator=(const HeldThreadPool &) = delete;

private:
    QThreadPool *m_pool;
    int m_threads;
    QSemaphore m_held;
};

} // namespace pelko::test
