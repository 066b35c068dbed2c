/*
 * Tests how the output of a running conversion is read: single progress lines, timed chunks of
 * standard output, and the tail kept of standard error. The chunk tests feed one ProcessIOState in
 * order, because a half line and the time of the last report carry over from one chunk to the
 * next. Two of the error tests pass the kept text on to simplifiedErrorReason, and the third
 * compares the tail itself.
 */
#include "TestRegistry.h"
#include "engine/FailureReason.h"
#include "engine/ProcessIOState.h"

#include <QTest>

#include <limits>

using namespace pelko;
using namespace std::chrono_literals;

namespace pelko {
// QCOMPARE finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// ProgressReport. A missing field prints as a dash: a progress of 0.25 without speed gives (0.25,
// -).
char *toString(const ProgressReport &report)
{
    const QString progress = report.progress ? QString::number(*report.progress) : "-";
    return QTest::toString(QStringLiteral("(%1, %2)").arg(progress, report.speed.value_or("-")));
}
} // namespace pelko

namespace {

using MaybeReport = std::optional<ProgressReport>;

ProgressReport progressOf(double fraction)
{
    return {fraction, {}};
}

} // namespace

class ProcessIOStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The microseconds become seconds and are divided by the duration: 2500000 over 10 s gives
    // 0.25. An unusable time or duration gives an empty report instead of a fraction.
    void parseProgressLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("duration");
        QTest::addColumn<ProgressReport>("expected");

        QTest::newRow("output time") << "out_time_us=2500000" << 10.0 << progressOf(0.25);
        QTest::newRow("output time N/A") << "out_time_us=N/A" << 10.0 << ProgressReport{};
        QTest::newRow("negative output time") << "out_time_us=-40000" << 10.0 << ProgressReport{};
        QTest::newRow("infinite output time") << "out_time_us=inf" << 10.0 << ProgressReport{};
        QTest::newRow("zero duration") << "out_time_us=2500000" << 0.0 << ProgressReport{};
        QTest::newRow("duration not a number")
            << "out_time_us=2500000" << std::numeric_limits<double>::quiet_NaN()
            << ProgressReport{};
        // A plain division would give 2.5 / infinity = 0, which looks like a valid start of
        // progress, so this duration has to be refused.
        QTest::newRow("infinite duration")
            << "out_time_us=2500000" << std::numeric_limits<double>::infinity() << ProgressReport{};
        QTest::newRow("negative duration") << "out_time_us=2500000" << -10.0 << ProgressReport{};
        QTest::newRow("tiny duration") << "out_time_us=2500000" << 1e-300 << progressOf(0.995);
        QTest::newRow("output time not a number") << "out_time_us=nan" << 10.0 << ProgressReport{};
        QTest::newRow("output time beyond a double")
            << "out_time_us=1" + QString(400, u'0') << 10.0 << ProgressReport{};
        // 25 s of 10 s would be 2.5, and the 9.99 s below 0.999. Both stop at 0.995, which leaves
        // 1.0 to the progress=end line.
        QTest::newRow("beyond the duration") << "out_time_us=25000000" << 10.0 << progressOf(0.995);
        QTest::newRow("just short of the end")
            << "out_time_us=9990000" << 10.0 << progressOf(0.995);
        QTest::newRow("zero output time") << "out_time_us=0" << 10.0 << progressOf(0);
        // The no-break space must be trimmed along with the ordinary blanks and the tab.
        QTest::newRow("spaces and tabs")
            << " \tout_time_us =\u00a0 1000000 " << 10.0 << progressOf(0.1);
        QTest::newRow("speed") << "speed=1.52x" << 10.0 << ProgressReport{{}, "1.52x"};
        QTest::newRow("speed with spaces")
            << "speed=  3.1x\t" << 10.0 << ProgressReport{{}, "3.1x"};
        QTest::newRow("speed N/A") << "speed=N/A" << 10.0 << ProgressReport{};
        QTest::newRow("speed blank") << "speed=   " << 10.0 << ProgressReport{};
        QTest::newRow("two equal signs") << "speed=1x=2" << 10.0 << ProgressReport{{}, "1x=2"};
        QTest::newRow("end") << "progress=end" << 10.0 << progressOf(1.0);
        QTest::newRow("end without duration") << "progress=end" << 0.0 << progressOf(1.0);
        QTest::newRow("continue") << "progress=continue" << 10.0 << ProgressReport{};
        QTest::newRow("other key") << "total_size=4096" << 10.0 << ProgressReport{};
        QTest::newRow("no equal sign") << "progress end" << 10.0 << ProgressReport{};
        QTest::newRow("nothing before") << "=end" << 10.0 << ProgressReport{};
        QTest::newRow("nothing after") << "speed=" << 10.0 << ProgressReport{};
        QTest::newRow("empty line") << "" << 10.0 << ProgressReport{};
    }
    void parseProgressLine()
    {
        QFETCH(QString, line);
        QFETCH(double, duration);
        QFETCH(ProgressReport, expected);
        QCOMPARE(pelko::parseProgressLine(line, duration), expected);
    }

    void appendStdout_data()
    {
        // The lists run in parallel: chunk i arrives atMilliseconds[i] after the start and must
        // return expected[i], with nullopt for no report.
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QList<int>>("atMilliseconds");
        QTest::addColumn<QList<MaybeReport>>("expected");

        const QByteArray tenth = "out_time_us=1000000\n";
        const QByteArray fifth = "out_time_us=2000000\n";
        const QByteArray third = "out_time_us=3000000\n";

        // A chunk returns at most one report. The later time replaces the earlier one, 2 s of 10 s
        // giving 0.2, and the speed from the line between them is kept.
        QTest::newRow("lines of one chunk merge")
            << QByteArrayList{"out_time_us=1000000\nspeed=1x\nout_time_us=2000000\nbitrate=8k\n"}
            << QList<int>{0} << QList<MaybeReport>{ProgressReport{0.2, "1x"}};
        QTest::newRow("merge keeps the last speed")
            << QByteArrayList{"speed=1x\nout_time_us=1000000\nspeed=2x\nprogress=continue\n"}
            << QList<int>{0} << QList<MaybeReport>{ProgressReport{0.1, "2x"}};
        QTest::newRow("second within 80 ms is dropped")
            << QByteArrayList{tenth, fifth} << QList<int>{0, 79}
            << QList<MaybeReport>{progressOf(0.1), std::nullopt};
        QTest::newRow("80 ms later passes") << QByteArrayList{tenth, fifth} << QList<int>{0, 80}
                                            << QList<MaybeReport>{progressOf(0.1), progressOf(0.2)};
        // The 90 ms count from the report delivered at 0. Counted from the one dropped at 50, the
        // gap would be 40 ms and the third would be lost.
        QTest::newRow("a dropped report does not restart the interval")
            << QByteArrayList{tenth, fifth, third} << QList<int>{0, 50, 90}
            << QList<MaybeReport>{progressOf(0.1), std::nullopt, progressOf(0.3)};
        QTest::newRow("the end always passes")
            << QByteArrayList{tenth, "speed=2x\nprogress=end\n"} << QList<int>{0, 10}
            << QList<MaybeReport>{progressOf(0.1), ProgressReport{1.0, "2x"}};
        QTest::newRow("a line split over two chunks")
            << QByteArrayList{"out_ti", "me_us=3000000\n"} << QList<int>{0, 100}
            << QList<MaybeReport>{std::nullopt, progressOf(0.3)};
        QTest::newRow("chunks without reports leave the interval alone")
            << QByteArrayList{"frame=12\nfps=25\n", tenth} << QList<int>{0, 10}
            << QList<MaybeReport>{std::nullopt, progressOf(0.1)};
        // Had the 70,000 bytes stayed in the buffer, the next line would be glued to them and its
        // key not recognised.
        QTest::newRow("a flood without line feeds is dropped")
            << QByteArrayList{QByteArray(70'000, 'x'), tenth} << QList<int>{0, 100}
            << QList<MaybeReport>{std::nullopt, progressOf(0.1)};
        // The byte 0xff never occurs in UTF-8. It costs the chunk its valid first line too, while
        // the next chunk is read as usual.
        QTest::newRow("a chunk that is not UTF-8 is ignored")
            << QByteArrayList{"out_time_us=1000000\n\xff\n", fifth} << QList<int>{0, 100}
            << QList<MaybeReport>{std::nullopt, progressOf(0.2)};
    }
    void appendStdout()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QList<int>, atMilliseconds);
        QFETCH(QList<MaybeReport>, expected);

        // One state serves the whole row, with a duration of 10 s. Arrival times are computed from
        // a single start, so the 79 and 80 ms rows need no sleeping and do not depend on the
        // machine's speed.
        ProcessIOState state(10);
        const ProcessIOState::Clock::time_point start = ProcessIOState::Clock::now();
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            const MaybeReport report =
                state.appendStdout(chunks[i], start + std::chrono::milliseconds(atMilliseconds[i]));
            QVERIFY2(report == expected[i], qPrintable(QStringLiteral("chunk %1").arg(i)));
        }
    }

    void standardErrorKeepsOnlyTheTail()
    {
        ProcessIOState state(0);
        QByteArray all;
        // Ten chunks of 5001 bytes and thirty of 10001 make 350040 bytes. The check after the loop
        // makes sure that this exceeds the limit, as otherwise nothing would be cut off.
        for (int i = 0; i < 40; ++i) {
            const QByteArray chunk = QByteArray::number(i).repeated(5000) + '\n';
            all += chunk;
            state.appendStderr(chunk);
        }
        QVERIFY(all.size() > ProcessIOState::stderrTailLimit);
        QCOMPARE(state.standardErrorText(),
                 QString::fromLatin1(all.right(ProcessIOState::stderrTailLimit)));
    }

    // A 10 MB error line keeps the memory at the tail's size and the reason at one short line.
    void aHugeErrorLineGivesAShortReason()
    {
        ProcessIOState state(0);
        const QByteArray block(1 << 20, 'e');
        for (int i = 0; i < 10; ++i)
            state.appendStderr(block);
        state.appendStderr("\n");
        const QString reason = simplifiedErrorReason(state.standardErrorText());
        QCOMPARE(reason.size(), 300);
        QVERIFY(reason.endsWith(u'\u2026'));
    }

    void standardErrorSurvivesBytesThatAreNotUTF8()
    {
        ProcessIOState state(0);
        // In Latin-1 0xe9 is an accented e, but in UTF-8 it starts a longer sequence, which the
        // full stop after it breaks. The reason must still be found, without the path and in lower
        // case.
        state.appendStderr("/media/caf\xe9.mp4: Permission denied\n");
        QCOMPARE(simplifiedErrorReason(state.standardErrorText()),
                 QStringLiteral("permission denied"));
    }
};

PELKO_REGISTER_TEST(ProcessIOStateTest)
#include "tst_processiostate.moc"
