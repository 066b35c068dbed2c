/*
 * Tests how BundleArchive unpacks a zip and finds the bundle in the result. Each test has
 * writeFile() or writeZip() make an archive in a temporary folder, unpacks it with unpackZip() and
 * compares the returned text: no value means it was unpacked, otherwise it is the refusal shown to
 * the user. The two table-driven tests take their entries and expected result from the _data()
 * function of the same name. After a refusal the tests also look at the disk, since a right
 * message alone does not show that nothing was written.
 */
#include "TestRegistry.h"
#include "UpdatePackages.h"
#include "updates/BundleArchive.h"
#include "updates/UpdateFailures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace pelko;
using test::ZipEntry;

Q_DECLARE_METATYPE(QList<ZipEntry>)

namespace {

ZipEntry file(const QString &name, const QByteArray &data = "x")
{
    return {name, ZipEntry::Kind::file, data, false, 0};
}
ZipEntry folder(const QString &name)
{
    return {name, ZipEntry::Kind::folder, {}, false, 0};
}
ZipEntry linkEntry(const QString &name, const QByteArray &target)
{
    return {name, ZipEntry::Kind::link, target, false, 0};
}

// The whole message is compared, so a change of its wording must be made here too. For a link the
// name is the link's own, not its target.
QString outside(const QString &name)
{
    return QStringLiteral("The downloaded archive holds an entry outside its folder: %1.")
        .arg(name);
}

// Small enough for short rows to cross: six entries against 5, and 8 MiB of zeros against 65536
// bytes, which the message gives as 65.5 kB. Limits not set here keep their defaults.
UpdateLimits smallLimits()
{
    UpdateLimits limits;
    limits.archiveEntries = 5;
    limits.unpackedBytes = 64 * 1024;
    return limits;
}

} // namespace

class BundleArchiveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsTheBundle_data()
    {
        QTest::addColumn<QList<ZipEntry>>("entries");
        QTest::addColumn<QString>("bundle");
        QTest::newRow("at the top")
            << QList<ZipEntry>{file("Pelko Converter.app/bin/p")} << "Pelko Converter.app";
        QTest::newRow("in a sub-folder")
            << QList<ZipEntry>{file("release/1.6/Pelko Converter.app/bin/p")}
            << "release/1.6/Pelko Converter.app";
        // Depth first: the whole of "a" comes before "b.app".
        QTest::newRow("of two, the first met")
            << QList<ZipEntry>{file("b.app/bin/p"), file("a/x/First.app/bin/p")} << "a/x/First.app";
        QTest::newRow("a folder before its contents")
            << QList<ZipEntry>{file("Outer.app/Inner.app/p")} << "Outer.app";
        // "Fake.app" sorts before "z", so a search that looked at the name alone would return it.
        QTest::newRow("a file named .app is no bundle")
            << QList<ZipEntry>{file("Fake.app"), file("z/Real.app/p")} << "z/Real.app";
        // The link points at a real bundle folder and sorts ahead of it, so following links would
        // give "a.app" as the result.
        QTest::newRow("a link named .app is not taken")
            << QList<ZipEntry>{file("z/Real.app/p"), linkEntry("a.app", "z/Real.app")}
            << "z/Real.app";
        QTest::newRow("none") << QList<ZipEntry>{file("README.md"), folder("bin/")} << "";
    }
    void findsTheBundle()
    {
        QFETCH(QList<ZipEntry>, entries);
        QFETCH(QString, bundle);
        QTemporaryDir temporary;
        const QString zip = temporary.filePath(QStringLiteral("p.zip"));
        const QString unpack = temporary.filePath(QStringLiteral("unpack"));
        QVERIFY(test::writeZip(zip, entries));
        QVERIFY(QDir().mkpath(unpack));

        const std::optional<QString> refusal = BundleArchive::unpackZip(zip, unpack, {});
        QVERIFY2(!refusal, qPrintable(refusal.value_or(QString())));
        const std::optional<QString> found = BundleArchive::findBundle(unpack);
        QCOMPARE(found.value_or(QString()), bundle.isEmpty() ? QString() : unpack + u'/' + bundle);
    }

    void refusesTheWholeArchive_data()
    {
        QTest::addColumn<QList<ZipEntry>>("entries");
        QTest::addColumn<QString>("refusal");
        // A harmless entry that goes with the bad ones, to show that one bad entry refuses the
        // archive as a whole.
        const ZipEntry inside = file("P.app/bin/p");
        QTest::newRow("parent steps") << QList<ZipEntry>{inside, file("P.app/../../escaped")}
                                      << outside("P.app/../../escaped");
        QTest::newRow("parent step first")
            << QList<ZipEntry>{file("../escaped"), inside} << outside("../escaped");
        QTest::newRow("absolute names")
            << QList<ZipEntry>{inside, file("/ESCAPE/escaped")} << outside("/ESCAPE/escaped");
        // From area/unpack, "../../outside" is the outside folder beside area, where out/escaped
        // would land if the link were made. The refusal names the link, so it comes before the
        // file is reached.
        QTest::newRow("a link out, then a file through it")
            << QList<ZipEntry>{inside, linkEntry("out", "../../outside"), file("out/escaped")}
            << outside("out");
        QTest::newRow("an absolute link")
            << QList<ZipEntry>{inside, linkEntry("etc", "/ESCAPE")} << outside("etc");
        // Read as plain text, "here/.." comes back to the unpack folder. Followed on disk, "here"
        // is the unpack folder itself and ".." then leads to its parent, so checking each target's
        // text is not enough.
        QTest::newRow("a chain of links that each stay inside")
            << QList<ZipEntry>{inside, linkEntry("here", "."), linkEntry("up", "here/..")}
            << outside("up");
        // The file would land in P.app/lib, still inside the folder. It is refused all the same,
        // because its path runs through a link.
        QTest::newRow("a link inside, then a file through it")
            << QList<ZipEntry>{inside, folder("P.app/lib/"), linkEntry("P.app/libs", "lib"),
                               file("P.app/libs/escaped")}
            << outside("P.app/libs/escaped");
        QTest::newRow("more entries than allowed")
            << QList<ZipEntry>{inside, file("a"), file("b"), file("c"), file("d"), file("e")}
            << "The downloaded archive holds more than 5 entries.";
        // A bomb: a few bytes packed, far more unpacked.
        QTest::newRow("more bytes than allowed")
            << QList<ZipEntry>{inside, file("P.app/big", QByteArray(8 * 1024 * 1024, '\0'))}
            << "The downloaded archive unpacks to more than 65.5 kB.";
        // Two files make 60000 bytes and fit; the third brings the sum to 90000, over 65536. The
        // limit counts the whole archive, not each file.
        QTest::newRow("many files that add up")
            << QList<ZipEntry>{file("a", QByteArray(30000, 'a')), file("b", QByteArray(30000, 'b')),
                               file("c", QByteArray(30000, 'c'))}
            << "The downloaded archive unpacks to more than 65.5 kB.";
    }
    // Not what was signed: nothing of it is installed, and nothing lands outside before
    // the refusal. The temporary folder's ESCAPE folder stands for any place outside.
    void refusesTheWholeArchive()
    {
        QFETCH(QList<ZipEntry>, entries);
        QFETCH(QString, refusal);
        QTemporaryDir temporary;
        const QDir base(temporary.path());
        // Two levels deep, so that a name or link climbing two steps still ends inside the
        // temporary folder, where the checks below can see it.
        QVERIFY(base.mkpath(QStringLiteral("area/unpack")));
        QVERIFY(base.mkpath(QStringLiteral("ESCAPE")));
        QVERIFY(base.mkpath(QStringLiteral("outside")));
        const QString zip = base.filePath(QStringLiteral("p.zip"));
        // Absolute names and links point at the real ESCAPE folder.
        for (ZipEntry &entry : entries) {
            entry.name.replace(QStringLiteral("/ESCAPE"), base.filePath(QStringLiteral("ESCAPE")));
            entry.data.replace("/ESCAPE",
                               QFile::encodeName(base.filePath(QStringLiteral("ESCAPE"))));
        }
        refusal.replace(QStringLiteral("/ESCAPE"), base.filePath(QStringLiteral("ESCAPE")));
        QVERIFY(test::writeZip(zip, entries));

        QCOMPARE(BundleArchive::unpackZip(zip, base.filePath(QStringLiteral("area/unpack")),
                                          smallLimits())
                     .value_or(QString()),
                 refusal);

        QCOMPARE(test::treeOf(base.filePath(QStringLiteral("ESCAPE"))), QStringList{});
        QCOMPARE(test::treeOf(base.filePath(QStringLiteral("outside"))), QStringList{});
        QVERIFY(!QFile::exists(base.filePath(QStringLiteral("escaped"))));
        // Matters for the row with the oversized file: going over the limit must not leave a
        // partly written file behind.
        QVERIFY(!QFile::exists(base.filePath(QStringLiteral("area/unpack/P.app/big"))));
    }

    // A file that is no zip gets the same message as an archive without a bundle, not one about
    // its format.
    void unreadableArchiveIsNoBundle()
    {
        QTemporaryDir temporary;
        const QString zip = temporary.filePath(QStringLiteral("p.zip"));
        QVERIFY(test::writeFile(zip, "not a zip archive at all"));
        const QString unpack = temporary.filePath(QStringLiteral("unpack"));
        QVERIFY(QDir().mkpath(unpack));
        QCOMPARE(BundleArchive::unpackZip(zip, unpack, {}).value_or(QString()),
                 QStringLiteral("Pelko Converter.app was not found in the downloaded archive."));
        QCOMPARE(test::treeOf(unpack), QStringList{});
    }

    // A quit ends the unpacking before its next block, whatever is left of the archive.
    void stopEndsTheUnpacking()
    {
        QTemporaryDir temporary;
        const QString zip = temporary.filePath(QStringLiteral("p.zip"));
        QVERIFY(test::writeZip(zip, {file("P.app/bin/p", QByteArray(1 << 20, 'p'))}));
        const QString unpack = temporary.filePath(QStringLiteral("unpack"));
        QVERIFY(QDir().mkpath(unpack));
        // Already set before the call, so the unpacking ends at its first look at the flag and not
        // even the P.app folder is left.
        const auto stop = std::make_shared<std::atomic<bool>>(true);
        QCOMPARE(BundleArchive::unpackZip(zip, unpack, {}, stop).value_or(QString()),
                 UpdateFailures::stopped());
        QCOMPARE(test::treeOf(unpack), QStringList{});
    }

    // Only the executable bit comes from the archive: never set-user-id, set-group-id or
    // sticky, and nothing writable by others.
    void keepsOnlyTheExecutableBit()
    {
        QTemporaryDir temporary;
        const QString zip = temporary.filePath(QStringLiteral("p.zip"));
        // These modes win over the executable member in writeZip(), so the archive really carries
        // the set-user-id, set-group-id and sticky bits.
        QVERIFY(
            test::writeZip(zip, {{"P.app/bin/p", ZipEntry::Kind::file, "#!/bin/sh\n", true, 06777},
                                 {"P.app/share/data", ZipEntry::Kind::file, "x", false, 02666},
                                 {"P.app/lib/", ZipEntry::Kind::folder, {}, false, 01777}}));
        QCOMPARE(BundleArchive::unpackZip(zip, temporary.path(), {}), std::nullopt);
        // Should lstat() fail, the zeroed status gives mode 0, which matches none of the expected
        // values, so a missing entry fails the test.
        const auto mode = [&](const char *name) {
            struct stat status {};
            ::lstat(QFile::encodeName(temporary.filePath(QLatin1String(name))).constData(),
                    &status);
            return int(status.st_mode & 07777);
        };
        // The mask drops the write bits of group and others, so 0755 and 0775 both pass, while a
        // kept special bit, as in 04755 or 01755, still fails.
        QCOMPARE(mode("P.app/bin/p") & ~0022, 0755);
        QCOMPARE(mode("P.app/share/data") & ~0022, 0644);
        QCOMPARE(mode("P.app/lib") & ~0022, 0755);
        QCOMPARE(test::privilegedFiles(temporary.path()), QStringList{});
    }
};

PELKO_REGISTER_TEST(BundleArchiveTest)
#include "tst_bundlearchive.moc"
