/*
 * Checks the text for the time left, from fractions of a second up to infinity. The seconds are
 * rounded first, and the larger units are then cut down, not rounded.
 */
#include "TestRegistry.h"
#include "model/RemainingTime.h"

#include <QTest>

#include <limits>

using namespace pelko;

class RemainingTimeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formatDuration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");

        QTest::newRow("30.4 s") << 30.4 << "30s left";
        // 0.2 rounds to 0 but is lifted to 1, as are negative numbers and NaN.
        QTest::newRow("0.2 s") << 0.2 << "1s left";
        QTest::newRow("negative") << -12.0 << "1s left";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "1s left";
        QTest::newRow("59.4 s") << 59.4 << "59s left";
        QTest::newRow("59.5 s rounds to a minute") << 59.5 << "about 1 min left";
        QTest::newRow("90 s") << 90.0 << "about 1 min left";
        QTest::newRow("120 s") << 120.0 << "about 2 min left";
        QTest::newRow("600 s") << 600.0 << "about 10 min left";
        QTest::newRow("3599 s") << 3599.0 << "about 59 min left";
        // 3725 is 3600 + 2 × 60 + 5, and the 5 seconds are dropped.
        QTest::newRow("3725 s") << 3725.0 << "about 1h 2m left";
        QTest::newRow("7199.6 s") << 7199.6 << "about 2h 0m left";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity()
                                  << "about 876000h 0m left";
    }
    void formatDuration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        // Inside the class the bare name means the slot, which takes no arguments, so the function
        // needs its namespace.
        QCOMPARE(pelko::formatDuration(seconds), text);
    }
};

PELKO_REGISTER_TEST(RemainingTimeTest)
#include "tst_remainingtime.moc"
