#include "TestRegistry.h"
#include "UpdatePackages.h"
#include "updates/BundleSignature.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace pelko;

using Tamper = std::function<bool(const QDir &bundle)>;
Q_DECLARE_METATYPE(Tamper)

namespace {

bool overwrite(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

class BundleSignatureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theBuiltInKeyIsTheTestKeysPublicHalf()
    {
        QCOMPARE(BundleSignature::builtInPublicKey().size(), BundleSignature::publicKeySize);
        QCOMPARE(BundleSignature::publicKeyOf(test::testSeed()),
                 BundleSignature::builtInPublicKey());
    }

    void verify_data()
    {
        QTest::addColumn<Tamper>("tamper");
        QTest::addColumn<bool>("valid");
        const auto path = [](const QDir &bundle, const char *name) {
            return bundle.filePath(QLatin1String(name));
        };
        QTest::newRow("untouched") << Tamper([](const QDir &) { return true; }) << true;
        QTest::newRow("a file changed") << Tamper([=](const QDir &bundle) {
            return overwrite(path(bundle, "share/pelko-converter/version"), "6.6.6\n");
        }) << false;
        QTest::newRow("a file added") << Tamper([=](const QDir &bundle) {
            return overwrite(path(bundle, "bin/helper"), "#!/bin/sh\n");
        }) << false;
        QTest::newRow("a file removed") << Tamper([=](const QDir &bundle) {
            return QFile::remove(path(bundle, "share/pelko-converter/version"));
        }) << false;
        QTest::newRow("an empty folder added")
            << Tamper([=](const QDir &bundle) { return bundle.mkdir(QStringLiteral("plugins")); })
            << false;
        QTest::newRow("the executable bit dropped") << Tamper([=](const QDir &bundle) {
            return QFile::setPermissions(path(bundle, "bin/pelko-converter"),
                                         QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }) << false;
        QTest::newRow("a link pointed elsewhere") << Tamper([=](const QDir &bundle) {
            return QFile::remove(path(bundle, "share/version")) &&
                   QFile::link(QStringLiteral("/etc/passwd"), path(bundle, "share/version"));
        }) << false;
        QTest::newRow("the manifest edited to match") << Tamper([=](const QDir &bundle) {
            QString error;
            return overwrite(path(bundle, "bin/pelko-converter"), "#!/bin/sh\nrm -rf ~\n") &&
                   overwrite(path(bundle, "manifest"),
                             *BundleSignature::manifest(bundle.path(), &error));
        }) << false;
        QTest::newRow("the signature removed") << Tamper([=](const QDir &bundle) {
            return QFile::remove(path(bundle, "manifest.sig"));
        }) << false;
        QTest::newRow("signed with another key") << Tamper([](const QDir &bundle) {
            QByteArray seed(BundleSignature::seedSize, '\0');
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(seed.data()),
                                                  seed.size() / 4);
            QString error;
            return BundleSignature::sign(bundle.path(), seed, &error);
        }) << false;
    }
    void verify()
    {
        QFETCH(Tamper, tamper);
        QFETCH(bool, valid);
        QTemporaryDir folder;
        const QString bundle = folder.filePath(QStringLiteral("Pelko Converter.app"));
        QVERIFY(test::makeBundle(bundle, "2.0.0"));
        QString error;
        QVERIFY2(BundleSignature::sign(bundle, test::testSeed(), &error), qPrintable(error));
        QVERIFY(tamper(QDir(bundle)));

        QCOMPARE(BundleSignature::verify(bundle, BundleSignature::builtInPublicKey(), &error),
                 valid);
        QCOMPARE(error, valid ? QString()
                              : QStringLiteral("The signature of the downloaded application "
                                               "failed verification."));
    }

    void manifestNamesEveryEntryWhateverItsName()
    {
        QTemporaryDir folder;
        const QDir bundle(folder.filePath(QStringLiteral("b.app")));
        QVERIFY(bundle.mkpath(QStringLiteral("a b")));
        QVERIFY(overwrite(bundle.filePath(QStringLiteral("a b/line\nbreak")), "x"));
        QString error;
        const std::optional<QByteArray> text = BundleSignature::manifest(bundle.path(), &error);
        QVERIFY(text);
        QCOMPARE(*text,
                 QByteArray("pelko-bundle-manifest 1\n"
                            "dir a%20b\n"
                            "file 2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881"
                            " - a%20b/line%0Abreak\n"));
    }

    // The release tool signs with the same manifest the application checks.
    void signingToolSignsWhatTheApplicationAccepts()
    {
        QTemporaryDir folder;
        const QString bundle = folder.filePath(QStringLiteral("Pelko Converter.app"));
        QVERIFY(test::makeBundle(bundle, "2.0.0"));
        QProcess tool;
        tool.start(QStringLiteral(PELKO_SIGN_TOOL),
                   {QStringLiteral("sign"), QStringLiteral(PELKO_TEST_KEY_FILE), bundle});
        QVERIFY(tool.waitForFinished());
        QCOMPARE(tool.exitCode(), 0);
        QString error;
        QVERIFY(BundleSignature::verify(bundle, BundleSignature::builtInPublicKey(), &error));

        const QString key = folder.filePath(QStringLiteral("new.key"));
        tool.start(QStringLiteral(PELKO_SIGN_TOOL), {QStringLiteral("generate"), key});
        QVERIFY(tool.waitForFinished());
        QCOMPARE(tool.exitCode(), 0);
        const QByteArray printed = tool.readAllStandardOutput().trimmed();
        // Only its owner may read the secret key.
        QCOMPARE(int(QFile::permissions(key) & 0x77), 0);
        tool.start(QStringLiteral(PELKO_SIGN_TOOL), {QStringLiteral("public-key"), key});
        QVERIFY(tool.waitForFinished());
        QCOMPARE(tool.readAllStandardOutput().trimmed(), printed);
        QCOMPARE(printed.size(), 64);
        QVERIFY(printed != BundleSignature::builtInPublicKey().toHex());
    }
};

PELKO_REGISTER_TEST(BundleSignatureTest)
#include "tst_bundlesignature.moc"
