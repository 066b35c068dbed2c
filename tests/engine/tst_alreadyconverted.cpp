#include "EngineFixtures.h"
#include "FileSystemAliases.h"
#include "TestRegistry.h"
#include "engine/OutputNaming.h"

#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>

using namespace pelko;
using namespace pelko::test;
using namespace std::chrono_literals;

namespace {

// Every source's modification time, half a second past a whole one, as ext4 and tmpfs keep it.
constexpr std::chrono::nanoseconds sourceTime = 1'700'000'000s + 500ms;

// Both times: exfat-fuse takes a time left out (UTIME_OMIT) for the present.
bool setTimes(const QString &path, std::chrono::nanoseconds when)
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
    const timespec time = {static_cast<time_t>(seconds.count()),
                           static_cast<long>((when - seconds).count())};
    const timespec times[2] = {time, time};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

} // namespace

// Which files a batch that skips what is already converted leaves out, beside a folder that
// tells letter case apart and on an exFAT stick, where it does not: an output counts only
// under the job's planned name, when it is no source and no older than the job's source.
class AlreadyConvertedTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    CaseFoldingFolders m_folders{m_dir.path()};

private Q_SLOTS:
    void leftOut_data()
    {
        QTest::addColumn<bool>("folding");
        // Files there before the batch: a path, then "newer", "older" or "same" (the source's
        // time, as the kept metadata gives it), beside the sources.
        QTest::addColumn<QStringList>("existing");
        // "source -> proposed output": "in/…" in a folder that keeps letter case, "out/…" in
        // the row's output folder. A source not among the existing ones is made as one.
        QTest::addColumn<QStringList>("plan");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("skip");
        // The outputs of the jobs the batch still runs, in order.
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<int>("alreadyConverted");

        const QStringList none;
        const QString a = QStringLiteral("in/a.mov -> out/a.mp4");
        for (const bool folding : {false, true}) {
            // The outputs and count with the skip off and on.
            const auto rows = [folding](const char *name, const QStringList &existing,
                                        const QStringList &plan, bool overwrite,
                                        const QStringList &converting, const QStringList &skipping,
                                        int skipped) {
                const char *kind = folding ? "exFAT" : "case kept";
                QTest::addRow("%s, %s, converting all", kind, name)
                    << folding << existing << plan << overwrite << false << converting << 0;
                QTest::addRow("%s, %s, skipping", kind, name)
                    << folding << existing << plan << overwrite << true << skipping << skipped;
            };
            rows("no output yet", none, {a}, false, {"out/a.mp4"}, {"out/a.mp4"}, 0);
            rows("output newer", {"out/a.mp4 newer"}, {a}, false, {"out/a (2).mp4"}, none, 1);
            rows("output with its source's time", {"out/a.mp4 same"}, {a}, false, {"out/a (2).mp4"},
                 none, 1);
            rows("output older", {"out/a.mp4 older"}, {a}, false, {"out/a (2).mp4"},
                 {"out/a (2).mp4"}, 0);
            rows("output older, overwriting", {"out/a.mp4 older"}, {a}, true, {"out/a.mp4"},
                 {"out/a.mp4"}, 0);
            rows("output newer, overwriting", {"out/a.mp4 newer"}, {a}, true, {"out/a.mp4"}, none,
                 1);
            rows("only a (2) copy", {"out/a (2).mp4 newer"}, {a}, false, {"out/a.mp4"},
                 {"out/a.mp4"}, 0);
            if (folding)
                rows("output in another letter case", {"out/A.MP4 newer"}, {a}, false,
                     {"out/a (2).mp4"}, none, 1);
            else
                rows("output in another letter case", {"out/A.MP4 newer"}, {a}, false,
                     {"out/a.mp4"}, {"out/a.mp4"}, 0);
            rows("beside itself, converted copy newer", {"out/a (converted).mp4 newer"},
                 {"out/a.mp4 -> out/a.mp4"}, false, {"out/a (converted 2).mp4"}, none, 1);
            // The source itself answers to the output's name where letter case folds: it is
            // no output of its own.
            if (folding)
                rows("beside itself in another letter case", none, {"out/A.MP4 -> out/a.mp4"},
                     false, {"out/a (converted).mp4"}, {"out/a (converted).mp4"}, 0);
            else
                rows("beside itself in another letter case", none, {"out/A.MP4 -> out/a.mp4"},
                     false, {"out/a.mp4"}, {"out/a.mp4"}, 0);
            // The output belongs to the first job: the second gets a name of its own and
            // replaces nothing.
            rows("two sources, one name, overwriting", {"out/a.mp4 newer"},
                 {a, "in/a.mkv -> out/a.mp4"}, true, {"out/a.mp4", "out/a (2).mp4"},
                 {"out/a (2).mp4"}, 1);
            // A folder converted beside itself and given again: the output is no source.
            rows("the output given too", {"out/a.mp4 newer"}, {"out/a.mp4 -> out/a.mp4", a}, false,
                 {"out/a (converted).mp4", "out/a (2).mp4"}, none, 2);
            rows("the older output given too", {"out/a.mp4 older"}, {"out/a.mp4 -> out/a.mp4", a},
                 false, {"out/a (converted).mp4", "out/a (2).mp4"},
                 {"out/a (converted).mp4", "out/a (2).mp4"}, 0);
        }
    }
    void leftOut()
    {
        QFETCH(bool, folding);
        QFETCH(QStringList, existing);
        QFETCH(QStringList, plan);
        QFETCH(bool, overwrite);
        QFETCH(bool, skip);
        QFETCH(QStringList, outputs);
        QFETCH(int, alreadyConverted);
        if (folding && !m_folders.unavailable().isEmpty())
            QSKIP(qPrintable(m_folders.unavailable()));
        const QDir in = m_folders.next(false);
        const QDir out = m_folders.next(folding);
        const auto where = [&](const QString &relative) {
            const qsizetype slash = relative.indexOf(u'/');
            return (relative.startsWith(QLatin1String("out/")) ? out : in)
                .filePath(relative.sliced(slash + 1));
        };
        const auto place = [](const QString &path, std::chrono::nanoseconds when) {
            writeFile(path, "before");
            return setTimes(path, when);
        };
        const QHash<QString, std::chrono::nanoseconds> ages = {
            {QStringLiteral("newer"), sourceTime + 60s},
            {QStringLiteral("older"), sourceTime - 60s},
            {QStringLiteral("same"), sourceTime}};
        QStringList placed;
        for (const QString &entry : existing) {
            const QString relative = entry.section(u' ', 0, -2);
            QVERIFY(place(where(relative), ages.value(entry.section(u' ', -1))));
            placed.append(relative);
        }
        QList<ConversionJob> jobs;
        for (const QString &entry : plan) {
            const QString source = entry.section(QStringLiteral(" -> "), 0, 0);
            if (!placed.contains(source))
                QVERIFY(place(where(source), sourceTime));
            jobs.append(
                conversionJob(where(source), where(entry.section(QStringLiteral(" -> "), 1, 1))));
        }

        const NamedJobs named = deduplicated(jobs, {.overwrite = overwrite, .skipUpToDate = skip});
        QStringList planned;
        for (const ConversionJob &job : named.jobs) {
            const QString path = QDir::cleanPath(job.outputURL);
            planned.append(path.startsWith(out.path() + u'/')
                               ? QStringLiteral("out/") + out.relativeFilePath(path)
                               : QStringLiteral("in/") + in.relativeFilePath(path));
        }
        QCOMPARE(planned, outputs);
        QCOMPARE(named.alreadyConverted, alreadyConverted);
    }
};

PELKO_REGISTER_TEST(AlreadyConvertedTest)
#include "tst_alreadyconverted.moc"
