#include "EngineFixtures.h"
#include "FileSystemAliases.h"
#include "TestRegistry.h"
#include "engine/OutputIndex.h"

#include <QTemporaryDir>
#include <QTest>

using namespace pelko;
using namespace pelko::test;

// Which names are another job's output, on a folder that tells letter case apart and on an
// exFAT stick, where it does not.
class OutputIndexTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    CaseFoldingFolders m_folders{m_dir.path()};

private Q_SLOTS:
    void isOutputOfAnotherJob_data()
    {
        QTest::addColumn<bool>("folding");
        // Each job's output as planned, relative to the row's folder.
        QTest::addColumn<QStringList>("planned");
        // Where each job's output was placed since; empty where it stays as planned.
        QTest::addColumn<QStringList>("placed");
        // Folders made after the batch began.
        QTest::addColumn<QStringList>("madeLater");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("asker");
        QTest::addColumn<bool>("isAnothers");

        const QStringList none;
        for (const bool folding : {false, true}) {
            const auto row = [folding](const char *name) -> QTestData & {
                return QTest::addRow("%s, %s", folding ? "exFAT" : "case kept", name) << folding;
            };
            const QStringList two = {"Song.mp3", "b.mp3"};
            row("another job's output") << two << none << none << "Song.mp3" << 1 << true;
            row("the job's own output") << two << none << none << "Song.mp3" << 0 << false;
            row("another job's output spelled otherwise")
                << two << none << none << "song.MP3" << 1 << folding;
            row("the job's own output spelled otherwise")
                << two << none << none << "SONG.mp3" << 0 << false;
            row("through dot segments") << two << none << none << "sub/../Song.mp3" << 1 << true;
            row("no job's name") << two << none << none << "Song (2).mp3" << 0 << false;
            const QStringList sameName = {"a.mp3", "A.mp3"};
            row("a name two jobs were given, asked by one")
                << sameName << none << none << "a.mp3" << 0 << folding;
            row("a name given twice")
                << QStringList{"a.mp3", "a.mp3"} << none << none << "a.mp3" << 0 << true;
            row("a name given twice, the other placed elsewhere")
                << QStringList{"a.mp3", "a.mp3"} << QStringList{"a (2).mp3", ""} << none << "a.mp3"
                << 1 << false;
            row("the other's new place")
                << QStringList{"a.mp3", "a.mp3"} << QStringList{"a (2).mp3", ""} << none
                << "A (2).mp3" << 1 << folding;
            row("a planned name left behind")
                << two << QStringList{"Song (2).mp3", ""} << none << "Song.mp3" << 1 << false;
            row("in a folder made later") << QStringList{"New/Song.mp3", "b.mp3"} << none
                                          << QStringList{"New"} << "New/Song.mp3" << 1 << true;
            row("in a folder made later, spelled otherwise")
                << QStringList{"New/Song.mp3", "b.mp3"} << none << QStringList{"New"}
                << "New/song.mp3" << 1 << folding;
        }
    }
    void isOutputOfAnotherJob()
    {
        QFETCH(bool, folding);
        QFETCH(QStringList, planned);
        QFETCH(QStringList, placed);
        QFETCH(QStringList, madeLater);
        QFETCH(QString, path);
        QFETCH(int, asker);
        QFETCH(bool, isAnothers);
        if (folding && !m_folders.unavailable().isEmpty())
            QSKIP(qPrintable(m_folders.unavailable()));
        const QDir folder = m_folders.next(folding);

        QList<ConversionJob> jobs;
        for (const QString &output : planned)
            jobs.append(
                conversionJob(folder.filePath(QStringLiteral("in.wav")), folder.filePath(output)));
        OutputIndex index(jobs);
        for (const QString &made : madeLater)
            QVERIFY(folder.mkpath(made));
        for (qsizetype i = 0; i < placed.size(); ++i) {
            if (!placed[i].isEmpty())
                index.move(jobs[i].id, folder.filePath(placed[i]));
        }

        QCOMPARE(index.isOutputOfAnotherJob(folder.filePath(path), jobs[asker].id), isAnothers);
    }
};

PELKO_REGISTER_TEST(OutputIndexTest)
#include "tst_outputindex.moc"
