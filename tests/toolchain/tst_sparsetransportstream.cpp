/*
 * Checks the file that writeSparseTransportStream makes: first its length and the disk space it
 * takes, then its contents at both ends, the fixture's bytes at the start and zeros at the end.
 */
#include "MediaGenerator.h"
#include "TestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// The huge file the hostile-media tests read costs the disk only its head: a hole, not
// 3 GiB of zeros, so any machine can run them.
class SparseTransportStreamTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void holeAfterTheHead()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("sparse.ts"));
        QVERIFY(pelko::test::writeSparseTransportStream(path));

        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        QCOMPARE(qint64(status.st_size), pelko::test::sparseTransportStreamSize);
        // st_blocks counts units of 512 bytes, so the limit of 1 MiB means fewer than 2048 of
        // them, however long the file claims to be.
        QVERIFY2(qint64(status.st_blocks) * 512 < 1024 * 1024,
                 qPrintable(QString::number(status.st_blocks)));

        QFile head(QStringLiteral(PELKO_MEDIA_FIXTURES "/sparse-head.h264"));
        QVERIFY(head.open(QIODevice::ReadOnly));
        const QByteArray expected = head.readAll();
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.read(expected.size()), expected);
        // A hole reads as zeros; the last 4096 bytes stand for the rest, which would take long to
        // read.
        QVERIFY(written.seek(pelko::test::sparseTransportStreamSize - 4096));
        QCOMPARE(written.read(4096), QByteArray(4096, '\0'));
    }
};

PELKO_REGISTER_TEST(SparseTransportStreamTest)
#include "tst_sparsetransportstream.moc"
