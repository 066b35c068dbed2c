/*
 * Checks how UserSettings reads its starting values from a preference store and writes changes
 * back to it. The tests fill or inspect the in-memory store directly, so they see the stored keys
 * and words as well as what the getters return. A recording applier shows when the appearance is
 * really applied. The store is emptied before each test, while the temporary folder is shared by
 * them all, so folders made by one test are still there in the next.
 */
#include "MemoryPreferenceStore.h"
#include "TestRegistry.h"
#include "state/UserSettings.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace pelko;
using namespace pelko::test;

namespace {

// Stands in for the desktop's appearance and keeps the modes in call order, so a test can tell no
// call from one call and from repeated ones.
struct RecordingAppearance final : AppearanceApplier {
    QList<AppearanceMode> applied;
    void apply(AppearanceMode mode) override { applied.append(mode); }
};

} // namespace

class UserSettingsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    MemoryPreferenceStore m_preferences;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // The settings object is new on each call but the store is the same, so a second call acts
    // like the next start of the program. The Downloads path is only the fallback folder; no test
    // here creates it.
    std::unique_ptr<UserSettings> makeSettings(AppearanceApplier *appearance = nullptr)
    {
        return std::make_unique<UserSettings>(m_preferences, appearance,
                                              path(QStringLiteral("Downloads")));
    }

