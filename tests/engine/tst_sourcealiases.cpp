#include "EngineFixtures.h"
#include "FileSystemAliases.h"
#include "TestRegistry.h"
#include "engine/OutputNaming.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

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
        const QList<ConversionJob> jobs = planned ? deduplicated({job}, overwrite) : QList{job};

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
        const QList<ConversionJob> jobs = deduplicated(
            {conversionJob(first, alias.outputFolder() + QStringLiteral("/Song.mp3")),
             conversionJob(second, alias.outputFolder() + QStringLiteral("/song.mp3"))},
            true);
        QCOMPARE(jobs[1].outputURL, alias.outputFolder() + QStringLiteral("/song (2).mp3"));
    }
};

PELKO_REGISTER_TEST(SourceAliasTest)

#include "tst_sourcealiases.moc"
