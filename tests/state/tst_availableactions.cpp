/*
 * Checks, row by row, which actions AvailableActions::in offers for a given state. rule_data fills
 * a table with the four inputs and the expected result; Qt Test then calls rule once for each row,
 * which passes the inputs in together and compares the whole result. A running batch outweighs the
 * other inputs: its rows expect cancel alone beside add.
 */
#include "TestRegistry.h"
#include "state/AvailableActions.h"

#include <QTest>

using namespace pelko;

// Lets a whole AvailableActions travel as one column value, stored in the test table and read back
// by QFETCH.
Q_DECLARE_METATYPE(pelko::AvailableActions)

// What may be done now, from the queue, an intake, the FFmpeg found and the batch.
class AvailableActionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rule_data()
    {
        QTest::addColumn<int>("queued");
        QTest::addColumn<bool>("intake");
        QTest::addColumn<bool>("installation");
        QTest::addColumn<bool>("running");
        QTest::addColumn<AvailableActions>("expected");
        // Fixes add at true, so each row also expects adding to stay possible, even during a
        // batch. The four arguments are plain bools, so their order matters: clear, start, cancel,
        // switchMode.
        const auto actions = [](bool clear, bool start, bool cancel, bool switchMode) {
            return AvailableActions{.add = true,
                                    .clear = clear,
                                    .start = start,
                                    .cancel = cancel,
                                    .switchMode = switchMode};
        };
        QTest::newRow("nothing") << 0 << false << true << false
                                 << actions(false, false, false, true);
        QTest::newRow("files waiting")
            << 3 << false << true << false << actions(true, true, false, true);
        // Clear ends the intake, whether or not a file has arrived yet.
        QTest::newRow("folder being read, nothing in yet")
            << 0 << true << true << false << actions(true, false, false, true);
        QTest::newRow("folder being read, files in")
            << 3 << true << true << false << actions(true, false, false, true);
        // Differs from "files waiting" in the installation alone: start goes, while clear and
        // switchMode stay.
        QTest::newRow("no FFmpeg")
            << 3 << false << false << false << actions(true, false, false, true);
        QTest::newRow("batch running")
            << 3 << false << true << true << actions(false, false, true, false);
        QTest::newRow("batch running, queue emptied meanwhile")
            << 0 << false << true << true << actions(false, false, true, false);
        QTest::newRow("batch running, FFmpeg gone meanwhile")
            << 3 << false << false << true << actions(false, false, true, false);
    }
    void rule()
    {
        QFETCH(int, queued);
        QFETCH(bool, intake);
        QFETCH(bool, installation);
        QFETCH(bool, running);
        QFETCH(AvailableActions, expected);
        QCOMPARE(AvailableActions::in({.queued = queued,
                                       .intakeRunning = intake,
                                       .hasInstallation = installation,
                                       .batchRunning = running}),
                 expected);
    }
};

PELKO_REGISTER_TEST(AvailableActionsTest)

#include "tst_availableactions.moc"