private Q_SLOTS:
    // Runs before each data row too, so a row sees only the preferences it inserts itself.
    void init() { m_preferences.values.clear(); }

    void restoresPreferences_data()
    {
        QTest::addColumn<QVariantHash>("stored");
        QTest::addColumn<AppearanceMode>("appearance");
        QTest::addColumn<DestinationMode>("destination");
        // Folder names in the rows are relative to the temporary folder, whose path is known only
        // at run time; the test resolves them with path().
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("hardware");
        QTest::addColumn<bool>("skip");
        QTest::newRow("nothing stored")
            << QVariantHash{} << AppearanceMode::system << DestinationMode::askEveryTime
            << "Downloads" << true << false;
        QTest::newRow("stored values")
            << QVariantHash{{"pelko.appearanceMode", "dark"},
                            {"pelko.destinationMode", "customFolder"},
                            {"pelko.customDestinationPath", "@Out"},
                            {"pelko.hardwareAcceleration", false},
                            {"pelko.skipExisting", true}}
            << AppearanceMode::dark << DestinationMode::customFolder << "Out" << false << true;
        // Stored words are matched with their case: "Dark" is not "dark", so the mode falls back
        // to system, and "SameAsSource" likewise falls back to askEveryTime.
        QTest::newRow("wrong case and unknown values")
            << QVariantHash{{"pelko.appearanceMode", "Dark"},
                            {"pelko.destinationMode", "SameAsSource"}}
            << AppearanceMode::system << DestinationMode::askEveryTime << "Downloads" << true
            << false;
        // The folder "Gone" is never created, so the stored path gives way to Downloads, while the
        // other two stored values still hold.
        QTest::newRow("stale custom folder")
            << QVariantHash{{"pelko.customDestinationPath", "@Gone"},
                            {"pelko.destinationMode", "sameAsSource"},
                            {"pelko.appearanceMode", "light"}}
            << AppearanceMode::light << DestinationMode::sameAsSource << "Downloads" << true
            << false;
    }
    void restoresPreferences()
    {
        QFETCH(QVariantHash, stored);
        QFETCH(AppearanceMode, appearance);
        QFETCH(DestinationMode, destination);
        QFETCH(QString, folder);
        QFETCH(bool, hardware);
        QFETCH(bool, skip);
        // Only "Out" is made, which is what separates the row with a usable custom folder from the
        // stale one.
        QDir().mkpath(path(QStringLiteral("Out")));
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            QVariant value = it.value();
            // A leading @ marks a path below the temporary folder: "@Out" becomes path("Out").
            // Other values, the booleans included, go into the store unchanged.
            if (value.toString().startsWith(u'@'))
                value = path(value.toString().mid(1));
            m_preferences.values.insert(it.key(), value);
        }
        // Taken after the row's values are in and before the settings exist, so the later
        // comparison catches a write made while restoring, such as dropping the stale folder's
        // key.
        const auto before = m_preferences.values;
        RecordingAppearance applier;
        const auto settings = makeSettings(&applier);
        QCOMPARE(settings->appearanceMode(), appearance);
        QCOMPARE(settings->destinationMode(), destination);
        QCOMPARE(settings->customDestinationURL(), std::optional(path(folder)));
        QCOMPARE(settings->settings().useHardwareAcceleration, hardware);
        QCOMPARE(settings->skipExisting(), skip);
        QCOMPARE(settings->settings().mode, ConversionMode::videoToVideo);
        // Restoring neither writes back nor applies the look before the owner asks.
        QCOMPARE(m_preferences.values, before);
        QVERIFY(applier.applied.isEmpty());
    }

    void assignmentsStorePreferences()
    {
        RecordingAppearance applier;
        const auto settings = makeSettings(&applier);
        settings->setAppearanceMode(AppearanceMode::light);
        settings->setDestinationMode(DestinationMode::sameAsSource);
        settings->setCustomDestinationURL(path(QStringLiteral("Out")));
        // The settings are changed as a copy and set as a whole, since that is how the hardware
        // choice reaches the store.
        ConversionSettings changed = settings->settings();
        changed.useHardwareAcceleration = false;
        settings->setSettings(changed);
        QCOMPARE(m_preferences.values.value("pelko.appearanceMode"), QVariant("light"));
        QCOMPARE(m_preferences.values.value("pelko.destinationMode"), QVariant("sameAsSource"));
        QCOMPARE(m_preferences.values.value("pelko.customDestinationPath"),
                 QVariant(path(QStringLiteral("Out"))));
        QCOMPARE(m_preferences.values.value("pelko.hardwareAcceleration"), QVariant(false));
        // Exactly one entry: setting the mode applies it once, and creating the settings added
        // none.
        QCOMPARE(applier.applied, QList<AppearanceMode>{AppearanceMode::light});
        // No folder removes the key altogether instead of storing an empty value.
        settings->setCustomDestinationURL(std::nullopt);
        QVERIFY(!m_preferences.values.contains("pelko.customDestinationPath"));
        // Overwriting lasts for the run only.
        QSignalSpy overwriteChanged(settings.get(), &UserSettings::overwriteExistingChanged);
        settings->setOverwriteExisting(true);
        QCOMPARE(overwriteChanged.size(), 1);
        QVERIFY(settings->overwriteExisting());
        // Four keys were written above and the folder's was removed, which leaves three; a stored
        // overwrite choice would make it four.
        QCOMPARE(m_preferences.values.size(), 3);
        // Skipping what is already converted is kept.
        QSignalSpy skipChanged(settings.get(), &UserSettings::skipExistingChanged);
        settings->setSkipExisting(true);
        QCOMPARE(skipChanged.size(), 1);
        QCOMPARE(m_preferences.values.value("pelko.skipExisting"), QVariant(true));
        // Both choices are on by now, and neither switches the other off.
        QCOMPARE(settings->existingOutputs(),
                 (ExistingOutputs{.overwrite = true, .skipUpToDate = true}));
    }

    // The folder of the last panel is kept while it exists.
    void remembersThePanelFolder()
    {
        QDir().mkpath(path(QStringLiteral("Films")));
        // This settings object is gone at the end of the statement, so the folder read below can
        // only come from the store.
        makeSettings()->setLastPanelFolder(path(QStringLiteral("Films")));
        QCOMPARE(m_preferences.values.value("pelko.lastPanelFolder"),
                 QVariant(path(QStringLiteral("Films"))));
        QCOMPARE(makeSettings()->lastPanelFolder(), std::optional(path(QStringLiteral("Films"))));
        QDir(path(QStringLiteral("Films"))).removeRecursively();
        // The stored path is checked against the disk when it is read back, so a deleted folder
        // gives no value.
        QCOMPARE(makeSettings()->lastPanelFolder(), std::nullopt);
    }
};

PELKO_REGISTER_TEST(UserSettingsTest)
#include "tst_usersettings.moc"
