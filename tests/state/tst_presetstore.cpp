/*
 * Checks how presets are saved, loaded, changed, exported and refused, using real files in a
 * temporary folder. Most tests either save through PresetStore and load again, or write raw bytes
 * to the stored path and look at the error that comes back. A failed load is an empty optional
 * plus a message, while a missing file counts as an empty list. The folder is emptied before each
 * test, so no presets file carries over to the next.
 */
#include "TestRegistry.h"
#include "model/SettingFields.h"
#include "platform/SmallFiles.h"
#include "state/PresetStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace pelko;

namespace {

// Gives empty bytes for a file that can't be opened, the same as for an empty file, so compare the
// result with content that isn't empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failing check in here returns from this helper and not from the test that called it: the
// failure is recorded, but the caller goes on. The file is closed on return, so the bytes can be
// read straight after.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Wraps entries in the outer object of a presets file. The entries go in as they are, without
// being parsed or escaped, so a row can pass in malformed ones. With no entries the result is
// {"version": 1, "presets": []}.
QByteArray presetsOf(const QByteArray &entries, int version = PresetsFile::version)
{
    return "{\"version\": " + QByteArray::number(version) + ", \"presets\": [" + entries + "]}";
}

// Saves one preset through the store's read-and-change path. The change itself returns true in all
// cases, so a false result comes from the store, which then gives its reason in error.
bool putPreset(const PresetStore &store, const Preset &preset, QString &error)
{
    return store.update(
        [&preset](QList<Preset> &presets, QString &) {
            PresetsFile::put(presets, preset);
            return true;
        },
        error);
}

} // namespace

class PresetStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The folders in this path don't exist at first. Tests that save through the store rely on it
    // to create them; tests that write the file directly have to call mkpath beforehand.
    [[nodiscard]] QString storedPath() const
    {
        return m_dir.filePath(QStringLiteral("config/pelko-converter/presets.json"));
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and before each row of a table, so the rows
    // can't see one another's files. The folder itself is removed too and has to be made again.
    void init()
    {
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
    }

    void defaultPathIsInTheConfigFolder()
    {
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
        const QString path = PresetStore::defaultPath();
        // Put back before the comparison, because a failing QCOMPARE returns at once and would
        // leave the changed variable to the tests that follow.
        qputenv("XDG_CONFIG_HOME", saved);
        QCOMPARE(path, m_dir.path() + QStringLiteral("/pelko-converter/presets.json"));
    }

    // Every value of every setting, each beside the others' defaults, comes back as saved.
    void roundTrip_data()
    {
        QTest::addColumn<ConversionSettings>("settings");
        // The lambda is generic because the fields differ in type. Rows come from the field list
        // itself, so a setting added there is covered without a change here.
        forEachSettingField([](const auto &field) {
            // Decided at compile time: a switch has the two values false and true, and the branch
            // that asks for values() isn't compiled for it. A switch such as keepMetadata gives
            // the rows keepMetadata=0 and keepMetadata=1.
            if constexpr (isSettingSwitch<decltype(field)>) {
                for (const bool value : {false, true}) {
                    // Starts from the defaults for every value, so a row differs from them in one
                    // field at most and a failure points to that field.
                    ConversionSettings settings;
                    settings.*field.field = value;
                    QTest::addRow("%s=%d", field.key, int(value)) << settings;
                }
            } else {
                for (const auto value : field.values()) {
                    ConversionSettings settings;
                    settings.*field.field = value;
                    QTest::addRow("%s=%s", field.key, qPrintable(field.nameOf(value))) << settings;
                }
            }
        });
    }

    void roundTrip()
    {
        QFETCH(ConversionSettings, settings);
        const PresetStore store(storedPath());
        // Accented letters, curly quotes and spaces show whether the name survives being encoded
        // and decoded.
        const Preset preset{QStringLiteral("Évènement “web” 4K"), settings};
        QString error;
        QVERIFY2(putPreset(store, preset, error), qPrintable(error));
        // Loads through a second store object, so the result has to come from the file and not
        // from anything the first one might hold.
        const std::optional<QList<Preset>> loaded = PresetStore(storedPath()).load(error);
        QVERIFY2(loaded, qPrintable(error));
        QCOMPARE(*loaded, QList<Preset>{preset});
    }

    // Saving A, B and then A again with flac leaves two presets, with A still first: the new one
    // takes the place of the old instead of going to the end.
    void putReplacesTheOneOfItsName()
    {
        const PresetStore store(storedPath());
        ConversionSettings flac;
        flac.audioCodec = AudioCodec::flac;
        QString error;
        QVERIFY(putPreset(store, {QStringLiteral("A"), {}}, error));
        QVERIFY(putPreset(store, {QStringLiteral("B"), {}}, error));
        QVERIFY(putPreset(store, {QStringLiteral("A"), flac}, error));
        const QList<Preset> expected{{QStringLiteral("A"), flac}, {QStringLiteral("B"), {}}};
        QCOMPARE(store.load(error).value(), expected);
    }

    // The reason is a fragment that the error must contain, so the wording around it may change.
    // Each row is meant to fail for one cause, with the rest of the content kept valid where
    // possible.
    void refusesHostileFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        // A valid entry, for rows where the fault lies elsewhere: in the outer array, the size,
        // the version or the repetition.
        const QByteArray good = "{\"name\": \"Web\", \"settings\": {\"videoFormat\": \"webmVP9\"}}";
        QTest::newRow("not JSON") << QByteArray("{\"version\": 1, \"presets\": [")
                                  << QStringLiteral("not a presets file");
        QTest::newRow("array") << QByteArray("[" + good + "]")
                               << QStringLiteral("not a presets file");
        QTest::newRow("version as text") << QByteArray("{\"version\": \"1\", \"presets\": []}")
                                         << QStringLiteral("not a presets file");
        QTest::newRow("presets as object") << QByteArray("{\"version\": 1, \"presets\": {}}")
                                           << QStringLiteral("not a presets file");
        QTest::newRow("name as number") << presetsOf("{\"name\": 5, \"settings\": {}}")
                                        << QStringLiteral("not a name with settings");
        QTest::newRow("settings as array") << presetsOf("{\"name\": \"A\", \"settings\": []}")
                                           << QStringLiteral("not a name with settings");
        QTest::newRow("switch as text")
            << presetsOf("{\"name\": \"A\", \"settings\": {\"keepMetadata\": \"yes\"}}")
            << QStringLiteral("keepMetadata");
        // The doubled backslash leaves a JSON escape in the file, so the bytes on disk hold no
        // control character. It appears once the name is decoded, and that is where it has to be
        // noticed.
        QTest::newRow("control character in a name")
            << presetsOf("{\"name\": \"A\\u001b[2J\", \"settings\": {}}")
            << QStringLiteral("control characters");
        // A name made of a single space counts as empty.
        QTest::newRow("empty name")
            << presetsOf("{\"name\": \" \", \"settings\": {}}") << QStringLiteral("needs a name");
        // One character over the limit: 101 where 100 are allowed.
        QTest::newRow("long name")
            << presetsOf("{\"name\": \"" + QByteArray(PresetsFile::maxNameLength + 1, 'a') +
                         "\", \"settings\": {}}")
            << QStringLiteral("at most 100 characters");
        // Spaces after the document are valid JSON, so the size is the one thing wrong here. The
        // padding alone fills the limit, and the document in front takes the file past it.
        QTest::newRow("huge") << QByteArray(presetsOf(good) +
                                            QByteArray(PresetsFile::maxBytes, ' '))
                              << QStringLiteral("larger than 1024 KiB");
        // The loop includes maxCount, which gives 1001 entries, one too many. A comma goes before
        // each but the first. The entries leave out their settings, which is allowed.
        QByteArray many;
        for (qsizetype i = 0; i <= PresetsFile::maxCount; ++i)
            many += (i ? ", " : "") + QByteArray("{\"name\": \"P") + QByteArray::number(i) + "\"}";
        QTest::newRow("too many presets") << presetsOf(many) << QStringLiteral("more than 1000");
        // One above the current version, hence the 2 in the message.
        QTest::newRow("newer version")
            << presetsOf(good, PresetsFile::version + 1) << QStringLiteral("newer version (2)");
        QTest::newRow("unknown setting")
            << presetsOf("{\"name\": \"Web\", \"settings\": {\"sharpen\": \"high\"}}")
            << QStringLiteral("preset “Web”: unknown setting sharpen");
        QTest::newRow("unknown value")
            << presetsOf("{\"name\": \"Web\", \"settings\": {\"videoFormat\": \"mp4H266\"}}")
            << QStringLiteral("preset “Web”: unknown videoFormat mp4H266");
        QTest::newRow("unknown field of a preset")
            << presetsOf("{\"name\": \"Web\", \"folder\": \"/tmp\"}")
            << QStringLiteral("unknown field folder");
        // Saving under an existing name replaces that preset, but a file that holds the name twice
        // is refused as a whole.
        QTest::newRow("a name twice")
            << presetsOf(good + ", " + good) << QStringLiteral("“Web” twice");
        // Having no content marks this row as the link case; the test checks for that and creates
        // a link instead of writing a file.
        QTest::newRow("link") << QByteArray() << QStringLiteral("it is a link");
    }

    // Neither read nor overwritten by a change: the file stays as it was, and the change
    // reports why.
    void refusesHostileFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QVERIFY(QDir().mkpath(QFileInfo(storedPath()).absolutePath()));
        const QString target = m_dir.filePath(QStringLiteral("elsewhere.json"));
        const QByteArray elsewhere = presetsOf("{\"name\": \"Elsewhere\"}");
        if (content.isEmpty()) {
            // The link leads to a valid presets file, so a refusal has to be about the link and
            // not about what it points to.
            writeBytes(target, elsewhere);
            QVERIFY(QFile::link(target, storedPath()));
        } else {
            writeBytes(storedPath(), content);
        }
        const PresetStore store(storedPath());
        QString error;
        QVERIFY(!store.load(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY2(error.contains(storedPath()), qPrintable(error));
        // Cleared so that the checks after the change look at its own message and not at the one
        // left by the load.
        error.clear();
        QVERIFY(!putPreset(store, {QStringLiteral("New"), {}}, error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        if (content.isEmpty()) {
            QCOMPARE(QFileInfo(storedPath()).symLinkTarget(), target);
            QCOMPARE(readAll(target), elsewhere);
        } else {
            QCOMPARE(readAll(storedPath()), content);
        }
        // One entry means that the refused change left no temporary file behind. Hidden covers
        // names starting with a dot, and System covers links whose target is gone. The link's
        // target lies outside this folder and isn't counted.
        QCOMPARE(QDir(QFileInfo(storedPath()).absolutePath())
                     .entryList(QDir::Files | QDir::Hidden | QDir::System)
                     .size(),
                 1);
    }

    // Opening a FIFO for reading normally blocks until something opens it for writing. Nothing
    // does so here, so a load that simply opened the path would hang the test instead of failing
    // it.
    void refusesAFifo()
    {
        QVERIFY(QDir().mkpath(QFileInfo(storedPath()).absolutePath()));
        QCOMPARE(::mkfifo(QFile::encodeName(storedPath()).constData(), 0600), 0);
        QString error;
        QVERIFY(!PresetStore(storedPath()).load(error));
        QVERIFY2(error.contains(QStringLiteral("not a regular file")), qPrintable(error));
    }

    // A file of an older version leaves out what came later: those settings take their
    // defaults, as a job line of an older plan does.
    void olderFileTakesDefaults()
    {
        QVERIFY(QDir().mkpath(QFileInfo(storedPath()).absolutePath()));
        // The version number written here is the current one; what makes the file like an older
        // one is the fields it omits. "Bare" goes furthest and has no settings object at all.
        writeBytes(storedPath(),
                   presetsOf("{\"name\": \"Podcast\", \"settings\": {\"mode\": \"videoToAudio\", "
                             "\"audioCodec\": \"flac\", \"keepMetadata\": false}}, "
                             "{\"name\": \"Bare\"}"));
        QString error;
        const std::optional<QList<Preset>> loaded = PresetStore(storedPath()).load(error);
        QVERIFY2(loaded, qPrintable(error));
        ConversionSettings podcast;
        podcast.mode = ConversionMode::videoToAudio;
        podcast.audioCodec = AudioCodec::flac;
        podcast.keepMetadata = false;
        const QList<Preset> expected{{QStringLiteral("Podcast"), podcast},
                                     {QStringLiteral("Bare"), {}}};
        QCOMPARE(*loaded, expected);
    }

    // The expected value is an optional that holds an empty list. An empty optional would mean a
    // failed load, so the two must not be confused.
    void noFileIsNoPresets()
    {
        QString error;
        QCOMPARE(PresetStore(storedPath()).load(error), std::optional(QList<Preset>{}));
    }

    // An export never replaces what is there, a file or a link; the store's own write
    // replaces a link at its name with the file, leaving the link's target alone.
    void writesNeverFollowALink()
    {
        const QString target = m_dir.filePath(QStringLiteral("target.json"));
        const QString link = m_dir.filePath(QStringLiteral("link.json"));
        writeBytes(target, "kept");
        QVERIFY(QFile::link(target, link));
        QString error;
        QVERIFY(!PresetStore::exportTo(link, {{QStringLiteral("A"), {}}}, error));
        QVERIFY2(error.contains(QStringLiteral("exists")), qPrintable(error));
        // The same refusal for a plain file at the path, with no link involved.
        QVERIFY(!PresetStore::exportTo(target, {{QStringLiteral("A"), {}}}, error));
        QVERIFY(writeFileAtomically(link, "new", true, error));
        QCOMPARE(readAll(target), QByteArray("kept"));
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(readAll(link), QByteArray("new"));
        // The two entries are target.json and link.json, so neither the refused exports nor the
        // atomic write left an extra file.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // What exportTo writes is in the format that readFile accepts, and one setting that differs
    // from the defaults shows that the settings travel along.
    void exportedFileReadsBack()
    {
        ConversionSettings gif;
        gif.videoFormat = VideoFormat::gif;
        const QList<Preset> presets{{QStringLiteral("GIF"), gif}};
        const QString path = m_dir.filePath(QStringLiteral("GIF.json"));
        QString error;
        QVERIFY2(PresetStore::exportTo(path, presets, error), qPrintable(error));
        QCOMPARE(PresetStore::readFile(path, error), std::optional(presets));
    }
};

PELKO_REGISTER_TEST(PresetStoreTest)
#include "tst_presetstore.moc"
