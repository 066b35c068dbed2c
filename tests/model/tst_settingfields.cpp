#include "TestRegistry.h"
#include "model/SettingFields.h"

#include <QSet>
#include <QTest>

using namespace pelko;

namespace {

// Every field a job line carries, each changed from a fresh record by its own name.
QList<std::pair<const char *, ConversionSettings>> changedFields()
{
    return {
        {"mode", {.mode = ConversionMode::audioToAudio}},
        {"videoFormat", {.videoFormat = VideoFormat::gif}},
        {"videoQuality", {.videoQuality = VideoQualityTier::compact}},
        {"videoResolution", {.videoResolution = VideoResolution::hd720}},
        {"videoFrameRate", {.videoFrameRate = VideoFrameRate::fps24}},
        {"videoAudioHandling", {.videoAudioHandling = VideoAudioHandling::mute}},
        {"proresProfile", {.proresProfile = ProResProfile::hq}},
        {"tracks", {.tracks = TrackSelection::all}},
        {"useHardwareAcceleration", {.useHardwareAcceleration = false}},
        {"audioCodec", {.audioCodec = AudioCodec::flac}},
        {"audioQuality", {.audioQuality = AudioQualityTier::small}},
        {"audioCompression", {.audioCompression = AudioCompressionTier::smallest}},
        {"audioSampleRate", {.audioSampleRate = AudioSampleRate::hz44100}},
        {"audioChannels", {.audioChannels = AudioChannelMode::mono}},
        {"loudness", {.loudness = LoudnessTarget::broadcast}},
        {"keepMetadata", {.keepMetadata = false}},
    };
}

// Stands for a field of any type in an aggregate's braces; only ever asked, never made.
struct AnyField {
    template <typename T> operator T() const;
};

// How many fields the aggregate T has: the most initialisers its braces take.
template <typename T, typename... Fields> constexpr std::size_t fieldCount()
{
    if constexpr (requires { T{Fields{}..., AnyField{}}; })
        return fieldCount<T, Fields..., AnyField>();
    else
        return sizeof...(Fields);
}

} // namespace

// The one table of settings, which the command line, the job lines and the sidebar read,
// against the record it describes.
class SettingFieldsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each entry reads and writes the field its key names, its default is the fresh record's,
    // and each value comes back from its name (and an integer-coded one from its number).
    void entryAgreesWithItsField_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<ConversionSettings>("changed");
        for (const auto &[key, changed] : changedFields())
            QTest::newRow(key) << QString::fromLatin1(key) << changed;
    }
    void entryAgreesWithItsField()
    {
        QFETCH(QString, key);
        QFETCH(ConversionSettings, changed);
        const ConversionSettings fresh;
        int entries = 0;
        forEachSettingField([&](const auto &field) {
            if (QLatin1String(field.key) != key)
                return;
            ++entries;
            QCOMPARE(field.defaultValue, fresh.*field.field);
            QVERIFY(changed.*field.field != fresh.*field.field);
            if constexpr (isSettingSwitch<decltype(field)>) {
                QVERIFY(field.onFlag || field.offFlag);
            } else {
                using Value = typename std::remove_cvref_t<decltype(field)>::Value;
                int number = 0;
                for (const Value value : field.values()) {
                    ConversionSettings written = fresh;
                    const auto named = field.valueNamed(field.nameOf(value));
                    QVERIFY(named);
                    written.*field.field = *named;
                    QCOMPARE(field.nameOf(written.*field.field), field.nameOf(value));
                    QCOMPARE(field.valueNamed(field.nameOf(value).toUpper()), std::nullopt);
                    const std::optional<Value> numbered =
                        field.valueNamed(QString::number(number++));
                    if constexpr (IntegerRawEnum<Value>)
                        QCOMPARE(numbered, std::optional(value));
                    else
                        QCOMPARE(numbered, std::nullopt);
                }
                QCOMPARE(field.valueNames().size(), qsizetype(field.values().size()));
                QCOMPARE(field.valueNamed(QString()), std::nullopt);
            }
        });
        QCOMPARE(entries, 1);
    }

    // No field of the record is left out of the table but the count of jobs at once, which
    // is each machine's own; no key, option or flag is taken twice.
    void everyFieldHasOneEntry()
    {
        QStringList keys;
        QStringList names;
        forEachSettingField([&](const auto &field) {
            keys.append(QLatin1String(field.key));
            if constexpr (isSettingSwitch<decltype(field)>) {
                for (const char *flag : {field.onFlag, field.offFlag}) {
                    if (flag)
                        names.append(QLatin1String(flag));
                }
            } else {
                names.append(QLatin1String(field.option));
            }
        });
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()).size(), keys.size());
        QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());
        QSet<QString> expected;
        for (const auto &[key, changed] : changedFields())
            expected.insert(QLatin1String(key));
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()), expected);
        QCOMPARE(fieldCount<ConversionSettings>(), std::size_t(keys.size()) + 1);
    }
};

PELKO_REGISTER_TEST(SettingFieldsTest)
#include "tst_settingfields.moc"
