/*
 * Checks how the addresses of the update sites are chosen, which download addresses they permit,
 * and in which order they are tried. The table-driven tests take their rows from the method of the
 * same name ending in _data. Tests of the choice feed it through process environment variables and
 * an in-memory preference store, so the environment is state shared between test functions and has
 * to be cleared after each. The permission and order tests build UpdateSites directly from two
 * addresses and use neither source.
 */
#include "MemoryPreferenceStore.h"
#include "TestRegistry.h"
#include "updates/UpdateSites.h"

#include <QTest>

using namespace pelko;

class UpdateSitesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, even when a comparison failed
    // and returned early. Without it the address set by the last fromSettings row would still be
    // there when mirrorHasItsOwnOverride expects the default primary.
    void cleanup()
    {
        qunsetenv(UpdateSites::primaryEnvironment);
        qunsetenv(UpdateSites::mirrorEnvironment);
    }

    void fromSettings_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("primary");

        // An empty environment or stored column means the source is left unset, not set to an
        // empty string.
        QTest::newRow("defaults") << ""
                                  << "" << UpdateSites::defaultPrimary;
        QTest::newRow("stored") << ""
                                << "https://updates.example/"
                                << "https://updates.example/";
        QTest::newRow("environment over stored") << "http://127.0.0.1:8080/"
                                                 << "https://updates.example/"
                                                 << "http://127.0.0.1:8080/";
        // A rejected override does not end the search: "updates" has no scheme or host, so the
        // stored address is used rather than the default.
        QTest::newRow("relative environment ignored") << "updates"
                                                      << "https://updates.example/"
                                                      << "https://updates.example/";
        QTest::newRow("unreadable stored value ignored")
            << ""
            << "not an address" << UpdateSites::defaultPrimary;
        // Only https, or http on this machine (a site under test).
        QTest::newRow("plain http elsewhere ignored") << "http://updates.example/"
                                                      << "" << UpdateSites::defaultPrimary;
        // The stored value is held to the same rule as the environment.
        QTest::newRow("plain http stored ignored")
            << ""
            << "http://updates.example/" << UpdateSites::defaultPrimary;
        QTest::newRow("a local folder ignored") << "file:///home/u/site/"
                                                << "" << UpdateSites::defaultPrimary;
        // Scheme and host would pass here; the user name and password alone cause the refusal.
        QTest::newRow("a user name ignored") << "https://u:p@updates.example/"
                                             << "" << UpdateSites::defaultPrimary;
        QTest::newRow("http on localhost") << "http://localhost:8080/"
                                           << ""
                                           << "http://localhost:8080/";
        // QUrl::host() returns this host without its brackets, as ::1.
        QTest::newRow("http on IPv6 loopback") << "http://[::1]:8080/"
                                               << ""
                                               << "http://[::1]:8080/";
    }
    void fromSettings()
    {
        QFETCH(QString, environment);
        QFETCH(QString, stored);
        QFETCH(QString, primary);
        if (!environment.isEmpty())
            qputenv(UpdateSites::primaryEnvironment, environment.toUtf8());
        test::MemoryPreferenceStore preferences;
        if (!stored.isEmpty())
            preferences.setValue(QString::fromLatin1(UpdateSites::primaryKey), stored);

        const UpdateSites sites = UpdateSites::fromSettings(preferences);
        QCOMPARE(sites.primary, QUrl(primary));
        // Holds in each row: overriding the primary must leave the mirror at its default.
        QCOMPARE(sites.mirror, QUrl(QString::fromLatin1(UpdateSites::defaultMirror)));
    }

    void mirrorHasItsOwnOverride()
    {
        qputenv(UpdateSites::mirrorEnvironment, "http://127.0.0.1:9/m/");
        const UpdateSites sites = UpdateSites::fromSettings(test::MemoryPreferenceStore());
        QCOMPARE(sites.primary, QUrl(QString::fromLatin1(UpdateSites::defaultPrimary)));
        QCOMPARE(sites.mirror, QUrl(QStringLiteral("http://127.0.0.1:9/m/")));
    }

    void allows_data()
    {
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        const QString site = QStringLiteral("https://pelko.example/base/");
        QTest::newRow("the site") << site << "https://pelko.example/downloads/P.zip" << true;
        // The path is not compared: /x/ here, and /downloads/ in the row above, lie outside the
        // paths of the two sites.
        QTest::newRow("the mirror") << site << "https://mirror.example/x/P.zip" << true;
        // QUrl::port() gives -1 when no port is written, so 443 matches only if the scheme's
        // default port is filled in before comparing.
        QTest::newRow("the port spelled out") << site << "https://pelko.example:443/P.zip" << true;
        QTest::newRow("another port") << site << "https://pelko.example:8443/P.zip" << false;
        QTest::newRow("plain http") << site << "http://pelko.example/P.zip" << false;
        // The host must match as a whole; this one merely begins with the site's host.
        QTest::newRow("another host") << site << "https://pelko.example.evil/P.zip" << false;
        QTest::newRow("a local file") << site << "file:///etc/passwd" << false;
        QTest::newRow("data") << site << "data:application/zip;base64,UEsFBg==" << false;
        QTest::newRow("a user name") << site << "https://user@pelko.example/P.zip" << false;
        // Has the right host but no scheme, so it cannot count as https.
        QTest::newRow("relative") << site << "//pelko.example/P.zip" << false;
        QTest::newRow("http where the site is http on loopback")
            << "http://127.0.0.1:8080/"
            << "http://127.0.0.1:8080/d/P.zip" << true;
        QTest::newRow("another port on loopback") << "http://127.0.0.1:8080/"
                                                  << "http://127.0.0.1:8081/d/P.zip" << false;
        // Scheme, host and port all match the primary, yet the answer is no, because plain http is
        // acceptable only on loopback.
        QTest::newRow("a site that is not acceptable allows nothing")
            << "http://pelko.example/"
            << "http://pelko.example/P.zip" << false;
    }
    void allows()
    {
        QFETCH(QString, primary);
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        // Built without fromSettings(), so an unacceptable primary reaches allows() unfiltered.
        const UpdateSites sites{QUrl(primary), QUrl(QStringLiteral("https://mirror.example/"))};
        QCOMPARE(sites.allows(QUrl(address)), allowed);
    }

    void candidatesInOrderWithTheirLinkBases()
    {
        // The primary deliberately lacks its final slash. Plain relative resolution would replace
        // "base" and give /downloads/, while the expected addresses keep /base/downloads/.
        const UpdateSites sites{QUrl(QStringLiteral("https://pelko.example/base")),
                                QUrl(QStringLiteral("https://mirror.example/"))};
        const auto candidate = [](const char *address, const char *base) {
            return UpdateSites::Candidate{QUrl(QString::fromLatin1(address)),
                                          QUrl(QString::fromLatin1(base))};
        };
        QCOMPARE(sites.candidates(), (QList<UpdateSites::Candidate>{
                                         candidate("https://pelko.example/base/downloads/README.md",
                                                   "https://pelko.example/base/downloads/"),
                                         candidate("https://mirror.example/downloads/README.md",
                                                   "https://mirror.example/downloads/"),
                                         candidate("https://pelko.example/base/downloads/",
                                                   "https://pelko.example/base/downloads/"),
                                         candidate("https://mirror.example/downloads/",
                                                   "https://mirror.example/downloads/"),
                                     }));
        QCOMPARE(sites.downloadsFolder(),
                 QUrl(QStringLiteral("https://pelko.example/base/downloads/")));
    }
};

// The class is declared in a source file, so the moc output has to be included below for its
// Q_OBJECT code to be compiled.
PELKO_REGISTER_TEST(UpdateSitesTest)
#include "tst_updatesites.moc"
