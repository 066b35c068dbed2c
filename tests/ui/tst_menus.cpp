/*
 * Drives the application's real window with synthetic mouse and key events and checks what the
 * menu bar, the quit question and the application state do in answer. A new fixture is built
 * before each case; the case loads the window, adds media files, sends its input, then reads the
 * result back from action properties, popup properties, the conversion engine or what the fixture
 * recorded. Objects are found by their QML object names or by the text they show, so renaming one
 * in QML breaks the lookups here. Cases that need a running batch hold it open, and the hold must
 * be released before the fixture goes. Helpers send input without waiting for its effect, so the
 * waiting is left to the caller.
 */
#include "MenuCommands.h"
#include "ShellFixture.h"
#include "TestRegistry.h"

#include <QAccessible>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>

using pelko::test::temporaryFilesBelow;

using namespace pelko;
using namespace pelko::uitest;

namespace {

// Gives the point in scene coordinates, which for a Quick window are the window coordinates
// QTest's mouse functions take. An item of 100 by 20 at (30, 40) gives (80, 50). The item must
// exist and already have its size and place, since the point is worked out once, at the time of
// the call.
QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

// The menu bar of the real window: which items may be chosen, the check mark, and the
// shortcuts and clicks that reach the state.
class MenuTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellFixture> f;

    // Looks the action up by object name. A missing one ends the whole test program through qFatal
    // instead of failing one case, so callers may use the result without a null check.
    [[nodiscard]] QObject *action(const char *name) const
    {
        QObject *found = f->window->findChild<QObject *>(QLatin1String(name));
        if (!found)
            qFatal("no action %s", name);
        return found;
    }
    [[nodiscard]] bool enabled(const char *name) const
    {
        // A property that does not exist also reads as false here, so a renamed property looks the
        // same as a disabled action.
        return action(name)->property("enabled").toBool();
    }

    // Opens a menu of the bar with the mouse, as a user would.
    QQuickItem *openMenu(const QString &title)
    {
        // Sends the click and returns the title's item, or null when no title has that text, which
        // is why callers wrap the call in QVERIFY. It does not wait for the menu: callers wait for
        // its "opened" property. On a title whose menu is already open the same call serves as the
        // second click that closes it.
        QQuickItem *bar = f->window->findChild<QQuickItem *>(QStringLiteral("menuBar"));
        QQuickItem *entry = itemWithText(bar, title);
        if (!entry)
            return nullptr;
        // The pointer comes to the title before it clicks, so the title knows it is hovered.
        QTest::mouseMove(f->window.get(), centreOf(entry));
        QTest::mouseClick(f->window.get(), Qt::LeftButton, {}, centreOf(entry));
        return entry;
    }

