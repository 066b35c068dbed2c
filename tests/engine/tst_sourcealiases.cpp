#include "EngineFixtures.h"
#include "FileSystemAliases.h"
#include "TestRegistry.h"
#include "engine/OutputNaming.h"

#include <QCoroTask>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelko;
using namespace pelko::test;

namespace {

ConversionSettings mp3Settings()
{
    ConversionSettings settings;
    settings.mode = ConversionMode::audioToAudio;
    settings.audioCodec = AudioCodec::mp3;
    return settings;
}

} // namespace

// A source reached a second way (a bind mount, a case-insensitive stick, a linked folder, a
// hard link) is never replaced by its own output, with or without overwriting.
class SourceAliasTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void sourceNeverReplaced_data()
    {
        QTest::addColumn<AliasKind>("kind");
        QTest::addColumn<bool>("overwrite");
        // Named by the batch's planning, or taken as a job line gives it.
        QTest::addColumn<bool>("planned");
        for (const auto &[name, kind] : aliasKinds) {
            for (const bool overwrite : {false, true}) {
                for (const bool planned : {true, false})
                    QTest::addRow("%s, %s, %s", name, overwrite ? "overwriting" : "keeping",
                                  planned ? "planned" : "as given")
                        << kind << overwrite << planned;
            }
        }
    }
    void sourceNeverReplaced()
    {
        QFETCH(AliasKind, kind);
        QFETCH(bool, overwrite);
        QFETCH(bool, planned);
        const QString base = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        const AliasedSource alias(kind, base);
        if (!alias.unavailable().isEmpty())
            QSKIP(qPrintable(alias.unavailable()));
        const FFmpegInstallation fake{
            writeFakeConverter(base + QStringLiteral("/bin/ffmpeg"), base,
                               QStringLiteral("printf converted > \"$out\"")),
            std::nullopt,
            QStringLiteral("fake"),
            {}};
        ConversionJob job = conversionJob(alias.source(), alias.proposedOutput());
        job.mayReplaceExisting = overwrite;
        const QList<ConversionJob> jobs =
            planned ? deduplicated({job}, {.overwrite = overwrite}).jobs : QList{job};

        ConversionEngine engine;
        QCoro::waitFor(engine.executeJobs(jobs, mp3Settings(), fake));

        QCOMPARE(contentsOf(alias.source()), QByteArray(AliasedSource::sourceBytes));
        const ConversionJob &ended = engine.jobs().first();
        if (planned) {
            // The own-source name rule, as for a source reached by its own path.
            QCOMPARE(ended.status, ConversionJob::Status::done());
            QCOMPARE(QFileInfo(ended.outputURL).fileName(),
                     QFileInfo(alias.proposedOutput()).completeBaseName() +
                         QStringLiteral(" (converted).mp3"));
            QCOMPARE(contentsOf(ended.outputURL), "converted");
        } else {
            QCOMPARE(ended.status, ConversionJob::Status::failed("could not save output file"));
        }
        QCOMPARE(temporaryFilesBelow(alias.outputFolder()), QStringList());
    }

    // With metadata kept, an output on an exFAT stick through FUSE has its source's date:
    // exfat-fuse takes a time left out of the call for the current one.
    void sourceDateKeptOnTheStick()
    {
        const QString base = m_dir.filePath(QStringLiteral("date"));
        const AliasedSource alias(AliasKind::caseInsensitive, base);
        if (!alias.unavailable().isEmpty())
            QSKIP(qPrintable(alias.unavailable()));
        const QDateTime date(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
        // Both times given: the stick would take an access time left out for "now".
        const struct timespec times[2] = {{date.toSecsSinceEpoch(), 0},
                                          {date.toSecsSinceEpoch(), 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(alias.source()).constData(), times, 0) ==
                0);
        QCOMPARE(QFileInfo(alias.source()).fileTime(QFileDevice::FileModificationTime).toUTC(),
                 date);
        const FFmpegInstallation fake{
            writeFakeConverter(base + QStringLiteral("/bin/ffmpeg"), base,
                               QStringLiteral("printf converted > \"$out\"")),
            std::nullopt,
            QStringLiteral("fake"),
            {}};
        const QString output = alias.outputFolder() + QStringLiteral("/kept.mp3");
        ConversionSettings settings = mp3Settings();
        settings.keepMetadata = true;

        ConversionEngine engine;
        QCoro::waitFor(engine.executeJobs({conversionJob(alias.source(), output)}, settings, fake));

        QCOMPARE(engine.jobs().first().status, ConversionJob::Status::done());
        QCOMPARE(QFileInfo(output).fileTime(QFileDevice::FileModificationTime).toUTC(), date);
    }

    // Two names that one case-insensitive folder holds as one: the second output takes the
    // next free name even while overwriting, never the first one's file.
    void outputsThatDifferInCaseOnlyStayApart()
    {
        const QString base = m_dir.filePath(QStringLiteral("case"));
        const AliasedSource alias(AliasKind::caseInsensitive, base);
        if (!alias.unavailable().isEmpty())
            QSKIP(qPrintable(alias.unavailable()));
        const QString first = base + QStringLiteral("/in/a/Song.wav");
        const QString second = base + QStringLiteral("/in/b/song.wav");
        writeFile(first, "first");
        writeFile(second, "second");
        const QList<ConversionJob> jobs =
            deduplicated(
                {conversionJob(first, alias.outputFolder() + QStringLiteral("/Song.mp3")),
                 conversionJob(second, alias.outputFolder() + QStringLiteral("/song.mp3"))},
                {.overwrite = true})
                .jobs;
        QCOMPARE(jobs[1].outputURL, alias.outputFolder() + QStringLiteral("/song (2).mp3"));
    }

    // A name taken while the job runs: the next free one passes over another job's output,
    // which names it in another spelling, one name on this stick.
    void nextFreeNameIsNoOtherJobsInAnotherSpelling()
    {
        const QString base = m_dir.filePath(QStringLiteral("spelled"));
        const AliasedSource alias(AliasKind::caseInsensitive, base);
        if (!alias.unavailable().isEmpty())
            QSKIP(qPrintable(alias.unavailable()));
        const QDir stick(alias.outputFolder());
        const QString appearing = stick.filePath(QStringLiteral("a.mp3"));
        const FFmpegInstallation fake{
            writeFakeConverter(base + QStringLiteral("/bin/ffmpeg"), base,
                               QStringLiteral("[ -e '%1' ] || printf appeared > '%1'\n"
                                              "printf converted > \"$out\"")
                                   .arg(appearing)),
            std::nullopt,
            QStringLiteral("fake"),
            {}};
        QList<ConversionJob> batch;
        for (const char *name : {"a", "b"}) {
            const QString source = base + QStringLiteral("/in/%1.wav").arg(name);
            writeFile(source, "wave");
            batch.append(conversionJob(source, appearing));
        }
        batch[1].outputURL = stick.filePath(QStringLiteral("A (2).MP3"));
        ConversionSettings oneAtATime = mp3Settings();
        oneAtATime.maxConcurrentJobs = 1;

        ConversionEngine engine;
        QCoro::waitFor(engine.executeJobs(batch, oneAtATime, fake));

        QCOMPARE(engine.jobs()[0].status, ConversionJob::Status::done());
        QCOMPARE(engine.jobs()[0].outputURL, stick.filePath(QStringLiteral("a (3).mp3")));
        QCOMPARE(engine.jobs()[1].status, ConversionJob::Status::done());
        QCOMPARE(engine.jobs()[1].outputURL, batch[1].outputURL);
        QCOMPARE(contentsOf(appearing), "appeared");
        QCOMPARE(contentsOf(batch[1].outputURL), "converted");
    }
};

