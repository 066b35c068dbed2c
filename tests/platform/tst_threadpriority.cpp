#include "TestRegistry.h"
#include "platform/ThreadPriority.h"

#include <QTest>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

using namespace pelko;

namespace {

// The calling thread's niceness, or -100 on the test's own thread, where a waiting
// QFuture could have run the work itself.
int poolThreadNiceness()
{
    return QThread::currentThread() == qApp->thread() ? -100 : getpriority(PRIO_PROCESS, 0);
}

// Waits without QFuture::result(), which would run a work not yet started on this thread.
template <typename T> T finished(QFuture<T> future)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }))
        return -1;
    return future.result();
}

} // namespace

// Background work runs at one priority below the window's thread, however many kinds of
// work a pool thread has run.
class ThreadPriorityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void backgroundPriorityDoesNotCompound()
    {
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
        const int expected = std::min(getpriority(PRIO_PROCESS, 0) + 10, 19);
        // Each lambda is a type of its own, as each caller's work is.
        QCOMPARE(finished(ThreadPriority::inBackground(&pool, [] { return poolThreadNiceness(); })),
                 expected);
        QCOMPARE(
            finished(ThreadPriority::inBackground(&pool, [] { return poolThreadNiceness() + 0; })),
            expected);
        QCOMPARE(finished(ThreadPriority::inBackground(&pool,
                                                       [] {
                                                           ThreadPriority::lowerCurrentThread();
                                                           return poolThreadNiceness();
                                                       })),
                 expected);
    }
};

PELKO_REGISTER_TEST(ThreadPriorityTest)

#include "tst_threadpriority.moc"