    // Quits the window by Ctrl+Q, the File menu's Quit or its close button.
    void askToQuit(const QString &way)
    {
        // Any value other than "Ctrl+Q" and "menu" takes the last branch and closes the window. A
        // failing check in this helper marks the case as failed but returns from the helper alone;
        // the calling test runs on.
        QQuickWindow *window = f->window.get();
        if (way == QLatin1String("Ctrl+Q")) {
            QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        } else if (way == QLatin1String("menu")) {
            QVERIFY(openMenu(QStringLiteral("File")));
            QQuickItem *quit = nullptr;
            // The lookup is repeated inside the retry macro because the entry may not be there
            // right after the click. The inner parentheses show that an assignment is meant, and
            // the loop ends once the pointer is not null.
            QTRY_VERIFY((quit = itemWithText(window->contentItem(), "Quit")));
            QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(quit));
        } else {
            // What the window manager sends for the title bar's close button.
            window->close();
        }
    }

    // Looked up from the window on each call, so the window has to be loaded first. The result is
    // null if no object has the name.
    [[nodiscard]] QObject *quitQuestion() const
    {
        return f->window->findChild<QObject *>(QStringLiteral("quitQuestion"));
    }

    // A batch of `count` files that runs until hold(false), with the window shown.
    void startBatchOf(int count)
    {
        // Files are named clip0.mp4, clip1.mp4 and so on, so no two jobs share a source. The
        // window must be loaded before files are added and the batch started.
        f->load();
        QStringList files;
        for (int i = 0; i < count; ++i)
            files.append(f->writeMedia(QStringLiteral("clip%1.mp4").arg(i)));
        f->add(files);
        f->startHeldBatch();
        QTRY_VERIFY(f->state().batch().engine().isRunning());
        // The engine can report that it runs before a child has written anything. Waiting for a
        // first temporary file gives the later check that none is left something to prove.
        QTRY_VERIFY(!temporaryFilesBelow(f->app.dir.path()).isEmpty());
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row, so no queue,
    // preference or open menu carries over from one case to the next.
    void init() { f = std::make_unique<ShellFixture>(); }
    void cleanup()
    {
        // Runs after failed cases too, when a batch may still be held. The hold is lifted before
        // the fixture is destroyed, so that the batch is not left waiting while its window and
        // engine go away.
        f->hold(false);
        f.reset();
    }

    // The items follow the queue and the engine as they change.
    void itemsFollowTheState()
    {
        f->load();
        // Reads the actions anew on each call. The order of the flags is Clear, Start, Cancel,
        // first mode, third mode, Add Files, About, and the expected lists below follow it.
        const auto states = [this] {
            return QList<bool>{enabled("clearQueueAction"),
                               enabled("startConversionAction"),
                               enabled("cancelConversionAction"),
                               enabled("modeAction0"),
                               enabled("modeAction2"),
                               enabled("addFilesAction"),
                               enabled("aboutAction")};
        };
        // With an empty queue there is nothing to clear, start or cancel, while modes, adding and
        // About are on offer.
        QCOMPARE(states(), (QList<bool>{false, false, false, true, true, true, true}));
        f->add({f->writeMedia("a.mp4")});
        QCOMPARE(states(), (QList<bool>{true, true, false, true, true, true, true}));
        f->startHeldBatch();
        QTRY_VERIFY(f->state().batch().engine().isRunning());
        // While the batch runs the queue and the mode are locked, so Clear, Start and the modes go
        // off and Cancel comes on. Adding files stays possible.
        QCOMPARE(states(), (QList<bool>{false, false, true, false, false, true, true}));
        f->hold(false);
        QTRY_VERIFY(!f->state().batch().engine().isRunning());
        // The finished file is still in the queue, so Clear and Start come back and the flags
        // equal those from before the run.
        QCOMPARE(states(), (QList<bool>{true, true, false, true, true, true, true}));
    }

    // A folder being read offers Clear, which ends it, as the queue's header does, and
    // no Convert until the whole folder is in, as the footer.
    void itemsFollowAnIntake()
    {
        f->load();
        // The folder is made large so that its files arrive in more than one part; the check for
        // at least two observations below depends on that.
        for (int i = 0; i < 300; ++i)
            f->writeMedia(QStringLiteral("tree/clip%1.mp4").arg(i));
        QQuickItem *convert = f->window->findChild<QQuickItem *>(QStringLiteral("footerButton"));
        QVERIFY(convert);
        // Clear, Start, the footer's Convert, the header's Clear: what each offers the moment
        // the intake begins and as each part of the folder arrives.
        QList<QList<bool>> seen;
        // Called from signals, so it sees the state in the middle of the intake, which the test
        // body cannot do. Signals that come when no scan is under way are passed over, so the end
        // of the intake adds no entry.
        const auto look = [&] {
            if (!f->state().isScanning())
                return;
            // Looked up on each call rather than once, because the header's button may not exist
            // yet when the intake begins. A missing button counts as not offered.
            QQuickItem *headerClear =
                f->window->findChild<QQuickItem *>(QStringLiteral("clearButton"));
            seen.append({enabled("clearQueueAction"), enabled("startConversionAction"),
                         convert->isEnabled(), headerClear && headerClear->isVisible()});
        };
        // Both connections are made before the folder is added. Made later, they would miss the
        // start of the intake and the first files.
        connect(&f->state(), &AppState::isScanningChanged, this, look);
        connect(&f->state().queue(), &QueueStore::filesChanged, this, look);
        f->add({f->path(QStringLiteral("tree"))});
        // Compared without a wait, so the test relies on add() coming back once the whole folder
        // has been read.
        QCOMPARE(f->state().queue().files().size(), 300);
        QVERIFY(seen.size() >= 2);
        for (const QList<bool> &offered : std::as_const(seen))
            QCOMPARE(offered.mid(0, 3), (QList<bool>{true, false, false}));
        // The same two controls that had to be off during the intake must be on as soon as it is
        // over.
        QVERIFY(enabled("startConversionAction"));
        QVERIFY(convert->isEnabled());
    }

    // The "running" column says whether a held batch is under way before the key is sent, and
    // "effect" picks the branch that checks the result. "still running" has no branch of its own
    // and is handled by the last one.
    void shortcuts_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("effect");
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << ctrl << false << "file panel";
        QTest::newRow("Ctrl+Shift+O")
            << int(Qt::Key_O) << (ctrl | Qt::ShiftModifier) << false << "folder panel";
        QTest::newRow("Ctrl+Backspace") << int(Qt::Key_Backspace) << ctrl << false << "cleared";
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << ctrl << false << "started";
        QTest::newRow("Ctrl+.") << int(Qt::Key_Period) << ctrl << true << "cancelled";
        // Escape only closes popups, menus and dialogs; cancelling is Ctrl+. and the menu.
        QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << true
                                << "still running";
        QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << ctrl << false << "closed";
        // Disabled items ignore their shortcuts.
        QTest::newRow("Ctrl+Backspace while running")
            << int(Qt::Key_Backspace) << ctrl << true << "still running";
        QTest::newRow("Ctrl+Return while running")
            << int(Qt::Key_Return) << ctrl << true << "still running";
    }
    void shortcuts()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, running);
        QFETCH(QString, effect);
        QQuickWindow *window = f->load();
        f->add({f->writeMedia("a.mp4")});
        f->state().setDestinationMode(DestinationMode::sameAsSource);
        if (running) {
            f->startHeldBatch();
            QTRY_VERIFY(f->state().batch().engine().isRunning());
        } else {
            // Nothing is started yet, but a batch begun by Ctrl+Return will be held. Without this
            // it could finish between two polls, and the wait for a running engine would miss it.
            f->hold(true);
        }
        QTest::keyClick(window, static_cast<Qt::Key>(key), modifiers);
        if (effect == "file panel" || effect == "folder panel") {
            QTRY_VERIFY(f->app.panels.isPending());
            // One comparison serves both rows: for "file panel" the right side is false, so a
            // folder panel fails, and for "folder panel" it is the other way round.
            QCOMPARE(f->app.panels.choosesFolders(), effect == "folder panel");
        } else if (effect == "cleared") {
            QVERIFY(f->state().queue().files().isEmpty());
        } else if (effect == "started") {
            QTRY_VERIFY(f->state().batch().engine().isRunning());
        } else if (effect == "cancelled") {
            QTRY_VERIFY(!f->state().batch().engine().isRunning());
            // The run was held, so a count of zero shows that it ended by being cancelled and not
            // by finishing its file.
            QCOMPARE(f->state().batch().engine().completedCount(), 0);
        } else if (effect == "closed") {
            QTRY_VERIFY(!window->isVisible());
        } else {
            // A cancel would have ended the held run by now.
            QTest::qWait(300);
            // These rows expect nothing to happen, which cannot be polled for, hence the fixed
            // wait before this check. The running engine rules out a cancel, and the file still in
            // the queue rules out a clear.
            QVERIFY(f->state().batch().engine().isRunning());
            QCOMPARE(f->state().queue().files().size(), 1);
        }
    }

    // Escape closes the open popover and leaves the batch alone.
    void escapeClosesThePopoverFirst()
    {
        f->load();
        f->add({f->writeMedia("a.mp4")});
        f->startHeldBatch();
        QTRY_VERIFY(f->state().batch().engine().isRunning());
        QObject *content = f->window->findChild<QObject *>(QStringLiteral("contentView"));
        // The popover is opened through the view's property and not by a click, since only the
        // closing is under test.
        content->setProperty("showPerformancePopover", true);
        QObject *popover = f->window->findChild<QObject *>(QStringLiteral("performancePopover"));
        QVERIFY(popover);
        // For a Qt Quick popup "opened" becomes true after the enter transition, and "visible"
        // becomes false after the exit transition. The tests wait for the first before they act on
        // a popup and for the second to know it is gone.
        QTRY_VERIFY(popover->property("opened").toBool());
        QTest::keyClick(f->window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!popover->property("visible").toBool());
        // Checked after the popover has gone, so the same key press has had its chance to reach
        // the batch as well.
        QVERIFY(f->state().batch().engine().isRunning());
    }

    // The menu item and the popover's button both start a manual check, whose panel
    // opens at once.
    void checkForUpdates_data()
    {
        QTest::addColumn<bool>("fromPopover");
        QTest::newRow("Help menu") << false;
        QTest::newRow("performance popover") << true;
    }
    void checkForUpdates()
    {
        QFETCH(bool, fromPopover);
        QQuickWindow *window = f->load();
        auto *panel = window->findChild<QWindow *>(QStringLiteral("updatePanelWindow"));
        QVERIFY(panel);
        // The panel's window exists before it is shown. If it were visible already, the wait for
        // it further down would pass without any check having been started.
        QVERIFY(!panel->isVisible());
        if (fromPopover) {
            window->findChild<QObject *>(QStringLiteral("contentView"))
                ->setProperty("showPerformancePopover", true);
            auto *button = window->findChild<QQuickItem *>(QStringLiteral("checkForUpdates"));
            QVERIFY(button);
            // The button can be found before the popover is laid out. Its height has to be above
            // zero, or the centre computed for the click would not lie on it.
            QTRY_VERIFY(button->isVisible() && button->height() > 0);
            QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(button));
        } else {
            QVERIFY(openMenu(QStringLiteral("Help")));
            QQuickItem *item = nullptr;
            QTRY_VERIFY((item = itemWithText(window->contentItem(), "Check for Updates…")));
            QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(item));
        }
        QTRY_VERIFY(panel->isVisible());
        // In this fixture the check is expected to end as failed. Reaching that state shows that a
        // check really ran and that the panel was not merely opened.
        QTRY_COMPARE(f->app.updates->stateCase(), UpdateManager::StateCase::Failed);
    }

    // The check mark sits on the stored mode only; a click on another item stores it.
    void appearanceCheckMark()
    {
        f->load();
        const char *names[] = {"appearanceAction0", "appearanceAction1", "appearanceAction2"};
        // Tries each mode against all three items. With the mode of index 1 stored, the expected
        // marks are false, true, false, so a second mark fails as surely as a missing one.
        for (AppearanceMode mode : allCases<AppearanceMode>()) {
            f->app.controller->setAppearanceMode(qml::shown(mode));
            for (std::size_t item = 0; item < 3; ++item)
                QCOMPARE(action(names[item])->property("checked").toBool(),
                         item == caseIndex(mode));
        }
        // Ties the numbers in the action names to their titles: 0 is Auto, 1 is Light, 2 is Dark.
        // The checks after the click rely on this order.
        QCOMPARE(action(names[0])->property("text").toString(), "Auto");
        QCOMPARE(action(names[1])->property("text").toString(), "Light");
        QCOMPARE(action(names[2])->property("text").toString(), "Dark");

        QVERIFY(openMenu(QStringLiteral("Appearance")));
        QQuickItem *light = nullptr;
        QTRY_VERIFY((light = itemWithText(f->window->contentItem(), "Light")));
        saveScreenshot(f->window.get(), QStringLiteral("menu-appearance"));
        QTest::mouseClick(f->window.get(), Qt::LeftButton, {}, centreOf(light));
        QCOMPARE(f->app.controller->appearanceMode(), qml::AppearanceMode::Case::Light);
        // The preference is kept as the word "light" and not as a number. The controller, the
        // stored value and the check marks are compared separately, since each could go out of
        // step with the others.
        QCOMPARE(f->app.preferences.values.value(QStringLiteral("pelko.appearanceMode")), "light");
        QVERIFY(action(names[1])->property("checked").toBool());
        QVERIFY(!action(names[2])->property("checked").toBool());
    }

    // Four menus in two schemes give eight rows, named for example "File-light" and "File-dark".
    // The entries are the plain titles, without the mnemonic's ampersand.
    void menuOpensByMouse_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("dark");
        const QList<std::pair<const char *, QStringList>> menus = {
            {"File", {"Add Files…", "Add Folder…", "Clear Queue", "Quit"}},
            {"Convert",
             {"Start Conversion", "Cancel Conversion", "Video → Video", "Video → Audio",
              "Audio → Audio"}},
            {"Appearance", {"Auto", "Light", "Dark"}},
            {"Help",
             {"Pelko Converter Help", "Donate / Support…", "Check for Updates…",
              "About Pelko Converter"}}};
        for (const bool dark : {false, true}) {
            for (const auto &[title, entries] : menus)
                QTest::addRow("%s-%s", title, dark ? "dark" : "light")
                    << QString::fromLatin1(title) << entries << dark;
        }
    }
    void menuOpensByMouse()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, entries);
        QFETCH(bool, dark);
        // The scheme is set before the window is loaded, so the window comes up in it and the
        // pictures need no wait for a change of colours.
        f->app.controller->setAppearanceMode(lookOf(dark));
        QQuickWindow *window = f->load();
        f->add({f->writeMedia("a.mp4")});
        QVERIFY(openMenu(title));
        // The object name is derived from the title: "File" becomes "fileMenu". A new menu has to
        // follow this pattern to be found here.
        QObject *menu = window->findChild<QObject *>(title.toLower() + QStringLiteral("Menu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        // Checks that each entry is present, not in which order they stand. The message names the
        // one that is missing.
        for (const QString &entry : entries)
            QVERIFY2(itemWithText(window->contentItem(), entry), qPrintable(entry));
        if (title == QLatin1String("Convert")) {
            // Nothing runs: Cancel Conversion is disabled, and its shortcut dims with it.
            QQuickItem *cancel = itemWithText(window->contentItem(), "Cancel Conversion");
            const QList<QQuickItem *> texts = visualTree(cancel);
            // Hides the fetched title string until the end of this block; the screenshot's name
            // below uses the string again.
            QQuickItem *title = nullptr;
            QQuickItem *shortcut = nullptr;
            for (QQuickItem *text : texts) {
                if (text->objectName() == QLatin1String("menuShortcut"))
                    shortcut = text;
                else if (text->objectName() == QLatin1String("menuTitle"))
                    title = text;
            }
            QVERIFY(title && shortcut);
            QVERIFY(!cancel->isEnabled());
            // The two colours are compared with each other and not with fixed values, so the check
            // holds in the light scheme as well as the dark one.
            QCOMPARE(shortcut->property("color").value<QColor>().rgba(),
                     title->property("color").value<QColor>().rgba());
        }
        saveScreenshot(window, QStringLiteral("menu-%1-%2")
                                   .arg(title.toLower(),
                                        dark ? QStringLiteral("dark") : QStringLiteral("light")));
        // Sent after the picture is taken, because the picture is to show the menu open.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
    }

    void chooseByMouse()
    {
        QQuickWindow *window = f->load();
        QVERIFY(openMenu(QStringLiteral("Convert")));
        QQuickItem *audio = nullptr;
        QTRY_VERIFY((audio = itemWithText(window->contentItem(), "Audio → Audio")));
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(audio));
        // Compared without a wait: the click itself must set the mode, even if the menu is still
        // closing.
        QCOMPARE(f->app.controller->mode(), qml::ConversionMode::Case::AudioToAudio);
    }

    // Alt and a title's letter opens its menu; the arrows move to the neighbours.
    void opensByMnemonic()
    {
        QQuickWindow *window = f->load();
        QTest::keyClick(window, Qt::Key_H, Qt::AltModifier);
        QObject *help = window->findChild<QObject *>(QStringLiteral("helpMenu"));
        QTRY_VERIFY(help->property("opened").toBool());
        // Help is the last title, so the left arrow moves to Appearance. Help must be gone by the
        // time Appearance is open, as two menus may not show at once.
        QTest::keyClick(window, Qt::Key_Left);
        QObject *appearance = window->findChild<QObject *>(QStringLiteral("appearanceMenu"));
        QTRY_VERIFY(appearance->property("opened").toBool());
        QVERIFY(!help->property("visible").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!appearance->property("visible").toBool());
        // A second mnemonic after Escape shows that closing a menu leaves the bar ready to take
        // Alt and a letter again.
        QTest::keyClick(window, Qt::Key_C, Qt::AltModifier);
        QObject *convert = window->findChild<QObject *>(QStringLiteral("convertMenu"));
        QTRY_VERIFY(convert->property("opened").toBool());
    }

    // Each entry of a menu gets a letter of its own, a word's first where one is free.
    void mnemonicTitles_data()
    {
        // Titles are served in order and an earlier one keeps its letter. In the first row "Add
        // Files…" takes A, so "Add Folder…" moves on to the first letter of its next word, F.
        // Empty titles stay empty and keep their place, so positions in both lists match.
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("marked");
        QTest::newRow("words' first letters")
            << QStringList{"Add Files…", "Add Folder…", "", "Clear Queue", "", "Quit"}
            << QStringList{"&Add Files…", "Add &Folder…", "", "&Clear Queue", "", "&Quit"};
        // V goes to the first title and A to the second. Both words of "Audio → Audio" begin with
        // the taken A, so the search goes on letter by letter and finds u.
        QTest::newRow("any free letter once the words' are taken")
            << QStringList{"Video → Video", "Video → Audio", "Audio → Audio"}
            << QStringList{"&Video → Video", "Video → &Audio", "A&udio → Audio"};
        // "Apple" takes A, which also rules out the small a of "apricot", leaving p. For "APE"
        // both A and P are then gone, so E is marked.
        QTest::newRow("letters of either case are one")
            << QStringList{"Apple", "apricot", "APE"} << QStringList{"&Apple", "a&pricot", "AP&E"};
        // An ampersand that belongs to the title is doubled, so that it is shown and not read as a
        // mark. "Sound" finds its S taken and gets o.
        QTest::newRow("a literal ampersand")
            << QStringList{"Save & Quit", "Sound"} << QStringList{"&Save && Quit", "S&ound"};
        // The first two titles use up a and b, so the second "ab" stays unmarked. Digits may be
        // marked too: "1 2" gets its 1.
        QTest::newRow("no letter left")
            << QStringList{"ab", "ba", "ab", "1 2"} << QStringList{"&ab", "&ba", "ab", "&1 2"};
    }
    void mnemonicTitles()
    {
        QFETCH(QStringList, titles);
        QFETCH(QStringList, marked);
        QCOMPARE(MenuCommands::mnemonicTitles(titles), marked);
        for (qsizetype i = 0; i < marked.size(); ++i) {
            // Finds the first ampersand followed by another character. In "&Save && Quit" that is
            // position 0 and the mnemonic is S. A title without a mark gives -1 and is skipped.
            const qsizetype at = marked[i].indexOf(QRegularExpression(QStringLiteral("&[^&]")));
            if (at < 0)
                continue;
            // Both cases of the letter must lead back to the same position in the list, whichever
            // case the title itself shows.
            for (const QString &typed :
                 {marked[i].mid(at + 1, 1).toLower(), marked[i].mid(at + 1, 1).toUpper()})
                QCOMPARE(MenuCommands::entryWithMnemonic(marked, typed), int(i));
        }
        // A lone ampersand is no mnemonic, even for a title with a doubled one, and a text of more
        // than one character matches nothing.
        QCOMPARE(MenuCommands::entryWithMnemonic(marked, QStringLiteral("&")), -1);
        QCOMPARE(MenuCommands::entryWithMnemonic(marked, QStringLiteral("zz")), -1);
    }

    // Alt and a title's letter opens its menu, which underlines a letter in every entry's
    // title; the letter alone chooses the entry, a disabled one nothing. Assistive tools
    // read the titles whole.
    void lettersChooseEntries_data()
    {
        // "menuKey" is pressed with Alt, "letter" afterwards without it. "entry" is the plain
        // title and "marked" the same title with its ampersand. The wording of "effect" selects
        // the check at the end of the test: a panel, a mode by number, the dark scheme, an opened
        // page or nothing.
        QTest::addColumn<int>("menuKey");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("marked");
        QTest::addColumn<int>("letter");
        QTest::addColumn<QString>("effect");
        QTest::newRow("Add Folder…") << int(Qt::Key_F) << "fileMenu"
                                     << "Add Folder…"
                                     << "Add &Folder…" << int(Qt::Key_F) << "folder panel";
        QTest::newRow("Add Files…") << int(Qt::Key_F) << "fileMenu"
                                    << "Add Files…"
                                    << "&Add Files…" << int(Qt::Key_A) << "file panel";
        QTest::newRow("Video → Audio") << int(Qt::Key_C) << "convertMenu"
                                       << "Video → Audio"
                                       << "Video → &Audio" << int(Qt::Key_A) << "mode 1";
        QTest::newRow("Audio → Audio") << int(Qt::Key_C) << "convertMenu"
                                       << "Audio → Audio"
                                       << "A&udio → Audio" << int(Qt::Key_U) << "mode 2";
        QTest::newRow("Dark") << int(Qt::Key_A) << "appearanceMenu"
                              << "Dark"
                              << "&Dark" << int(Qt::Key_D) << "dark";
        QTest::newRow("Donate / Support…")
            << int(Qt::Key_H) << "helpMenu"
            << "Donate / Support…"
            << "&Donate / Support…" << int(Qt::Key_D) << "support page";
        QTest::newRow("Cancel Conversion, disabled")
            << int(Qt::Key_C) << "convertMenu"
            << "Cancel Conversion"
            << "&Cancel Conversion" << int(Qt::Key_C) << "nothing";
    }
    void lettersChooseEntries()
    {
        QFETCH(int, menuKey);
        QFETCH(QString, menu);
        QFETCH(QString, entry);
        QFETCH(QString, marked);
        QFETCH(int, letter);
        QFETCH(QString, effect);
        QQuickWindow *window = f->load();
        QTest::keyClick(window, static_cast<Qt::Key>(menuKey), Qt::AltModifier);
        QObject *opened = window->findChild<QObject *>(menu);
        QTRY_VERIFY(opened->property("opened").toBool());

        // The search starts at the opened menu's own content, so the same words elsewhere in the
        // window cannot be taken for the entry. The item is found by its plain title although its
        // text property holds the marked one.
        QQuickItem *item =
            itemWithText(opened->property("contentItem").value<QQuickItem *>(), entry);
        QVERIFY(item);
        QCOMPARE(item->property("text").toString(), marked);
        QQuickItem *title = nullptr;
        for (QQuickItem *child : visualTree(item)) {
            if (child->objectName() == QLatin1String("menuTitle"))
                title = child;
        }
        QVERIFY(title);
        // The label inside the item must carry the mark as well, since it is what draws the
        // underlined letter.
        QCOMPARE(title->property("text").toString(), marked);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
        QVERIFY(accessible);
        // The accessible name is the plain title: a screen reader must not be given the ampersand.
        QCOMPARE(accessible->text(QAccessible::Name), entry);

        QTest::keyClick(window, static_cast<Qt::Key>(letter));
        if (effect == QLatin1String("nothing")) {
            QTest::qWait(100);
            // A disabled entry does not even close the menu. The short wait before this gives a
            // wrong reaction time to show.
            QVERIFY(opened->property("visible").toBool());
            QVERIFY(!f->state().batch().engine().isRunning());
            return;
        }
        // Choosing an entry closes its menu, whatever the entry does, so this is waited for before
        // the effects are told apart.
        QTRY_VERIFY(!opened->property("visible").toBool());
        if (effect.endsWith(QLatin1String(" panel"))) {
            QTRY_VERIFY(f->app.panels.isPending());
            QCOMPARE(f->app.panels.choosesFolders(), effect == QLatin1String("folder panel"));
        } else if (effect.startsWith(QLatin1String("mode "))) {
            // The number follows the five characters of "mode ", so "mode 1" gives 1, which
            // modeAt() turns into the mode to expect.
            QCOMPARE(f->app.controller->mode(), modeAt(effect.mid(5).toInt()));
        } else if (effect == QLatin1String("dark")) {
            QCOMPARE(f->app.controller->appearanceMode(), qml::AppearanceMode::Case::Dark);
        } else {
            // The remaining effect is the support page. The fixture keeps a list of addresses the
            // program asked to open, and exactly one must be in it.
            QCOMPARE(f->app.openedAddresses.size(), 1);
        }
    }

    // Every way of opening and closing a menu leaves the bar ready for the next: ten
    // rounds of a click and Escape, a click and a second click on the title, a click and
    // one elsewhere, and Alt+letter and Escape.
    void opensAndClosesEveryTime_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void opensAndClosesEveryTime()
    {
        QFETCH(bool, dark);
        f->app.controller->setAppearanceMode(lookOf(dark));
        QQuickWindow *window = f->load();
        QQuickItem *bar = f->window->findChild<QQuickItem *>(QStringLiteral("menuBar"));
        const QList<std::pair<QString, Qt::Key>> menus = {{QStringLiteral("File"), Qt::Key_F},
                                                          {QStringLiteral("Convert"), Qt::Key_C},
                                                          {QStringLiteral("Appearance"), Qt::Key_A},
                                                          {QStringLiteral("Help"), Qt::Key_H}};
        // The middle of the window serves as the place off the bar. It has to lie outside the open
        // menus too, or the click meant to close them would choose an entry.
        const QPoint away = centreOf(window->contentItem());
        // Once the pointer has left, no title stays lit.
        const auto settled = [&](const QString &title) {
            // Moves the pointer off the bar and waits for the title's highlight to go. The result
            // is returned instead of checked here, so that the caller can name the step and the
            // round that failed.
            QTest::mouseMove(window, away);
            QQuickItem *entry = itemWithText(bar, title);
            return QTest::qWaitFor([entry] { return !entry->property("highlighted").toBool(); });
        };
        // Each menu is opened four times a round, so ten rounds over four menus make 160 openings
        // for each scheme. Faults that depend on what was closed before, and how, show up in the
        // repetition.
        for (int round = 0; round < 10; ++round) {
            for (const auto &[title, letter] : menus) {
                const QString context = QStringLiteral("%1, round %2").arg(title).arg(round);
                QObject *menu =
                    window->findChild<QObject *>(title.toLower() + QStringLiteral("Menu"));

                QVERIFY(openMenu(title));
                QTRY_VERIFY2(menu->property("opened").toBool(), qPrintable(context + ", click"));
                QTest::keyClick(window, Qt::Key_Escape);
                QTRY_VERIFY2(!menu->property("visible").toBool(), qPrintable(context + ", Escape"));

                // The pointer has not left the title since the first click, so this opens the menu
                // again without the title being entered anew.
                QVERIFY(openMenu(title));
                QTRY_VERIFY2(menu->property("opened").toBool(),
                             qPrintable(context + ", click after Escape"));
                // The menu is open at this point, so the same helper now closes it.
                QVERIFY(openMenu(title));
                QTRY_VERIFY2(!menu->property("visible").toBool(),
                             qPrintable(context + ", second click"));
                QVERIFY2(settled(title), qPrintable(context + ", after the second click"));

                QVERIFY(openMenu(title));
                QTRY_VERIFY2(menu->property("opened").toBool(),
                             qPrintable(context + ", click after the second click"));
                QTest::mouseClick(window, Qt::LeftButton, {}, away);
                QTRY_VERIFY2(!menu->property("visible").toBool(),
                             qPrintable(context + ", click elsewhere"));
                QVERIFY2(settled(title), qPrintable(context + ", after a click elsewhere"));

                // The pointer is away from the bar here, so the menu opens by key alone and must
                // leave no title lit after Escape.
                QTest::keyClick(window, letter, Qt::AltModifier);
                QTRY_VERIFY2(menu->property("opened").toBool(), qPrintable(context + ", Alt"));
                QTest::keyClick(window, Qt::Key_Escape);
                QTRY_VERIFY2(!menu->property("visible").toBool(),
                             qPrintable(context + ", Escape after Alt"));
                QVERIFY2(settled(title), qPrintable(context + ", after Alt and Escape"));
            }
        }
        // The bar's picture once a menu opened by a click has closed by Escape and the
        // pointer has left.
        QVERIFY(openMenu(QStringLiteral("Convert")));
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(settled(QStringLiteral("Convert")));
        saveScreenshot(window, QStringLiteral("menu-bar-after-escape-%1")
                                   .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }

    // During a batch every way of quitting asks first, with the number of jobs not yet
    // finished; keeping on leaves the batch running, stopping ends it in order and then
    // the program.
    void quitAsksDuringBatch_data()
    {
        // "way" is passed to askToQuit(), "files" is the size of the batch, and "question" is the
        // text expected for it, with the singular for one file. An answer other than "Escape",
        // "keep" and "stop" means the keyboard route in the last branch.
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("question");
        const QString one = QStringLiteral("Stop 1 conversion and quit?");
        const QString two = QStringLiteral("Stop 2 conversions and quit?");
        // More files than run at once: pending jobs count too.
        const QString three = QStringLiteral("Stop 3 conversions and quit?");
        QTest::newRow("Ctrl+Q, Escape") << "Ctrl+Q" << 3 << "Escape" << three;
        QTest::newRow("Ctrl+Q, Stop and Quit") << "Ctrl+Q" << 1 << "stop" << one;
        QTest::newRow("menu, Keep Converting") << "menu" << 1 << "keep" << one;
        QTest::newRow("menu, Stop and Quit") << "menu" << 3 << "stop" << three;
        QTest::newRow("close button, Keep Converting") << "close" << 2 << "keep" << two;
        QTest::newRow("close button, Stop and Quit by keyboard")
            << "close" << 2 << "Tab and Return" << two;
    }
    void quitAsksDuringBatch()
    {
        QFETCH(QString, way);
        QFETCH(int, files);
        QFETCH(QString, answer);
        QFETCH(QString, question);
        startBatchOf(files);
        QQuickWindow *window = f->window.get();
        // The spy has to be in place before the request to quit, so that a quit sent at once,
        // without asking, is counted too.
        QSignalSpy quits(f->engine.get(), &QQmlEngine::quit);

        askToQuit(way);
        QObject *popup = quitQuestion();
        QVERIFY(popup);
        QTRY_VERIFY(popup->property("opened").toBool());
        auto *text = window->findChild<QQuickItem *>(QStringLiteral("quitQuestionText"));
        QCOMPARE(text->property("text").toString(), question);
        // With the question open nothing may have been decided yet: the window is still there, no
        // quit has been sent, no exit status is set and the engine has not been asked to cancel.
        QVERIFY(window->isVisible());
        QCOMPARE(quits.size(), 0);
        QVERIFY(!f->app.exitStatus);
        QVERIFY(!f->state().batch().engine().isCancelRequested());

        auto *keep = window->findChild<QQuickItem *>(QStringLiteral("keepConvertingButton"));
        auto *stop = window->findChild<QQuickItem *>(QStringLiteral("stopAndQuitButton"));
        if (answer == QLatin1String("Escape")) {
            QTest::keyClick(window, Qt::Key_Escape);
        } else if (answer == QLatin1String("keep")) {
            QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(keep));
        } else if (answer == QLatin1String("stop")) {
            QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(stop));
        } else {
            // Keep Converting has the focus first, so pressing Return without reading loses no
            // work. One Tab moves on to Stop and Quit.
            QVERIFY(keep->hasActiveFocus());
            QTest::keyClick(window, Qt::Key_Tab);
            QVERIFY(stop->hasActiveFocus());
            QTest::keyClick(window, Qt::Key_Return);
        }
        QTRY_VERIFY(!popup->property("visible").toBool());

        if (answer == QLatin1String("Escape") || answer == QLatin1String("keep")) {
            // A cancel would have ended the held run by now.
            QTest::qWait(300);
            QVERIFY(f->state().batch().engine().isRunning());
            QVERIFY(!f->state().batch().engine().isCancelRequested());
            QVERIFY(window->isVisible());
            QVERIFY(!f->app.exitStatus);
            // Once the batch has ended, quitting asks nothing.
            f->hold(false);
            QTRY_VERIFY(!f->state().batch().engine().isRunning());
            // With the hold lifted the batch runs to its end. All files must be complete, for
            // example 3 of 3, which shows that asking the question cost no job.
            QCOMPARE(f->state().batch().engine().completedCount(), files);
            askToQuit(way);
            // The same way of quitting now goes straight through, and the count is exactly one:
            // the question answered before must not have left a second quit behind.
            QTRY_COMPARE(quits.size(), 1);
            QVERIFY(!popup->property("visible").toBool());
        } else {
            // The program ends once the children are gone and their temporary files
            // removed, as when it is told to stop from outside.
            QTRY_COMPARE(f->app.exitStatus, std::optional(0));
            QVERIFY(!f->state().batch().engine().isRunning());
            // The jobs were held when they were stopped, so none can have completed.
            QCOMPARE(f->state().batch().engine().completedCount(), 0);
            QCOMPARE(temporaryFilesBelow(f->app.dir.path()), QStringList());
        }
    }

    // Without a running batch the window quits at once.
    void quitWithoutBatchIsImmediate_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Ctrl+Q") << "Ctrl+Q";
        QTest::newRow("menu") << "menu";
        QTest::newRow("close button") << "close";
    }
    void quitWithoutBatchIsImmediate()
    {
        QFETCH(QString, way);
        QQuickWindow *window = f->load();
        // A file waits in the queue but nothing runs, which shows that a queue with files in it is
        // no reason to ask.
        f->add({f->writeMedia("a.mp4")});
        QSignalSpy quits(f->engine.get(), &QQmlEngine::quit);
        askToQuit(way);
        // All three ways must end in one quit signal, closing the window included.
        QTRY_COMPARE(quits.size(), 1);
        QTRY_VERIFY(!window->isVisible());
        QVERIFY(!quitQuestion()->property("visible").toBool());
    }

    // The question in both schemes: a card over the dimmed window, named for assistive
    // tools, Keep Converting focused.
    void quitQuestionPicture_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void quitQuestionPicture()
    {
        QFETCH(bool, dark);
        // Has to come before startBatchOf(), which loads the window.
        f->app.controller->setAppearanceMode(lookOf(dark));
        startBatchOf(2);
        QQuickWindow *window = f->window.get();
        askToQuit(QStringLiteral("Ctrl+Q"));
        QTRY_VERIFY(quitQuestion()->property("opened").toBool());
        // The batch stays held and the question open until the test ends; cleanup() then releases
        // them.
        QVERIFY(window->findChild<QQuickItem *>(QStringLiteral("keepConvertingButton"))
                    ->hasActiveFocus());
        saveScreenshot(window, QStringLiteral("quit-question-%1")
                                   .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        QStringList names;
        for (QAccessibleInterface *item :
             accessibleTree(QAccessible::queryAccessibleInterface(window))) {
            // Hidden items can be part of the accessible tree as well, so they are left out. Of
            // the rest only dialogs and buttons are gathered, since the question is expected as a
            // dialog's name and the answers as button names.
            if (!item->state().invisible &&
                (item->role() == QAccessible::Dialog || item->role() == QAccessible::Button))
                names.append(item->text(QAccessible::Name));
        }
        QVERIFY2(names.contains("Stop 2 conversions and quit?"), qPrintable(names.join(", ")));
        QVERIFY2(names.contains("Keep Converting"), qPrintable(names.join(", ")));
        QVERIFY2(names.contains("Stop and Quit"), qPrintable(names.join(", ")));
    }

    void chooseByKeyboard()
    {
        QQuickWindow *window = f->load();
        QVERIFY(openMenu(QStringLiteral("Help")));
        QObject *menu = window->findChild<QObject *>(QStringLiteral("helpMenu"));
        QTRY_VERIFY(menu->property("opened").toBool());
        // "Pelko Converter Help", then "Donate / Support…".
        QTest::keyClick(window, Qt::Key_Down);
        // The first Down moves onto the first entry, as nothing is highlighted after opening by
        // mouse; the second reaches the support entry.
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Return);
        // Comparing the whole list checks the address and also that it was opened just once.
        QCOMPARE(f->app.openedAddresses, (QList<QUrl>{QUrl(AppController::defaultSupportAddress)}));
    }
};

// Puts the class into the list of tests the program runs. The moc output is included below because
// a Q_OBJECT class defined in a .cpp file needs it in the same file, after the class.
PELKO_REGISTER_TEST(MenuTest)
#include "tst_menus.moc"
