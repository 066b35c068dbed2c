#include "MemoryPreferenceStore.h"
#include "TestRegistry.h"
#include "updates/UpdateSites.h"

#include <QTest>

using namespace pelko;

class UpdateSitesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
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

        QTest::newRow("defaults") << ""
                                  << "" << UpdateSites::defaultPrimary;
        QTest::newRow("stored") << ""
                                << "https://updates.example/"
                                << "https://updates.example/";
        QTest::newRow("environment over stored") << "http://127.0.0.1:8080/"
                                                 << "https://updates.example/"
                                                 << "http://127.0.0.1:8080/";
        QTest::newRow("relative environment ignored") << "updates"
                                                      << "https://updates.example/"
                                                      << "https://updates.example/";
        QTest::newRow("unreadable stored value ignored")
            << ""
            << "not an address" << UpdateSites::defaultPrimary;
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
        QCOMPARE(sites.mirror, QUrl(QString::fromLatin1(UpdateSites::defaultMirror)));
    }

    void mirrorHasItsOwnOverride()
    {
        qputenv(UpdateSites::mirrorEnvironment, "http://127.0.0.1:9/m/");
        const UpdateSites sites = UpdateSites::fromSettings(test::MemoryPreferenceStore());
        QCOMPARE(sites.primary, QUrl(QString::fromLatin1(UpdateSites::defaultPrimary)));
        QCOMPARE(sites.mirror, QUrl(QStringLiteral("http://127.0.0.1:9/m/")));
    }

    void candidatesInOrderWithTheirLinkBases()
    {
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

PELKO_REGISTER_TEST(UpdateSitesTest)
#include "tst_updatesites.moc"
