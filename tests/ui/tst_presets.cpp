/*
 * Checks presets from three sides at once: the controller's answers, the window's menu and dialogs
 * driven by keys, and the presets file read back from disk. Each test gets a fresh fixture,
 * changes the live settings through its state, saves or applies presets, then compares the
 * settings, the error text and the file. Distinct settings come from a helper that moves table
 * values by a given step, so a wrong or missed apply shows up as a difference. Lookups by object
 * name start at the window, so tests load it before they use the menu, the prompt or the list.
 */
#include "PresetsController.h"
#include "ShellFixture.h"
#include "TestRegistry.h"
#include "model/SettingFields.h"
#include "state/PresetStore.h"

#include <QFile>
#include <QQuickItem>

using namespace pelko;
using namespace pelko::uitest;

namespace {

// Every setting of the table moved `step` values on from `from`'s (switches flip on odd
// steps), so that no two steps agree on any setting that has that many values.
ConversionSettings shifted(ConversionSettings from, int step)
{
    // The table drives this at compile time: the lambda is instantiated for each field's type, so
    // a setting added to the table is shifted too without a change here.
    forEachSettingField([&](const auto &field) {
        auto &value = from.*field.field;
        // A switch has no list of values to walk; comparing it with the step's oddness is an
        // exclusive or. Step 1 turns true into false, step 2 leaves it true.
        if constexpr (isSettingSwitch<decltype(field)>) {
            value = (step % 2 == 1) != value;
        } else {
            const auto values = field.values();
            // The index of the present value. One that the list does not hold gives the list's
            // size, which the modulo below turns into plain `step`.
            const auto at = std::find(values.begin(), values.end(), value) - values.begin();
            // Wraps round the end: with three values, index 2 and step 2 give (2 + 2) % 3 = 1. A
            // step that is a multiple of the list's size comes back to the same value.
            value = values[(at + step) % qsizetype(values.size())];
        }
    });
    // `from` was taken by value, so the caller's settings are untouched.
    return from;
}

// An unreadable or absent file gives the same empty array as an empty one, so comparisons are made
// against content known not to be empty.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole file, making its directory first because no preset may have been saved yet.
// It returns void because QVERIFY leaves the function with a bare return; the file is closed, and
// so flushed, when it goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Delegates of a list belong to no QObject of the window: found by the items drawn.
QQuickItem *itemNamed(QQuickItem *root, const QString &name)
{
    // isVisible() takes the ancestors into account, so an item inside a hidden popup or page does
    // not match even if it is not hidden itself.
    if (root->objectName() == name && root->isVisible())
        return root;
    // Depth first, in the order of the children: of several visible items with one name, the first
    // on this walk wins. Null means that none is drawn.
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

// Keys go to whatever has the focus in the window, so the field must have it before this is
// called. Characters outside Latin-1 would turn into a null character; the names typed here are
// plain ASCII.
void typeInto(QQuickWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

} // namespace

// The window's presets: saving the settings of now, applying a preset back exactly, the
// Presets menu and the save prompt, and a presets file that is refused.
class PresetsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellFixture> f;

    [[nodiscard]] PresetsController &presets() const { return *f->app.controller->presets(); }
    // Returns a reference to the settings in use, not a snapshot. A test that compares with an
    // earlier state has to copy it before it changes anything.
    [[nodiscard]] const ConversionSettings &settings() const
    {
        return f->state().userSettings().settings();
    }
    // Ends the whole run when the name is absent, so callers may use the result without a null
    // check. A test that expects an object to be absent must call findChild itself.
    [[nodiscard]] QObject *named(const QString &name) const
    {
        QObject *found = f->window->findChild<QObject *>(name);
        if (!found)
            qFatal("nothing named %s", qPrintable(name));
        return found;
    }
    // Loads the file through a store of its own, so it shows what reached the disk and not what
    // the controller remembers. It gives nothing both for a name that is absent and for a file
    // that cannot be loaded, which is why tests that expect a preset gone look at names() as well.
    [[nodiscard]] std::optional<Preset> stored(const QString &name) const
    {
        QString error;
        const std::optional<QList<Preset>> all = PresetStore(f->app.presetsPath()).load(error);
        if (!all)
            return std::nullopt;
        const auto found = PresetsFile::find(*all, name);
        // The preset is copied out, since the loaded list ends with this function.
        return found == all->cend() ? std::nullopt : std::optional(*found);
    }

    // Opens the save prompt from the Presets menu's entry.
    QObject *openPrompt()
    {
        QMetaObject::invokeMethod(named(QStringLiteral("savePresetAction")), "trigger");
        QObject *prompt = named(QStringLiteral("savePresetPrompt"));
        // Triggering only starts the opening. Keys sent before the popup is open could miss its
        // field, so callers get it back once it is ready for typing.
        if (!QTest::qWaitFor([prompt] { return prompt->property("opened").toBool(); }))
            qFatal("the save prompt did not open");
        return prompt;
    }
    [[nodiscard]] QString promptMessage() const
    {
        return named(QStringLiteral("presetPromptMessage"))->property("text").toString();
    }

private Q_SLOTS:
    // Runs before each test and each data row, so no preset, setting or window carries over from
    // one to the next.
    void init() { f = std::make_unique<ShellFixture>(); }
    void cleanup() { f.reset(); }

    // A preset keeps every setting, the mode among them, and applying it brings each back
    // whatever was chosen since; how many files run at once stays as it is now.
    void applyBringsBackEverySetting_data()
    {
        QTest::addColumn<int>("savedStep");
        QTest::addColumn<int>("laterStep");
        // `savedStep` counts from the fixture's settings and `laterStep` from the saved ones,
        // except that a later step of 0 stands for the defaults. For a setting with five values
        // starting at index 0, the steps 1 and 2 save index 1 and then choose index 3.
        QTest::newRow("defaults, then all changed") << 0 << 1;
        QTest::newRow("changed, then defaults") << 1 << 0;
        QTest::newRow("changed, then changed otherwise") << 2 << 1;
        QTest::newRow("another mode each") << 1 << 2;
    }
    void applyBringsBackEverySetting()
    {
        QFETCH(int, savedStep);
        QFETCH(int, laterStep);
        // Taken as a copy, because it is compared after the live settings have changed twice.
        const ConversionSettings saved = shifted(settings(), savedStep);
        f->state().switchMode(saved.mode);
        f->state().setSettings(saved);
        QVERIFY(presets().save(QStringLiteral("Travel")));
        QCOMPARE(presets().names(), QStringList{QStringLiteral("Travel")});
        // The names alone would not show that the settings went into the file with them.
        QCOMPARE(stored(QStringLiteral("Travel"))->settings.mode, saved.mode);

        ConversionSettings later = shifted(saved, laterStep == 0 ? 0 : laterStep);
        // A shift by 0 would leave `later` equal to `saved`, and applying the preset would then
        // have nothing to bring back.
        if (laterStep == 0)
            later = ConversionSettings();
        // Set after the save, so that the apply below meets a job count chosen since and has to
        // leave it alone.
        later.maxConcurrentJobs = 3;
        f->state().switchMode(later.mode);
        f->state().setSettings(later);
        // Makes sure the change took; otherwise the settings could match after the apply without
        // it having done anything.
        QCOMPARE(settings(), later);

        QVERIFY(presets().apply(QStringLiteral("Travel")));
        // The saved settings with the one exception: the job count of now.
        ConversionSettings expected = saved;
        expected.maxConcurrentJobs = 3;
        QCOMPARE(settings(), expected);
        // The mode shown by the controller has to follow the apply, not just the stored settings.
        QCOMPARE(f->app.controller->mode(), qml::shown(saved.mode));
        QVERIFY(presets().error().isEmpty());
    }

    // Rename keeps the settings under the new name, refused onto a name taken; remove
    // takes the preset out of the file.
    void renameAndRemove()
    {
        f->state().setSettings(shifted(settings(), 1));
        QVERIFY(presets().save(QStringLiteral("A")));
        // A copy, as the next line changes what settings() refers to.
        const ConversionSettings a = settings();
        // One step on from A's settings, so that a rename that mixed up the two presets would be
        // seen.
        f->state().setSettings(shifted(settings(), 1));
        QVERIFY(presets().save(QStringLiteral("B")));
        QCOMPARE(presets().names(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

        // The refusal has to leave both presets in place: neither is overwritten nor dropped.
        QVERIFY(!presets().rename(QStringLiteral("A"), QStringLiteral("B")));
        QCOMPARE(presets().error(), QStringLiteral("A preset named “B” already exists."));
        QCOMPARE(presets().names(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

        QVERIFY(presets().rename(QStringLiteral("A"), QStringLiteral("Holiday")));
        QVERIFY(presets().error().isEmpty());
        // The renamed preset keeps its place in the list: sorted by name, “B” would come first.
        QCOMPARE(presets().names(), (QStringList{QStringLiteral("Holiday"), QStringLiteral("B")}));
        ConversionSettings kept = stored(QStringLiteral("Holiday"))->settings;
        // A preset does not govern the job count, so it is levelled out before the two are
        // compared as a whole.
        kept.maxConcurrentJobs = a.maxConcurrentJobs;
        QCOMPARE(kept, a);

        QVERIFY(presets().remove(QStringLiteral("B")));
        QCOMPARE(presets().names(), QStringList{QStringLiteral("Holiday")});
        // Asks the file too, since names() comes from the controller.
        QVERIFY(!stored(QStringLiteral("B")));
        // A name that is gone is refused with a reason, rather than passing as an apply that
        // changes nothing.
        QVERIFY(!presets().apply(QStringLiteral("B")));
        QCOMPARE(presets().error(), QStringLiteral("No preset named “B”."));
    }

    // A presets file that is not ours stays as it is, whatever is asked, the settings too,
    // and the reason is told.
    void refusedFileChangesNothing_data()
    {
        QTest::addColumn<QString>("operation");
        // One row for each operation, named after it, so a failure tells which one touched the
        // file.
        for (const char *operation : {"save", "apply", "remove", "rename"})
            QTest::newRow(operation) << QString::fromLatin1(operation);
    }
    void refusedFileChangesNothing()
    {
        QFETCH(QString, operation);
        // Well-formed JSON with a version and a preset whose name matches the one asked for below.
        // The refusal must therefore come from the unknown key and not from a syntax error or a
        // preset that is not found.
        const QByteArray hostile = R"({"version": 1, "presets": [{"name": "Travel",
            "settings": {"mode": "audioToAudio", "sneaky": true}}]})";
        writeFile(f->app.presetsPath(), hostile);
        // A copy: a reference would compare the settings with themselves at the end.
        const ConversionSettings before = settings();
        const QString name = QStringLiteral("Travel");
        // The last branch takes whatever is not named before it, here “rename”, and asks for the
        // free name “Travel2”, so a name already taken cannot be the cause of the refusal.
        const bool done = operation == QLatin1String("save")    ? presets().save(name)
                          : operation == QLatin1String("apply") ? presets().apply(name)
                          : operation == QLatin1String("remove")
                              ? presets().remove(name)
                              : presets().rename(name, name + u'2');
        QVERIFY(!done);
        // Byte for byte, so even rewriting the same presets in another layout would fail.
        QCOMPARE(contentsOf(f->app.presetsPath()), hostile);
        QCOMPARE(settings(), before);
        // Only the fixed start is compared, then the reason on its own; what lies between is left
        // open.
        QVERIFY2(presets().error().startsWith(QStringLiteral("Cannot read the presets in ")),
                 qPrintable(presets().error()));
        QVERIFY2(presets().error().contains(QStringLiteral("unknown setting sneaky")),
                 qPrintable(presets().error()));
    }

    // The menu lists the presets after Save and Manage, each choosing applies it.
    void menuListsAndAppliesPresets()
    {
        QQuickWindow *window = f->load();
        QObject *menu = named(QStringLiteral("presetsMenu"));
        // With nothing saved, one placeholder entry stands where the presets will go. The empty
        // string is the gap between the fixed entries and that part.
        QCOMPARE(menu->property("mnemonicTitles").toStringList(),
                 (QStringList{QStringLiteral("&Save Current Settings as Preset…"),
                              QStringLiteral("&Manage Presets…"),
                              {},
                              QStringLiteral("&No Saved Presets")}));
        const ConversionSettings first = shifted(settings(), 1);
        f->state().switchMode(first.mode);
        f->state().setSettings(first);
        QVERIFY(presets().save(QStringLiteral("Podcast & Voice")));
        // Moves the live settings away from `first`, so choosing the first preset below has
        // something to bring back.
        f->state().setSettings(shifted(first, 1));
        QVERIFY(presets().save(QStringLiteral("Web")));

        QTest::keyClick(window, Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(menu->property("opened").toBool());
        // The object names are numbered by position in the menu, starting at 0. The text here is
        // the name as saved, with its single ampersand.
        QCOMPARE(named(QStringLiteral("presetAction0"))->property("text").toString(),
                 QStringLiteral("Podcast & Voice"));
        QCOMPARE(named(QStringLiteral("presetAction1"))->property("text").toString(),
                 QStringLiteral("Web"));
        // In these titles an ampersand marks the letter to press, so the one in the preset's own
        // name is doubled to be shown as it is. The placeholder has gone.
        QCOMPARE(menu->property("mnemonicTitles").toStringList(),
                 (QStringList{QStringLiteral("&Save Current Settings as Preset…"),
                              QStringLiteral("&Manage Presets…"),
                              {},
                              QStringLiteral("&Podcast && Voice"),
                              QStringLiteral("&Web")}));
        // Entries that moved when the presets came in keep their own titles.
        for (const QString &entry : {QStringLiteral("Save Current Settings as Preset…"),
                                     QStringLiteral("Web"), QStringLiteral("Manage Presets…")})
            QVERIFY2(itemWithText(window->contentItem(), entry), qPrintable(entry));

        // "P" is the first preset's letter.
        QTest::keyClick(window, Qt::Key_P);
        // The choice closes the menu; waiting for that makes sure the key was handled before the
        // settings are compared.
        QTRY_VERIFY(!menu->property("visible").toBool());
        QCOMPARE(settings(), first);
    }

    // The prompt saves on Enter, asks before it replaces a preset of the name typed, and
    // Escape leaves everything as it was.
    void promptSavesAsksAndCancels()
    {
        QQuickWindow *window = f->load();
        const ConversionSettings first = shifted(settings(), 1);
        f->state().switchMode(first.mode);
        f->state().setSettings(first);
        QObject *prompt = openPrompt();
        typeInto(window, QStringLiteral("Travel"));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!prompt->property("visible").toBool());
        // Comparing the mode is enough to tell the presets apart, as `second` below is one mode
        // further on.
        QCOMPARE(stored(QStringLiteral("Travel"))->settings.mode, first.mode);

        const ConversionSettings second = shifted(first, 1);
        f->state().switchMode(second.mode);
        f->state().setSettings(second);
        openPrompt();
        typeInto(window, QStringLiteral("Travel"));
        QTest::keyClick(window, Qt::Key_Return);
        // The first Enter on a taken name only asks. The prompt stays open, the file still holds
        // the first settings and the button changes its text, all checked before the second Enter.
        QCOMPARE(promptMessage(),
                 QStringLiteral("A preset named “Travel” already exists. Replace it?"));
        QVERIFY(prompt->property("visible").toBool());
        QCOMPARE(stored(QStringLiteral("Travel"))->settings.mode, first.mode);
        QCOMPARE(named(QStringLiteral("savePresetButton"))->property("text").toString(),
                 QStringLiteral("Replace"));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!prompt->property("visible").toBool());
        // The second Enter, with the name unchanged, is the consent that replaces the preset.
        QCOMPARE(stored(QStringLiteral("Travel"))->settings.mode, second.mode);

        // Taken before the prompt opens, so the comparison covers opening, typing and cancelling
        // together.
        const QByteArray file = contentsOf(f->app.presetsPath());
        openPrompt();
        // A free name, which Enter would have saved without asking: if Escape saved too, the list
        // would gain an entry.
        typeInto(window, QStringLiteral("Other"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!prompt->property("visible").toBool());
        QCOMPARE(contentsOf(f->app.presetsPath()), file);
        QCOMPARE(presets().names(), QStringList{QStringLiteral("Travel")});
    }

    // Tab goes round the field and the two buttons; Enter on Cancel cancels.
    void promptByTab()
    {
        QQuickWindow *window = f->load();
        QObject *prompt = openPrompt();
        // The field has the focus from the start, which is what lets the other tests type without
        // clicking first.
        QCOMPARE(window->activeFocusItem()->objectName(), QStringLiteral("presetNameField"));
        typeInto(window, QStringLiteral("Kept"));
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem()->objectName(), QStringLiteral("cancelPresetButton"));
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem()->objectName(), QStringLiteral("savePresetButton"));
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem()->objectName(), QStringLiteral("presetNameField"));
        // Twice back from the field: first to Save, then to Cancel, so the ring is checked in both
        // directions.
        QTest::keyClick(window, Qt::Key_Backtab);
        QTest::keyClick(window, Qt::Key_Backtab);
        QCOMPARE(window->activeFocusItem()->objectName(), QStringLiteral("cancelPresetButton"));
        // “Kept” is still in the field, so an Enter taken as the prompt's default would save it;
        // the focused button has to win.
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!prompt->property("visible").toBool());
        QVERIFY(presets().names().isEmpty());
    }

    // A refused file: the prompt says why when it opens, and Save leaves the file alone.
    void promptShowsARefusedFile()
    {
        QQuickWindow *window = f->load();
        const QByteArray hostile = "not a presets file";
        // Written once the window is loaded but before the prompt opens, so the message has to
        // reflect the file as it is at the opening.
        writeFile(f->app.presetsPath(), hostile);
        openPrompt();
        QVERIFY2(promptMessage().startsWith(QStringLiteral("Cannot read the presets in ")),
                 qPrintable(promptMessage()));
        typeInto(window, QStringLiteral("Travel"));
        QTest::keyClick(window, Qt::Key_Return);
        // A save that fails must not close the prompt, or the reason would vanish with it.
        QVERIFY(named(QStringLiteral("savePresetPrompt"))->property("visible").toBool());
        QCOMPARE(contentsOf(f->app.presetsPath()), hostile);
        QVERIFY(promptMessage().startsWith(QStringLiteral("Cannot read the presets in ")));
        saveScreenshot(window, QStringLiteral("presets-prompt-refused"));
    }

    // The list renames in place, Enter keeping the new name and Escape the old one, and
    // deletes; a name taken is refused there with its reason.
    void manageRenamesAndDeletes()
    {
        QVERIFY(presets().save(QStringLiteral("A")));
        QVERIFY(presets().save(QStringLiteral("B")));
        QQuickWindow *window = f->load();
        QMetaObject::invokeMethod(named(QStringLiteral("managePresetsAction")), "trigger");
        QObject *manager = named(QStringLiteral("managePresets"));
        QTRY_VERIFY(manager->property("opened").toBool());
        // Emits the button's signal directly, so no pointer position or scrolling is involved. The
        // button is looked up anew at each call because the list's items may be made again after a
        // rename or a deletion.
        const auto press = [window](const QString &button) {
            QQuickItem *found = itemNamed(window->contentItem(), button);
            QVERIFY2(found, qPrintable(button));
            QMetaObject::invokeMethod(found, "clicked");
        };

        press(QStringLiteral("renamePresetButton0"));
        // The field appears after the click, and keys typed before it has the focus would go
        // elsewhere.
        QTRY_COMPARE(window->activeFocusItem()->objectName(), QStringLiteral("renameField"));
        typeInto(window, QStringLiteral("Holiday"));
        QTest::keyClick(window, Qt::Key_Return);
        // The name is exactly what was typed, so typing replaces the old name instead of adding to
        // it.
        QCOMPARE(presets().names(), (QStringList{QStringLiteral("Holiday"), QStringLiteral("B")}));

        press(QStringLiteral("renamePresetButton1"));
        QTRY_COMPARE(window->activeFocusItem()->objectName(), QStringLiteral("renameField"));
        typeInto(window, QStringLiteral("Other"));
        QTest::keyClick(window, Qt::Key_Escape);
        // Escape is used up by the rename: it ends the editing but leaves the list open.
        QVERIFY(manager->property("visible").toBool());
        // -1 means that no row is being renamed.
        QCOMPARE(manager->property("renaming").toInt(), -1);
        QCOMPARE(presets().names(), (QStringList{QStringLiteral("Holiday"), QStringLiteral("B")}));

        press(QStringLiteral("renamePresetButton1"));
        QTRY_COMPARE(window->activeFocusItem()->objectName(), QStringLiteral("renameField"));
        typeInto(window, QStringLiteral("Holiday"));
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(named(QStringLiteral("managePresetsMessage"))->property("text").toString(),
                 QStringLiteral("A preset named “Holiday” already exists."));
        QCOMPARE(presets().names(), (QStringList{QStringLiteral("Holiday"), QStringLiteral("B")}));
        // Ends the refused rename first, as above, so that the last Escape of this test is free to
        // close the list.
        QTest::keyClick(window, Qt::Key_Escape);

        // Row 0 is “Holiday”, which kept A's place; the other preset must survive.
        press(QStringLiteral("deletePresetButton0"));
        QCOMPARE(presets().names(), QStringList{QStringLiteral("B")});
        QVERIFY(!stored(QStringLiteral("Holiday")));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!manager->property("visible").toBool());
    }

    // A refused file: the menu says so in place of the presets, and applies nothing.
    void menuShowsARefusedFile()
    {
        // A good preset comes first, so the menu has an entry that must disappear once the file
        // turns bad.
        QVERIFY(presets().save(QStringLiteral("Web")));
        QQuickWindow *window = f->load();
        // Valid JSON, but with neither version nor presets: it has to count as unreadable and not
        // as an empty list.
        writeFile(f->app.presetsPath(), "{}");
        QTest::keyClick(window, Qt::Key_P, Qt::AltModifier);
        QObject *menu = named(QStringLiteral("presetsMenu"));
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(named(QStringLiteral("noPresetsAction"))->property("text").toString(),
                 QStringLiteral("Presets File Cannot Be Read"));
        // Uses findChild directly, because named() would end the run on the absence that is
        // expected here.
        QVERIFY(!window->findChild<QObject *>(QStringLiteral("presetAction0")));
        QCOMPARE(contentsOf(f->app.presetsPath()), QByteArray("{}"));
    }

    // While a batch runs the presets cannot be chosen, as the modes cannot.
    void noApplyDuringABatch()
    {
        f->load();
        QVERIFY(presets().save(QStringLiteral("Audio")));
        f->add({f->writeMedia(QStringLiteral("a.mp4"))});
        // The batch stays running until hold(false), so the checks between do not race with its
        // end.
        f->startHeldBatch();
        QTRY_VERIFY(f->state().batch().engine().isRunning());
        QVERIFY(!named(QStringLiteral("presetAction0"))->property("enabled").toBool());
        // The controller refuses by itself, so the disabled entry is not the only thing that stops
        // an apply.
        QVERIFY(!presets().apply(QStringLiteral("Audio")));
        f->hold(false);
        QTRY_VERIFY(!f->state().batch().engine().isRunning());
        // The entry comes back when the batch ends, without the menu being opened again.
        QVERIFY(named(QStringLiteral("presetAction0"))->property("enabled").toBool());
    }

    // The menu and the prompt in both looks at the window's smallest size, for people to see.
    void pictures_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void pictures()
    {
        QFETCH(bool, dark);
        // Set before the window is loaded, so it comes up in the look to be pictured.
        f->app.controller->setAppearanceMode(lookOf(dark));
        QQuickWindow *window = f->load();
        window->resize(880, 580);
        QVERIFY(presets().save(QStringLiteral("Podcast & Voice")));
        QVERIFY(presets().save(QStringLiteral("Web")));
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QTest::keyClick(window, Qt::Key_P, Qt::AltModifier);
        QObject *menu = named(QStringLiteral("presetsMenu"));
        QTRY_VERIFY(menu->property("opened").toBool());
        // Makes sure the entries are drawn, since a menu that is open but blank would still give a
        // picture.
        QVERIFY(itemWithText(window->contentItem(), QStringLiteral("Manage Presets…")));
        saveScreenshot(window, QStringLiteral("presets-menu-") + look);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());

        openPrompt();
        // A name already taken, so that Enter brings up the question and the picture shows the
        // prompt with its message.
        typeInto(window, QStringLiteral("Web"));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!promptMessage().isEmpty());
        saveScreenshot(window, QStringLiteral("presets-prompt-") + look);
        QTest::keyClick(window, Qt::Key_Escape);

        QMetaObject::invokeMethod(named(QStringLiteral("managePresetsAction")), "trigger");
        QObject *manager = named(QStringLiteral("managePresets"));
        QTRY_VERIFY(manager->property("opened").toBool());
        saveScreenshot(window, QStringLiteral("presets-manage-") + look);
    }
};

PELKO_REGISTER_TEST(PresetsTest)

#include "tst_presets.moc"
