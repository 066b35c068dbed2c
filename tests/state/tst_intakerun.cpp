/*
 * Checks when IntakeRun hands the files found by a scan in a thread pool to its callback. The test
 * lets the pool finish while its own thread is blocked, then cancels the run, destroys the
 * receiver or does neither, and only afterwards lets the waiting results through. What the
 * callback received and what the scan reports as queued must agree.
 */
#include "StateFixtures.h"
#include "TestRegistry.h"
#include "state/ChainedRun.h"
#include "state/IntakeRun.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace pelko;
using namespace pelko::test;

class IntakeRunTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What a scan found while the main thread was busy waits for it: a cancel drops it, and
    // a receiver that has gone gets none of it. Either way the scan resolves.
    void stoppedRunHandsNothingOver_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("receiverGone");
        QTest::addColumn<qsizetype>("taken");
        QTest::newRow("running on") << false << false << qsizetype(1500);
        QTest::newRow("cancelled") << true << false << qsizetype(0);
        QTest::newRow("receiver gone") << false << true << qsizetype(0);
    }
    void stoppedRunHandsNothingOver()
    {
        QFETCH(bool, cancel);
        QFETCH(bool, receiverGone);
        QFETCH(qsizetype, taken);
        QTemporaryDir dir;
        for (int file = 0; file < 1500; ++file)
            touch(dir.filePath(QStringLiteral("clip%1.mov").arg(file)));
        QThreadPool pool;
        const auto chain = std::make_shared<ChainedRun>();
        auto receiver = std::make_unique<QObject>();
        qsizetype received = 0;
        // The callback returns how many files it took, and the scan reports that as queued: 1500
        // when nothing stops the run.
        IntakeRun run(chain, receiver.get(), [&received](const QList<MediaFile> &found) {
            received += found.size();
            return found.size();
        });
        QCoro::Task<IntakeRun::Scanned> scanning =
            run.scan(pool, {dir.path()}, ConversionMode::videoToVideo, std::nullopt);
        // Blocks without running the event loop, so the scan has ended but nothing has reached the
        // callback yet.
        pool.waitForDone();
        QCOMPARE(received, 0);
        if (cancel)
            chain->token.stop();
        if (receiverGone)
            receiver.reset();
        const IntakeRun::Scanned scanned = QCoro::waitFor(std::move(scanning));
        QCOMPARE(received, taken);
        QCOMPARE(scanned.queued, taken);
        // Holds for the undisturbed run too: files given to the callback are not returned a second
        // time in the result.
        QVERIFY(scanned.result.acceptedFiles.isEmpty());
    }
};

PELKO_REGISTER_TEST(IntakeRunTest)
#include "tst_intakerun.moc"
