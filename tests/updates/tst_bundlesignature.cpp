/*
 * Checks how an application bundle is signed and verified. A manifest lists the bundle's entries
 * and version, a detached signature covers the manifest, and verification gives back the signed
 * version or an error text. The central test builds a bundle in a temporary folder, signs it with
 * the test seed, changes it and verifies it against the matching test key; a change made before
 * signing would become part of what is signed. The data functions only describe the changes, which
 * run later on a fresh bundle for every row. The last test runs the signing tool as a separate
 * process.
 */
#include "TestRegistry.h"
#include "UpdatePackages.h"
#include "updates/BundleSignature.h"
#include "updates/UpdateFailures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace pelko;

using Tamper = std::function<bool(const QDir &bundle)>;
// QTest keeps column values in QVariant, so a callable can be a data column only when its type is
// known to the meta-type system.
Q_DECLARE_METATYPE(Tamper)

namespace {

// True only when the file opened and every byte was accepted, so a half-done change fails the test
// that asked for it. Folders on the way are not created; the file is closed as the function
// returns.
bool overwrite(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

class BundleSignatureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Anyone can sign with the test key: a build that names it, or no key, installs nothing.
    void usableKey_data()
    {
        QTest::addColumn<QByteArray>("builtIn");
        QTest::addColumn<bool>("usable");
        QTest::newRow("the test key") << test::testKey() << false;
        QTest::newRow("none") << QByteArray() << false;
        // One byte short of a key: the signing test below expects 64 hex digits for a public key,
        // which are 32 bytes.
        QTest::newRow("too short") << QByteArray(31, 'k') << false;
        // A fresh random seed gives a key that cannot be the test key in practice. fillRange
        // counts 32-bit words, hence the division by four; a seed size that is not a multiple of
        // four would keep zero bytes at its end.
        QByteArray seed(BundleSignature::seedSize, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(seed.data()),
                                              seed.size() / 4);
        QTest::newRow("a release key") << BundleSignature::publicKeyOf(seed) << true;
    }
    void usableKey()
    {
        QFETCH(QByteArray, builtIn);
        QFETCH(bool, usable);
        QCOMPARE(BundleSignature::testPublicKey(), test::testKey());
        // An accepted key comes back unchanged and a refused one as an empty array, so the same
        // call covers both outcomes.
        QCOMPARE(BundleSignature::usableKey(builtIn), usable ? builtIn : QByteArray());
        QVERIFY(BundleSignature::builtInPublicKey() != test::testKey());
    }

    void verify_data()
    {
        QTest::addColumn<Tamper>("tamper");
        QTest::addColumn<bool>("valid");
        // The row lambdas capture this helper by value, because they run in verify(), after this
        // function has returned.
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
        // No file content changes here. The row is caught because the manifest has lines for
        // folders as well as for files.
        QTest::newRow("an empty folder added")
            << Tamper([=](const QDir &bundle) { return bundle.mkdir(QStringLiteral("plugins")); })
            << false;
        // The bytes of the program stay the same, so comparing content hashes alone would let this
        // pass.
        QTest::newRow("the executable bit dropped") << Tamper([=](const QDir &bundle) {
            return QFile::setPermissions(path(bundle, "bin/pelko-converter"),
                                         QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }) << false;
        // QFile::link does not replace an existing name, so the old link has to be removed first.
        QTest::newRow("a link pointed elsewhere") << Tamper([=](const QDir &bundle) {
            return QFile::remove(path(bundle, "share/version")) &&
                   QFile::link(QStringLiteral("/etc/passwd"), path(bundle, "share/version"));
        }) << false;
        // The program is changed before the manifest is computed, so the new manifest does match
        // the files. Only manifest.sig, still made for the old text, gives the change away.
        QTest::newRow("the manifest edited to match") << Tamper([=](const QDir &bundle) {
            QString error;
            return overwrite(path(bundle, "bin/pelko-converter"), "#!/bin/sh\nrm -rf ~\n") &&
                   overwrite(
                       path(bundle, "manifest"),
                       *BundleSignature::manifest(bundle.path(), QStringLiteral("2.0.0"), &error));
        }) << false;
        QTest::newRow("the signature removed") << Tamper([=](const QDir &bundle) {
            return QFile::remove(path(bundle, "manifest.sig"));
        }) << false;
        // Signs the untouched bundle again with a random seed. Everything in it is consistent, but
        // the signature does not belong to the key that verify() is given.
        QTest::newRow("signed with another key") << Tamper([](const QDir &bundle) {
            QByteArray seed(BundleSignature::seedSize, '\0');
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(seed.data()),
                                                  seed.size() / 4);
            QString error;
            return BundleSignature::sign(bundle.path(), seed, QStringLiteral("2.0.0"), &error);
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
        QVERIFY2(BundleSignature::sign(bundle, test::testSeed(), QStringLiteral("2.0.0"), &error),
                 qPrintable(error));
        // Checked by itself, so that a change that could not be made is not mistaken for one that
        // was detected.
        QVERIFY(tamper(QDir(bundle)));

        // Success yields the version that was signed, not just a yes. Every changed bundle gives
        // the same message, whichever entry differs, and a valid one leaves the error empty.
        QCOMPARE(BundleSignature::verify(bundle, test::testKey(), &error),
                 valid ? std::optional(QStringLiteral("2.0.0")) : std::nullopt);
        QCOMPARE(error, valid ? QString()
                              : QStringLiteral("The signature of the downloaded application "
                                               "failed verification."));
    }

    // A quit ends the hashing: a signed bundle is not taken as verified then.
    void stopEndsTheHashing()
    {
        QTemporaryDir folder;
        const QString bundle = folder.filePath(QStringLiteral("Pelko Converter.app"));
        QVERIFY(test::makeBundle(bundle, "2.0.0"));
        QVERIFY(test::signBundle(bundle, QStringLiteral("2.0.0")));
        QString error;
        // The flag is already set when verify starts. As the bundle is correctly signed, only the
        // flag can explain the missing result, and the error names the stop instead of a bad
        // signature.
        const auto stop = std::make_shared<std::atomic<bool>>(true);
        QCOMPARE(BundleSignature::verify(bundle, test::testKey(), &error, stop), std::nullopt);
        QCOMPARE(error, UpdateFailures::stopped());
    }

    // A manifest without its version could be an old release offered as a newer one: even
    // signed and matching, it is refused.
    void manifestWithoutVersionIsRefused()
    {
        QTemporaryDir folder;
        const QString bundle = folder.filePath(QStringLiteral("Pelko Converter.app"));
        QVERIFY(test::makeBundle(bundle, "0.0.9"));
        QVERIFY(test::signBundle(bundle, QStringLiteral("0.0.9")));
        QByteArray text = test::readAll(bundle + QStringLiteral("/manifest"));
        // Makes sure that the text to be replaced is there; otherwise the replacement below would
        // do nothing and the test would check an ordinary manifest.
        QVERIFY(text.startsWith("pelko-bundle-manifest 2\nversion 0.0.9\n"));
        text.replace("pelko-bundle-manifest 2\nversion 0.0.9\n", "pelko-bundle-manifest 2\n");
        QVERIFY(overwrite(bundle + QStringLiteral("/manifest"), text));
        // The shortened text gets its own matching signature, so the refusal has to come from the
        // missing version line and not from the signature check.
        QVERIFY(overwrite(bundle + QStringLiteral("/manifest.sig"), test::detachedSignature(text)));

        QString error;
        QCOMPARE(BundleSignature::verify(bundle, test::testKey(), &error), std::nullopt);
        QCOMPARE(error, QStringLiteral("The downloaded application does not name its version in "
                                       "its signature."));
        QCOMPARE(BundleSignature::manifestVersion(bundle), std::nullopt);
    }

    void versionMustBePlain_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "2.0.0" << true;
        QTest::newRow("with a suffix") << "2.0.0-rc.1+b7" << true;
        // The manifest is a text of lines: this version would end its own line after 2.0.0 and add
        // a line "file x" that describes no real entry.
        QTest::newRow("a line break") << "2.0.0\nfile x" << false;
        QTest::newRow("a space") << "2.0 0" << false;
        QTest::newRow("empty") << "" << false;
    }
    void versionMustBePlain()
    {
        QFETCH(QString, version);
        QFETCH(bool, accepted);
        QTemporaryDir folder;
        const QString bundle = folder.filePath(QStringLiteral("b.app"));
        QVERIFY(test::makeBundle(bundle, "2.0.0"));
        // A version that is not plain already fails at signing, so there is a version to read back
        // only for the accepted rows.
        QCOMPARE(test::signBundle(bundle, version), accepted);
        if (accepted)
            QCOMPARE(BundleSignature::manifestVersion(bundle), version);
    }

    void manifestNamesEveryEntryWhateverItsName()
    {
        QTemporaryDir folder;
        const QDir bundle(folder.filePath(QStringLiteral("b.app")));
        QVERIFY(bundle.mkpath(QStringLiteral("a b")));
        QVERIFY(overwrite(bundle.filePath(QStringLiteral("a b/line\nbreak")), "x"));
        QString error;
        const std::optional<QByteArray> text =
            BundleSignature::manifest(bundle.path(), QStringLiteral("1.0"), &error);
        QVERIFY(text);
        // Spaces separate the fields and line breaks the entries, so both are escaped in names: "a
        // b/line\nbreak" becomes "a%20b/line%0Abreak", while the slash stays. The folder has a
        // line of its own ahead of its file, and the digest is that of the single byte "x".
        QCOMPARE(*text,
                 QByteArray("pelko-bundle-manifest 2\n"
                            "version 1.0\n"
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
                   {QStringLiteral("sign"), QStringLiteral(PELKO_TEST_KEY_FILE), bundle,
                    QStringLiteral("2.0.0")});
        // The same QProcess object is started three times, and a new start is possible only after
        // the previous run has finished.
        QVERIFY(tool.waitForFinished());
        QCOMPARE(tool.exitCode(), 0);
        QString error;
        QCOMPARE(BundleSignature::verify(bundle, test::testKey(), &error), QStringLiteral("2.0.0"));

        const QString key = folder.filePath(QStringLiteral("new.key"));
        tool.start(QStringLiteral(PELKO_SIGN_TOOL), {QStringLiteral("generate"), key});
        QVERIFY(tool.waitForFinished());
        QCOMPARE(tool.exitCode(), 0);
        const QByteArray printed = tool.readAllStandardOutput().trimmed();
        // Only its owner may read the secret key.
        QCOMPARE(int(QFile::permissions(key) & 0x77), 0);
        tool.start(QStringLiteral(PELKO_SIGN_TOOL), {QStringLiteral("public-key"), key});
        QVERIFY(tool.waitForFinished());
        // Deriving the public key from the saved file has to give what generate printed, which
        // shows that the file holds the matching secret.
        QCOMPARE(tool.readAllStandardOutput().trimmed(), printed);
        QCOMPARE(printed.size(), 64);
        QVERIFY(printed != test::testKey().toHex());
    }
};

// The class with Q_OBJECT is declared in a source file and not in a header, so the code moc
// generates for it is included below, after the class.
PELKO_REGISTER_TEST(BundleSignatureTest)
#include "tst_bundlesignature.moc"