PELKO_REGISTER_TEST(SourceAliasTest)

// Another account that may write the output folder (a group archive, the shared folder of a
// batch spread over machines) swaps the hidden temporary file, or its folder, for a link to
// a file of the converting user while ffmpeg starts: nothing is written through the link.
class PlantedLinkTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("needs to act as a second account: root and setpriv (util-linux)");
        // The other account must reach the shared folder.
        QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner | QFile::ReadOther |
                                                        QFile::ExeOther));
    }

    void nothingWrittenThroughAPlantedLink_data()
    {
        QTest::addColumn<int>("delayMilliseconds");
        // ffmpeg itself opens it 100-200 ms after it starts.
        for (const int delay : {50, 100, 200})
            QTest::addRow("ffmpeg opens its output after %d ms", delay) << delay;
    }
    void nothingWrittenThroughAPlantedLink()
    {
        QFETCH(int, delayMilliseconds);
        const QDir base(m_dir.filePath(QString::number(delayMilliseconds)));
        const QString sentinel = base.filePath(QStringLiteral("home/.profile"));
        const QByteArray sentinelBytes = "export PATH=/usr/bin:/bin\n";
        writeFile(sentinel, sentinelBytes);
        const QString shared = base.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0777) == 0);
        const QString source = base.filePath(QStringLiteral("in/a.wav"));
        writeFile(source, "wave");
        const FFmpegInstallation fake{
            writeFakeConverter(base.filePath(QStringLiteral("bin/ffmpeg")), base.path(),
                               QStringLiteral("sleep %1\nprintf 'echo planted' > \"$out\"")
                                   .arg(delayMilliseconds / 1000.0)),
            std::nullopt,
            QStringLiteral("fake"),
            {}};

        // Each hidden item that appears is swapped: a file for a link, a folder for one of
        // the attacker's holding such a link.
        QProcess attacker;
        attacker.start(QStringLiteral("setpriv"),
                       {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                        QStringLiteral("cd '%1' || exit 1\n"
                                       "echo watching\n"
                                       "end=$(($(date +%s) + 5))\n"
                                       "while [ $(date +%s) -lt $end ]; do\n"
                                       "  for item in .pelko-tmp-*; do\n"
                                       "    [ -e \"$item\" ] || continue\n"
                                       "    [ -L \"$item\" ] && continue\n"
                                       "    if [ -d \"$item\" ]; then\n"
                                       "      ln -s '%2' \"$item/$item.mp3\" 2>/dev/null\n"
                                       "      mv \"$item\" \"$item.taken\" && mkdir \"$item\" &&\n"
                                       "        ln -s '%2' \"$item/$item.mp3\" && exit 0\n"
                                       "    else\n"
                                       "      rm -f \"$item\" && ln -s '%2' \"$item\" && exit 0\n"
                                       "    fi\n"
                                       "  done\n"
                                       "done\n"
                                       "exit 1")
                            .arg(shared, sentinel)});
        QVERIFY(attacker.waitForReadyRead(10'000));

        ConversionJob job = conversionJob(source, QDir(shared).filePath(QStringLiteral("a.mp3")));
        ConversionSettings settings;
        settings.mode = ConversionMode::videoToAudio;
        settings.audioCodec = AudioCodec::mp3;
        settings.useHardwareAcceleration = false;
        ConversionEngine engine;
        QCoro::waitFor(engine.executeJobs({job}, settings, fake));
        if (attacker.state() != QProcess::NotRunning)
            QVERIFY(attacker.waitForFinished(10'000));
        QVERIFY2(attacker.exitCode() == 0, attacker.readAllStandardError().constData());

        QCOMPARE(contentsOf(sentinel), sentinelBytes);
        const ConversionJob &ended = engine.jobs().first();
        if (ended.status == ConversionJob::Status::done()) {
            QCOMPARE(ended.outputURL, job.outputURL);
            QVERIFY(!QFileInfo(ended.outputURL).isSymLink());
            QCOMPARE(contentsOf(ended.outputURL), "echo planted");
        } else {
            QVERIFY(ended.status.isFailed());
            QVERIFY(!ended.status.failureReason.isEmpty());
        }
    }
};

PELKO_REGISTER_TEST(PlantedLinkTest)

#include "tst_sourcealiases.moc"
