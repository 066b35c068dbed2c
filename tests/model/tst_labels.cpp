/*
 * Checks how sizes, durations, percentages and file names are turned into what the user reads.
 * Each test is a pair of slots: the one ending in _data fills a table, and Qt Test runs its
 * partner once per row, fetching the columns by name. The rows gather around the edges, where
 * rounding changes the unit, where a value stops being shown and where a number no longer fits a
 * qint64. The durations share one upper bound, so the constants for it are kept at the top.
 */
#include "TestRegistry.h"
#include "model/Labels.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace pelko;

namespace {
using Label = std::optional<QString>;
using Whole = std::optional<qint64>;
// The empty results are named and typed because a row's value must have exactly the type of its
// column, which a bare std::nullopt has not.
const Label noLabel;
const Whole none;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr qint64 largest = std::numeric_limits<qint64>::max();
// The next double above the bound, less than a microsecond away, so the rows that use it tell an
// inclusive limit from an exclusive one.
const double justBeyondACentury = std::nextafter(Labels::longestDuration, infinity);
} // namespace

class LabelsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void byteCount_data()
    {
        // The casts in the rows are needed: Qt Test matches each value against the column type,
        // and a plain 0 would be an int.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("label");
        QTest::newRow("zero") << qint64(0) << "Zero KB";
        QTest::newRow("one byte") << qint64(1) << "1 byte";
        QTest::newRow("bytes") << qint64(999) << "999 bytes";
        // Units step by 1000 and not by 1024, so 1000, 1023 and 1024 bytes all come out as 1 KB.
        QTest::newRow("a thousand is a KB") << qint64(1000) << "1 KB";
        QTest::newRow("1023 in decimal units") << qint64(1023) << "1 KB";
        QTest::newRow("1024 in decimal units") << qint64(1024) << "1 KB";
        QTest::newRow("kilobytes") << qint64(345'678) << "346 KB";
        // 999.499 KB rounds to 999 KB, while the 999.6 KB of the next row would round to 1000 KB
        // and moves up a unit instead.
        QTest::newRow("just under a rounded MB") << qint64(999'499) << "999 KB";
        QTest::newRow("rounds into megabytes") << qint64(999'600) << "1 MB";
        // Megabytes show one decimal and gigabytes two, and zeros at the end are dropped, so
        // 2'000'000 bytes read 2 MB.
        QTest::newRow("megabytes") << qint64(12'345'678) << "12.3 MB";
        QTest::newRow("whole megabytes") << qint64(2'000'000) << "2 MB";
        QTest::newRow("gigabytes") << qint64(1'250'000'000) << "1.25 GB";
        QTest::newRow("terabytes") << qint64(3'000'000'000'000) << "3 TB";
        QTest::newRow("the largest size") << largest << "9.22 EB";
        QTest::newRow("minus one byte") << qint64(-1) << "-1 byte";
        // The lowest qint64 has no positive counterpart, so taking its absolute value as a qint64
        // would overflow.
        QTest::newRow("the lowest count") << std::numeric_limits<qint64>::min() << "-9.22 EB";
    }
    void byteCount()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, label);
        QCOMPARE(Labels::byteCount(bytes), label);
    }

    // The bound every shown duration keeps.
    void shownSeconds_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<Whole>("shown");
        QTest::newRow("zero") << 0.0 << none;
        // Negative zero equals zero in a comparison, so it gives no value either.
        QTest::newRow("negative zero") << -0.0 << none;
        QTest::newRow("negative") << -3.0 << none;
        QTest::newRow("not a number") << notANumber << none;
        QTest::newRow("infinite") << infinity << none;
        QTest::newRow("minus infinite") << -infinity << none;
        // The sign is judged before the rounding: 1e-9 is above zero and so is shown, as 0, while
        // zero itself is not shown.
        QTest::newRow("a sliver rounds to zero") << 1e-9 << Whole(0);
        QTest::newRow("half rounds up") << 0.5 << Whole(1);
        // The bound itself still counts: 36'500 days of 86'400 seconds make 3'153'600'000.
        QTest::newRow("a century") << Labels::longestDuration << Whole(3'153'600'000);
        QTest::newRow("just beyond a century") << justBeyondACentury << none;
        // Converting such a double to a qint64 is undefined, so the bound has to be checked before
        // the conversion.
        QTest::newRow("beyond any integer") << 1e300 << none;
    }
    void shownSeconds()
    {
        QFETCH(double, seconds);
        QFETCH(Whole, shown);
        QCOMPARE(Labels::shownSeconds(seconds), shown);
    }

    void clockDuration_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<Label>("label");
        QTest::newRow("zero") << 0.0 << noLabel;
        QTest::newRow("negative") << -3.0 << noLabel;
        QTest::newRow("nan") << notANumber << noLabel;
        QTest::newRow("infinite") << infinity << noLabel;
        QTest::newRow("under half a second") << 0.4 << Label("00:00");
        QTest::newRow("half rounds up") << 0.5 << Label("00:01");
        QTest::newRow("one minute five") << 65.0 << Label("01:05");
        // Rounding comes before the split into fields: 3599.4 becomes 3599, which is 59:59, and
        // 3599.6 becomes 3600, which is 1:00:00 and not 59:60.
        QTest::newRow("just under an hour") << 3599.4 << Label("59:59");
        QTest::newRow("rounds to an hour") << 3599.6 << Label("1:00:00");
        // 3725 is 3600 + 2 * 60 + 5. Minutes and seconds keep two digits, the hours take as many
        // as they need.
        QTest::newRow("hours unpadded") << 3725.0 << Label("1:02:05");
        QTest::newRow("hours unlimited") << 360000.0 << Label("100:00:00");
        // 3'153'600'000 seconds divided by 3600 make 876'000 hours, the longest label there is.
        QTest::newRow("a century") << Labels::longestDuration << Label("876000:00:00");
        QTest::newRow("just beyond a century") << justBeyondACentury << noLabel;
        QTest::newRow("beyond a century") << 1e10 << noLabel;
        QTest::newRow("beyond any integer") << 1e300 << noLabel;
    }
    void clockDuration()
    {
        QFETCH(double, duration);
        QFETCH(Label, label);
        QCOMPARE(Labels::clockDuration(duration), label);
    }

    void totalDuration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<Label>("label");
        QTest::newRow("zero") << 0.0 << noLabel;
        QTest::newRow("negative") << -60.0 << noLabel;
        QTest::newRow("not a number") << notANumber << noLabel;
        QTest::newRow("infinite") << infinity << noLabel;
        // Short but not empty gives a label of 0s, whereas zero gives none.
        QTest::newRow("under half a second") << 0.4 << Label("0s");
        QTest::newRow("seconds") << 59.4 << Label("59s");
        // 59.5 rounds to 60 seconds before the unit is chosen, so it reads 1m 0s and not 60s.
        QTest::newRow("rounds to a minute") << 59.5 << Label("1m 0s");
        QTest::newRow("minutes and seconds") << 127.0 << Label("2m 7s");
        QTest::newRow("just under an hour rounds up") << 3599.5 << Label("1h 0m");
        // From an hour on the seconds are left out: 3900 is 3600 + 5 * 60.
        QTest::newRow("hours and minutes") << 3900.0 << Label("1h 5m");
        QTest::newRow("a century") << Labels::longestDuration << Label("876000h 0m");
        QTest::newRow("just beyond a century") << justBeyondACentury << noLabel;
    }
    void totalDuration()
    {
        QFETCH(double, seconds);
        QFETCH(Label, label);
        QCOMPARE(Labels::totalDuration(seconds), label);
    }

    void percent_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<qint64>("percent");
        QTest::newRow("none") << 0.0 << qint64(0);
        QTest::newRow("all") << 1.0 << qint64(100);
        // 0.125 has an exact binary form, so this is truly 12.5 percent and tests the rounding
        // rule, not the error of a decimal fraction.
        QTest::newRow("a half rounds up") << 0.125 << qint64(13);
        QTest::newRow("below a half rounds down") << 0.004 << qint64(0);
        QTest::newRow("a negative half rounds away from zero") << -0.125 << qint64(-13);
        QTest::newRow("beyond all") << 1.5 << qint64(150);
        // Neither of these two has a percentage to show, and infinity gives 0 here instead of the
        // limit that large finite values are held at.
        QTest::newRow("not a number") << notANumber << qint64(0);
        QTest::newRow("infinite") << infinity << qint64(0);
        // The limit of 10^15 lies well within a qint64, so the conversion after it is defined.
        QTest::newRow("held at a quadrillion") << 1e300 << qint64(1'000'000'000'000'000);
        QTest::newRow("held at minus a quadrillion") << -1e300 << qint64(-1'000'000'000'000'000);
    }
    void percent()
    {
        QFETCH(double, fraction);
        QFETCH(qint64, percent);
        QCOMPARE(Labels::percent(fraction), percent);
    }

    void savedPercent_data()
    {
        QTest::addColumn<qint64>("input");
        QTest::addColumn<qint64>("output");
        QTest::addColumn<Whole>("saved");
        // The share saved is (2000 - 500) / 2000, or 75 percent.
        QTest::newRow("three quarters") << qint64(2000) << qint64(500) << Whole(75);
        QTest::newRow("all of it") << qint64(2000) << qint64(0) << Whole(100);
        QTest::newRow("the same size") << qint64(5000) << qint64(5000) << Whole(0);
        QTest::newRow("below half a percent") << qint64(1'000'000) << qint64(996'000) << Whole(0);
        QTest::newRow("over half a percent") << qint64(1'000'000) << qint64(994'000) << Whole(1);
        // The ratio taken first gave 0.57499… here, and the window said 57 where the
        // command line said 58.
        QTest::newRow("a half rounds up") << qint64(40'000'000) << qint64(17'000'000) << Whole(58);
        // The output is 0.4 percent larger, which rounds to 0; the next row is 0.5 percent larger
        // and rounds away from zero to -1.
        QTest::newRow("larger within half a percent")
            << qint64(1'000'000) << qint64(1'004'000) << Whole(0);
        QTest::newRow("larger by a half") << qint64(1'000'000) << qint64(1'005'000) << Whole(-1);
        QTest::newRow("a tenth larger") << qint64(2'000'000) << qint64(2'200'000) << Whole(-10);
        // The growth is about 9.22e18 times the input. As a percentage that is beyond a qint64, so
        // it is held at the limit the percent rows show.
        QTest::newRow("vastly larger") << qint64(1) << largest << Whole(-1'000'000'000'000'000);
        QTest::newRow("the largest sizes") << largest << largest << Whole(0);
        // Without an input there is nothing to divide by, so there is no figure. An output of zero
        // is valid and saves 100 percent.
        QTest::newRow("no input") << qint64(0) << qint64(1000) << none;
        QTest::newRow("a negative input") << qint64(-1000) << qint64(10) << none;
        QTest::newRow("a negative output") << qint64(1000) << qint64(-10) << none;
    }
    void savedPercent()
    {
        QFETCH(qint64, input);
        QFETCH(qint64, output);
        QFETCH(Whole, saved);
        QCOMPARE(Labels::savedPercent(input, output), saved);
    }

    // A dot that begins a name makes it hidden: that name has no extension, whatever
    // follows the dot.
    void extension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("withoutExtension");
        // The case of the extension is kept; nothing is lowered on the way.
        QTest::newRow("as written") << "/media/clip.MOV"
                                    << "MOV"
                                    << "/media/clip";
        QTest::newRow("the last dot") << "a.tar.gz"
                                      << "gz"
                                      << "a.tar";
        QTest::newRow("hidden, no extension") << ".mp4"
                                              << ""
                                              << ".mp4";
        QTest::newRow("hidden in a folder") << "/media/.mp4"
                                            << ""
                                            << "/media/.mp4";
        QTest::newRow("hidden with an extension") << "/media/.take.mp4"
                                                  << "mp4"
                                                  << "/media/.take";
        // Only the first dot counts as the hidden mark, so the second one begins the extension and
        // a single dot is left as the name.
        QTest::newRow("two leading dots") << "..mp4"
                                          << "mp4"
                                          << ".";
        // The extension is empty, yet the dot goes from the name, unlike in the rows for hidden
        // names.
        QTest::newRow("a trailing dot") << "clip."
                                        << ""
                                        << "clip";
        QTest::newRow("none") << "/media/README"
                              << ""
                              << "/media/README";
        // Dots are looked for after the last slash only, or this path would be cut inside its
        // folder.
        QTest::newRow("a dot in a folder only") << "/media/album.flac/track"
                                                << ""
                                                << "/media/album.flac/track";
        QTest::newRow("a dot in a folder and the name") << "/media/album.flac/track.mp3"
                                                        << "mp3"
                                                        << "/media/album.flac/track";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void extension()
    {
        QFETCH(QString, path);
        QFETCH(QString, extension);
        QFETCH(QString, withoutExtension);
        // Both results are turned into strings so that they compare with the fetched columns as
        // the same type.
        QCOMPARE(Labels::extension(path).toString(), extension);
        QCOMPARE(Labels::withoutExtension(path).toString(), withoutExtension);
    }
};

PELKO_REGISTER_TEST(LabelsTest)
#include "tst_labels.moc"
