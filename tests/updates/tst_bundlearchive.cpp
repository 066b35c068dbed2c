#include "TestRegistry.h"
#include "UpdatePackages.h"
#include "updates/BundleArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace pelko;
using test::ZipEntry;

Q_DECLARE_METATYPE(QList<ZipEntry>)

namespace {

ZipEntry file(const QString &name, const QByteArray &data = "x")
{
    return {name, ZipEntry::Kind::file, data, false};
}
ZipEntry folder(const QString &name)
{
    return {name, ZipEntry::Kind::folder, {}, false};
}
ZipEntry linkEntry(const QString &name, const QByteArray &target)
{
    return {name, ZipEntry::Kind::link, target, false};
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
        QTest::newRow("a file named .app is no bundle")
            << QList<ZipEntry>{file("Fake.app"), file("z/Real.app/p")} << "z/Real.app";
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

        BundleArchive::unpackZip(zip, unpack);
        const std::optional<QString> found = BundleArchive::findBundle(unpack);
        QCOMPARE(found.value_or(QString()), bundle.isEmpty() ? QString() : unpack + u'/' + bundle);
    }

    void keepsEverythingInside_data()
    {
        QTest::addColumn<QList<ZipEntry>>("entries");
        // What is unpacked, besides the bundle's own file.
        QTest::addColumn<QStringList>("unpacked");
        const ZipEntry inside = file("P.app/bin/p");
        QTest::newRow("parent steps")
            << QList<ZipEntry>{file("../escaped"), file("P.app/../../escaped"), inside}
            << QStringList{};
        QTest::newRow("absolute names")
            << QList<ZipEntry>{file("/ESCAPE/escaped"), inside} << QStringList{};
        QTest::newRow("a link out, then a file through it")
            << QList<ZipEntry>{linkEntry("out", "../../outside"), file("out/escaped"), inside}
            << QStringList{"out", "out/escaped"};
        QTest::newRow("an absolute link")
            << QList<ZipEntry>{linkEntry("etc", "/ESCAPE"), inside} << QStringList{};
        QTest::newRow("a chain of links that each stay inside")
            << QList<ZipEntry>{linkEntry("here", "."), linkEntry("up", "here/.."), inside}
            << QStringList{"here"};
        QTest::newRow("a link inside, then a file through it")
            << QList<ZipEntry>{folder("P.app/lib/"), linkEntry("P.app/libs", "lib"),
                               file("P.app/libs/escaped"), inside}
            << QStringList{"P.app/lib", "P.app/libs"};
        QTest::newRow("a relative link inside the bundle")
            << QList<ZipEntry>{inside, linkEntry("P.app/bin/q", "p")} << QStringList{"P.app/bin/q"};
    }
    // The temporary folder's ESCAPE folder stands for any place outside; nothing lands
    // there or beside the unpack folder.
    void keepsEverythingInside()
    {
        QFETCH(QList<ZipEntry>, entries);
        QFETCH(QStringList, unpacked);
        QTemporaryDir temporary;
        const QDir base(temporary.path());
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
        QVERIFY(test::writeZip(zip, entries));

        BundleArchive::unpackZip(zip, base.filePath(QStringLiteral("area/unpack")));

        QCOMPARE(test::treeOf(base.filePath(QStringLiteral("ESCAPE"))), QStringList{});
        QCOMPARE(test::treeOf(base.filePath(QStringLiteral("outside"))), QStringList{});
        QStringList expected{QStringLiteral("unpack"), QStringLiteral("unpack/P.app"),
                             QStringLiteral("unpack/P.app/bin"),
                             QStringLiteral("unpack/P.app/bin/p")};
        for (const QString &name : std::as_const(unpacked))
            expected.append(QStringLiteral("unpack/") + name);
        expected.sort();
        QCOMPARE(test::treeOf(base.filePath(QStringLiteral("area"))), expected);
        QVERIFY(!QFile::exists(base.filePath(QStringLiteral("escaped"))));
    }

    void unreadableArchiveUnpacksNothing()
    {
        QTemporaryDir temporary;
        const QString zip = temporary.filePath(QStringLiteral("p.zip"));
        QFile garbage(zip);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("not a zip archive at all");
        garbage.close();
        const QString unpack = temporary.filePath(QStringLiteral("unpack"));
        QVERIFY(QDir().mkpath(unpack));
        BundleArchive::unpackZip(zip, unpack);
        QCOMPARE(test::treeOf(unpack), QStringList{});
    }

    void keepsTheExecutableBit()
    {
        QTemporaryDir temporary;
        const QString zip = temporary.filePath(QStringLiteral("p.zip"));
        QVERIFY(test::writeZip(zip, {{"P.app/bin/p", ZipEntry::Kind::file, "#!/bin/sh\n", true},
                                     file("P.app/share/data")}));
        BundleArchive::unpackZip(zip, temporary.path());
        QVERIFY(QFileInfo(temporary.filePath(QStringLiteral("P.app/bin/p"))).isExecutable());
        QVERIFY(!QFileInfo(temporary.filePath(QStringLiteral("P.app/share/data"))).isExecutable());
    }
};

PELKO_REGISTER_TEST(BundleArchiveTest)
#include "tst_bundlearchive.moc"
