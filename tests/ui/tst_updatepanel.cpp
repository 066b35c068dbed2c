/*
 * Drives the update panel's QML window from a real UpdateManager and checks what a user would see,
 * hear read out or trigger in it. A test first calls load(), which builds the manager, the engine
 * and the still hidden window, and then show(), which sets a state and asks for the panel; the
 * checks then read the items, the accessible tree or a grabbed picture. Addresses sent to the
 * browser and stored preferences end up in members that the tests compare. The data functions
 * supply states as rows, and cleanup() takes everything down between rows, so no row sees what
 * another left behind. The last two tests let the manager run its own download or check against an
 * address where nothing answers.
 */
#include "AppTheme.h"
#include "MemoryPreferenceStore.h"
#include "TestRegistry.h"
#include "updates/UpdateManager.h"

#include <QAccessible>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace pelko;

// Lets an UpdateState travel through QVariant, which the test data columns and QFETCH rely on. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(UpdateState)

namespace {

// Searches depth first and returns the first match, with the parent tested before its children. An
// invisible element with the right name is passed over, but its children are still searched. The
// root must not be null; null children are skipped, and null comes back when nothing matches.
QAccessibleInterface *accessibleNamed(QAccessibleInterface *root, const QString &name)
{
    if (root->text(QAccessible::Name) == name && !root->state().invisible)
        return root;
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface *child = root->child(i)) {
            if (QAccessibleInterface *found = accessibleNamed(child, name))
                return found;
        }
    }
    return nullptr;
}

// Presses through the accessibility action instead of a mouse click, so no position on screen is
// involved, and a button without a reachable name fails the test. The check returns from this
// helper alone; the calling test goes on to its next line.
void press(QQuickWindow *window, const QString &name)
{
    QAccessibleInterface *button =
        accessibleNamed(QAccessible::queryAccessibleInterface(window), name);
    QVERIFY2(button, qPrintable(name));
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// Allows each colour channel to differ by 2, which absorbs rounding in rendering: a red of 250
// matches 248 but not 247. Alpha is not compared, so a caller that cares about opacity has to
// check it separately.
bool near(const QColor &actual, const QColor &expected)
{
    return std::abs(actual.red() - expected.red()) <= 2 &&
           std::abs(actual.green() - expected.green()) <= 2 &&
           std::abs(actual.blue() - expected.blue()) <= 2;
}

// On the manager's site: only such an address goes to the browser.
const UpdateInfo offered{
    QStringLiteral("1.6.0"),
    QUrl(QStringLiteral("http://127.0.0.1:9/downloads/PelkoConverter-1.6.0.zip"))};

} // namespace

// The update panel in each of its screens, rendered off screen; each picture is also
// written to the build's screenshots folder for people to look at.
class UpdatePanelTest : public QObject {
    Q_OBJECT

    test::MemoryPreferenceStore m_preferences;
    // Filled by the browser callback that load() installs, so a test can compare exactly which
    // addresses would have been opened, and in which order.
    QList<QUrl> m_opened;
    // The panel holds a pointer to the manager, and the engine runs the panel's QML. Members are
    // destroyed in reverse order of declaration, so this order lets the window go first and the
    // manager last, as cleanup() does too.
    std::unique_ptr<UpdateManager> m_manager;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;

    // Builds a fresh manager and panel but shows nothing, so a test can still change window
    // properties before it calls show(). The theme can only be set after the panel has been
    // created, which is why it comes so late.
    void load(bool dark)
    {
        // Nothing listens on the discard port, so a check fails at once.
        UpdateServices services;
        // The store is a member, not a local, because the manager keeps using it after load()
        // returns.
        services.preferences = &m_preferences;
        services.sites = {QUrl(QStringLiteral("http://127.0.0.1:9/")),
                          QUrl(QStringLiteral("http://127.0.0.1:9/"))};
        services.currentVersion = QStringLiteral("1.5.1");
        // Records the address instead of starting a browser. The callback captures this object,
        // which outlives the manager.
        services.openInBrowser = [this](const QUrl &address) { m_opened.append(address); };
        // A copy without a key installs nothing itself; the downloads here never get as far
        // as a signature.
        services.publicKey = QByteArray(32, 'k');
        m_manager = std::make_unique<UpdateManager>(services);

        m_engine = std::make_unique<QQmlEngine>();
        // The component is only needed to create the panel, so it may go out of scope here. The
        // manager is passed as an initial property so that it is already set when the panel's
        // bindings are first evaluated.
        QQmlComponent component(m_engine.get(),
                                QUrl(QStringLiteral("qrc:/Pelko/UpdatePanelWindow.qml")));
        QObject *root = component.createWithInitialProperties(
            {{QStringLiteral("manager"), QVariant::fromValue(m_manager.get())}});
        // Ends the whole run with the QML error text, since a panel that cannot be created leaves
        // nothing for later checks to look at.
        if (!root)
            qFatal("%s", qPrintable(component.errorString()));
        // The caller owns what the component creates, so the window is taken over here. If the
        // root is not a window, the cast gives null and the next check fails.
        m_window.reset(qobject_cast<QQuickWindow *>(root));
        QVERIFY(m_window);
        // The module is registered once the panel is made; the singleton exists from then.
        auto *theme = m_engine->singletonInstance<AppTheme *>(qmlTypeId("Pelko", 1, 0, "AppTheme"));
        QVERIFY(theme);
        theme->setDark(dark);
        // Nothing moves (no spring, fade or spinner), so a picture is the same on every run.
        theme->setReduceMotion(true);
        // Showing has to be the result of the manager's request; a panel that came up by itself
        // would make the waits in show() meaningless.
        QVERIFY(!m_window->isVisible());
    }

    // The state is set before the panel is requested, so the panel opens on the wanted screen.
    // Calling it again with another state reuses the same window. The wait matters because grabs
    // and key presses need an exposed window.
    void show(const UpdateState &state)
    {
        m_manager->setState(state);
        Q_EMIT m_manager->showPanelRequested();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Looks an item up by its objectName among the window's descendants. The result is null if
    // there is none, and several callers use it unchecked, so renaming an item in QML breaks these
    // tests.
    [[nodiscard]] QQuickItem *find(const char *name) const
    {
        return m_window->findChild<QQuickItem *>(QLatin1String(name));
    }

private Q_SLOTS:
    // Runs after every data row. The window goes before the engine and manager it depends on. The
    // recorded addresses and preferences have to be emptied by hand because the test object itself
    // lives on; otherwise a version skipped in one row would still be stored in the next.
    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
        m_manager.reset();
        m_opened.clear();
        m_preferences.values.clear();
    }

    void screens_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<UpdateState>("state");
        QTest::addColumn<QString>("screen");

        // Gives the row name, the state and the one screen expected to show. The idle state has no
        // screen of its own and shares the checking one.
        const QList<std::tuple<const char *, UpdateState, const char *>> screens{
            {"idle", UpdateState::idle(), "checkingScreen"},
            {"checking", UpdateState::checking(), "checkingScreen"},
            {"up-to-date", UpdateState::upToDate(), "upToDateScreen"},
            {"available", UpdateState::available(offered), "availableScreen"},
            {"downloading",
             UpdateState::downloading(0.999, QStringLiteral("48.2 MB"), QStringLiteral("48.1 MB")),
             "downloadingScreen"},
            {"installing", UpdateState::installing(), "installingScreen"},
            {"installing-after-conversions", UpdateState::installing(true), "installingScreen"},
            {"failed", UpdateState::failed(QStringLiteral("Connection refused")), "failedScreen"},
        };
        // Eight states in two schemes make 16 rows, with tags such as "idle-light". The tag also
        // becomes part of the picture's file name, so tags have to stay unique and usable in a
        // file name.
        for (const bool dark : {false, true}) {
            for (const auto &[name, state, screen] : screens) {
                QTest::addRow("%s-%s", name, dark ? "dark" : "light")
                    << dark << state << QString::fromLatin1(screen);
            }
        }
    }
    void screens()
    {
        QFETCH(bool, dark);
        QFETCH(UpdateState, state);
        QFETCH(QString, screen);
        load(dark);
        show(state);

        // The window keeps these measures in all rows; in its default translucent form it is
        // larger than the card drawn inside it.
        QCOMPARE(m_window->width(), 440);
        QCOMPARE(m_window->height(), 380);
        // Exactly the state's screen shows.
        for (const char *name : {"checkingScreen", "upToDateScreen", "availableScreen",
                                 "downloadingScreen", "installingScreen", "failedScreen"})
            QCOMPARE(find(name)->isVisible(), screen == QLatin1String(name));
        // While installing, the card offers no way to close it.
        QCOMPARE(find("updateCloseButton")->isVisible(),
                 state.kind != UpdateState::Case::installing);

        QTest::qWait(300);
        const QImage image = m_window->grabWindow();
        QDir().mkpath(QStringLiteral(PELKO_SCREENSHOT_DIR));
        image.save(QStringLiteral(PELKO_SCREENSHOT_DIR "/update-%1.png")
                       .arg(QString::fromLatin1(QTest::currentDataTag())));

        QQuickItem *card = find("updatePanelCard");
        // The point is taken in the card's own coordinates and mapped to the scene, then scaled,
        // because the grabbed image is measured in device pixels. With a ratio of 2, the scene
        // point (60, 32) is read from pixel (120, 64).
        const QPointF inside = card->mapToScene({40, 12});
        const QColor background = image.pixelColor(qRound(inside.x() * image.devicePixelRatio()),
                                                   qRound(inside.y() * image.devicePixelRatio()));
        QVERIFY2(near(background, AppTheme::color(ThemeColor::cardBackground, dark)),
                 qPrintable(background.name()));
        // The lower bound catches a card that collapsed for want of content, the other two a card
        // that runs over the top or bottom of the window.
        QVERIFY(card->height() > 150 && card->y() >= 0 &&
                card->y() + card->height() <= m_window->height());
    }

    // Without a compositing manager a window's clear pixels show black, so the window is
    // the card itself: its size, filled to the corners with the card's background.
    void opaqueWindowIsTheCard_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<UpdateState>("state");
        for (const bool dark : {false, true}) {
            const char *scheme = dark ? "dark" : "light";
            QTest::addRow("available-%s", scheme) << dark << UpdateState::available(offered);
            QTest::addRow("failed-%s", scheme)
                << dark << UpdateState::failed(QStringLiteral("Connection refused"));
        }
    }
    void opaqueWindowIsTheCard()
    {
        QFETCH(bool, dark);
        QFETCH(UpdateState, state);
        load(dark);
        // Set between load() and show(), so the window already opens in its opaque form.
        m_window->setProperty("translucent", false);
        show(state);

        QQuickItem *card = find("updatePanelCard");
        // The card's size is a real number and the window's a whole one, hence the rounding. The
        // window may follow the card a little later, so both comparisons retry.
        QTRY_COMPARE(m_window->width(), qRound(card->width()));
        QTRY_COMPARE(m_window->height(), qRound(card->height()));
        QTest::qWait(300);
        const QImage image = m_window->grabWindow();
        QDir().mkpath(QStringLiteral(PELKO_SCREENSHOT_DIR));
        image.save(QStringLiteral(PELKO_SCREENSHOT_DIR "/update-opaque-%1.png")
                       .arg(QString::fromLatin1(QTest::currentDataTag())));
        const QColor background = AppTheme::color(ThemeColor::cardBackground, dark);
        // Just inside the window's one-pixel border.
        for (const QPoint corner : {QPoint(2, 2), QPoint(image.width() - 3, image.height() - 3)}) {
            // Opacity is checked on its own because near() ignores alpha. The second corner
            // mirrors the first: in an image 440 wide the last column is 439, and 440 - 3 = 437
            // lies two columns in from it, as column 2 does from column 0.
            const QColor drawn = image.pixelColor(corner);
            QVERIFY2(drawn.alpha() == 255 && near(drawn, background), qPrintable(drawn.name()));
        }
    }

    // A screen reader (and this test) reads the state from the texts alone; those of the
    // other screens stay silent.
    void screensReadOutTheirState_data()
    {
        QTest::addColumn<UpdateState>("state");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QStringList>("silent");
        QTest::newRow("checking") << UpdateState::checking()
                                  << QStringList{"Checking for Updates",
                                                 "Connecting to update server..."}
                                  << QStringList{"You're Up to Date"};
        QTest::newRow("up to date")
            << UpdateState::upToDate()
            << QStringList{"You're Up to Date", "Version 1.5.1", "Latest Release",
                           "Pelko Converter 1.5.1 is currently the newest version available."}
            << QStringList{"Checking for Updates"};
        QTest::newRow("available")
            << UpdateState::available(offered)
            << QStringList{"New Version Available!", "v1.5.1", "v1.6.0",
                           "Pelko Converter 1.6.0 is ready to install with performance "
                           "improvements and updates."}
            << QStringList{"Downloading Update..."};
        QTest::newRow("downloading")
            << UpdateState::downloading(0.999, QStringLiteral("10 MB"), QStringLiteral("9 MB"))
            << QStringList{"Downloading Update...", "9 MB of 10 MB (99%)"}
            << QStringList{"New Version Available!"};
        QTest::newRow("installing")
            << UpdateState::installing()
            << QStringList{"Installing & Relaunching...",
                           "Replacing Pelko Converter with the newest version and restarting."}
            << QStringList{"Downloading Update..."};
        // Both installing rows share a title, so the message is what tells them apart: the text of
        // the plain state must be silent here.
        QTest::newRow("installing after the conversions")
            << UpdateState::installing(/*waitingForConversions=*/true)
            << QStringList{"Installing & Relaunching...",
                           "Waiting for the running conversions to finish; Pelko Converter "
                           "restarts with the newest version when they are done."}
            << QStringList{"Replacing Pelko Converter with the newest version and restarting."};
        QTest::newRow("failed")
            << UpdateState::failed(QStringLiteral(
                   "Auto-update failed: There is not enough free disk space for the update."))
            << QStringList{"Update Check Failed", "Auto-update failed: There is not enough free "
                                                  "disk space for the update."}
            << QStringList{"Installing & Relaunching..."};
    }
    void screensReadOutTheirState()
    {
        QFETCH(UpdateState, state);
        QFETCH(QStringList, read);
        QFETCH(QStringList, silent);
        load(false);
        show(state);
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(m_window.get());
        QVERIFY(root);
        // The role check makes sure the name belongs to a text and not to a button or a container
        // that happens to carry the same words.
        for (const QString &name : std::as_const(read)) {
            QAccessibleInterface *text = accessibleNamed(root, name);
            QVERIFY2(text, qPrintable(name));
            QCOMPARE(text->role(), QAccessible::StaticText);
        }
        for (const QString &name : std::as_const(silent))
            QVERIFY2(!accessibleNamed(root, name), qPrintable(name));
    }

    void texts_data()
    {
        QTest::addColumn<UpdateState>("state");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("text");
        // The percentage is cut down, not rounded: 0.999 gives 99.9, shown as 99%. So 100% appears
        // only once the fraction reaches 1.0, which the next row covers.
        QTest::newRow("99.9% is 99%")
            << UpdateState::downloading(0.999, QStringLiteral("10 MB"), QStringLiteral("9 MB"))
            << "downloadLine"
            << "9 MB of 10 MB (99%)";
        QTest::newRow("all of it is 100%")
            << UpdateState::downloading(1.0, QStringLiteral("10 MB"), QStringLiteral("10 MB"))
            << "downloadLine"
            << "10 MB of 10 MB (100%)";
        // The message contains markup and a bare "<", and has to reach the item's text unchanged,
        // neither stripped nor escaped.
        QTest::newRow("failure text verbatim")
            << UpdateState::failed(QStringLiteral("<b>Host</b> not found: 1 < 2")) << "failureText"
            << "<b>Host</b> not found: 1 < 2";
    }
    void texts()
    {
        QFETCH(UpdateState, state);
        QFETCH(QString, item);
        QFETCH(QString, text);
        load(false);
        show(state);
        // The temporary byte array lives until the end of this statement, which is long enough
        // because find() does not keep the pointer.
        QQuickItem *shown = find(item.toLatin1().constData());
        QVERIFY(shown && shown->isVisible());
        QCOMPARE(shown->property("text").toString(), text);
    }

    void buttons_data()
    {
        QTest::addColumn<UpdateState>("state");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("skipped");
        QTest::addColumn<QList<QUrl>>("opened");

        // The empty string in the "skipped" column stands for no stored version: a missing
        // preference yields an invalid QVariant, whose string is empty.
        QTest::newRow("Download via Browser")
            << UpdateState::available(offered) << "Download via Browser"
            << "" << QList<QUrl>{offered.downloadURL};
        // Skip and Cancel start from the same state and both dismiss the panel. The difference
        // lies in the preferences: Skip stores "1.6.0" as the version to ignore, Cancel stores
        // nothing.
        QTest::newRow("Skip") << UpdateState::available(offered) << "Skip"
                              << "1.6.0" << QList<QUrl>{};
        QTest::newRow("Cancel") << UpdateState::available(offered) << "Cancel"
                                << "" << QList<QUrl>{};
        QTest::newRow("Done") << UpdateState::upToDate() << "Done"
                              << "" << QList<QUrl>{};
        QTest::newRow("Dismiss") << UpdateState::failed(QStringLiteral("x")) << "Dismiss"
                                 << "" << QList<QUrl>{};
        QTest::newRow("Cancel Download")
            << UpdateState::downloading(0.5, QStringLiteral("2 MB"), QStringLiteral("1 MB"))
            << "Cancel Download"
            << "" << QList<QUrl>{};
        QTest::newRow("close while downloading")
            << UpdateState::downloading(0.5, QStringLiteral("2 MB"), QStringLiteral("1 MB"))
            << "Close"
            << "" << QList<QUrl>{};
    }
    // Every dismissing button returns to idle and hides the panel.
    void buttons()
    {
        QFETCH(UpdateState, state);
        QFETCH(QString, button);
        QFETCH(QString, skipped);
        QFETCH(QList<QUrl>, opened);
        load(false);
        show(state);

        press(m_window.get(), button);
        // The state is compared without waiting, so the manager has to change it during the press
        // itself. Hiding may take until later events are handled and is therefore retried.
        QCOMPARE(m_manager->state(), UpdateState::idle());
        QTRY_VERIFY(!m_window->isVisible());
        QCOMPARE(m_opened, opened);
        QCOMPARE(m_preferences.values.value(QString::fromLatin1(UpdateManager::ignoredVersionKey))
                     .toString(),
                 skipped);

        // The same panel comes back for the next request.
        QQuickWindow *panel = m_window.get();
        // Requests the panel a second time after the button hid it, which fails if dismissing had
        // closed it for good.
        show(UpdateState::upToDate());
        QCOMPARE(m_window.get(), panel);
        QVERIFY(m_window->isVisible());
    }

    // Escape does what the close button does: it dismisses the panel in every state but
    // installing, which offers no way to close it.
    void escapeClosesLikeTheCloseButton_data()
    {
        QTest::addColumn<UpdateState>("state");
        QTest::addColumn<bool>("closes");
        QTest::newRow("idle") << UpdateState::idle() << true;
        QTest::newRow("checking") << UpdateState::checking() << true;
        QTest::newRow("up to date") << UpdateState::upToDate() << true;
        QTest::newRow("available") << UpdateState::available(offered) << true;
        QTest::newRow("downloading")
            << UpdateState::downloading(0.5, QStringLiteral("2 MB"), QStringLiteral("1 MB"))
            << true;
        QTest::newRow("failed") << UpdateState::failed(QStringLiteral("x")) << true;
        QTest::newRow("installing") << UpdateState::installing() << false;
    }
    void escapeClosesLikeTheCloseButton()
    {
        QFETCH(UpdateState, state);
        QFETCH(bool, closes);
        load(false);
        show(state);
        // A key goes to the focused item, so the panel must be the active window before Escape is
        // sent.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        // In the installing row Escape must leave the state exactly as it was, not merely keep the
        // window open.
        QCOMPARE(m_manager->state(), closes ? UpdateState::idle() : state);
        QCOMPARE(m_window->isVisible(), !closes);
        QCOMPARE(m_opened, QList<QUrl>{});
    }

    // The panel keeps the size it has while checking in every other state, and that size
    // holds the state's screen: it does not jump when the state changes.
    void oneSizeInEveryState_data()
    {
        QTest::addColumn<bool>("translucent");
        QTest::addColumn<UpdateState>("state");
        const QList<std::pair<const char *, UpdateState>> states{
            {"up-to-date", UpdateState::upToDate()},
            {"available", UpdateState::available(offered)},
            {"downloading",
             UpdateState::downloading(0.5, QStringLiteral("2 MB"), QStringLiteral("1 MB"))},
            {"installing", UpdateState::installing()},
            {"installing-after-conversions", UpdateState::installing(true)},
            {"failed", UpdateState::failed(QStringLiteral("Auto-update failed: There is not "
                                                          "enough free disk space for the "
                                                          "update."))},
        };
        // Six states in two window forms give 12 rows. Checking is not among them because it is
        // the state the others are measured against.
        for (const bool translucent : {true, false}) {
            for (const auto &[name, state] : states) {
                QTest::addRow("%s-%s", name, translucent ? "translucent" : "opaque")
                    << translucent << state;
            }
        }
    }
    void oneSizeInEveryState()
    {
        QFETCH(bool, translucent);
        QFETCH(UpdateState, state);
        load(false);
        m_window->setProperty("translucent", translucent);
        show(UpdateState::checking());
        QQuickItem *card = find("updatePanelCard");
        // A translucent window stays 380 high whatever the card measures, while an opaque one
        // shrinks to the card. The sizes below are recorded only once that has settled.
        QTRY_COMPARE(m_window->height(), translucent ? 380 : qRound(card->height()));
        const QSize windowSize = m_window->size();
        const QSizeF cardSize = card->size();

        // Only the state changes here, with no new request, so the panel switches screens while it
        // is open, as it would during a real update.
        m_manager->setState(state);
        // A grab lays the panel out and draws it, as the next frame would.
        const QImage image = m_window->grabWindow();
        QDir().mkpath(QStringLiteral(PELKO_SCREENSHOT_DIR));
        image.save(QStringLiteral(PELKO_SCREENSHOT_DIR "/update-size-%1.png")
                       .arg(QString::fromLatin1(QTest::currentDataTag())));
        QCOMPARE(card->size(), cardSize);
        QCOMPARE(m_window->size(), windowSize);
        const QRectF cardRect(QPointF(), cardSize);
        // The card must lie wholly inside the window; equal sizes alone would not notice a card
        // that had been moved.
        QVERIFY(QRectF(QPointF(), windowSize).contains(card->mapRectToScene(cardRect)));
        int shown = 0;
        for (const char *name : {"checkingScreen", "upToDateScreen", "availableScreen",
                                 "downloadingScreen", "installingScreen", "failedScreen"}) {
            QQuickItem *screen = find(name);
            if (!screen->isVisible())
                continue;
            ++shown;
            // The implicit height is what the screen's content asks for. A smaller actual height
            // would mean that the fixed card squeezes or clips it.
            QCOMPARE_GE(screen->height(), screen->implicitHeight());
            const QRectF inCard =
                screen->mapRectToItem(card, QRectF(0, 0, screen->width(), screen->height()));
            QVERIFY2(cardRect.contains(inCard), name);
        }
        // Guards the loop above, which would pass without checking anything if no screen were
        // visible.
        QCOMPARE(shown, 1);
    }

    // The download starts for real: nothing listens, so it fails and the panel says why.
    void updateAutomaticallyDownloadsAndShowsTheOutcome()
    {
        load(false);
        const UpdateInfo unreachable{
            QStringLiteral("1.6.0"),
            QUrl(QStringLiteral("http://127.0.0.1:9/downloads/PelkoConverter-1.6.0.zip"))};
        show(UpdateState::available(unreachable));
        press(m_window.get(), QStringLiteral("Update Automatically"));
        // Compared right after the press, before the event loop has delivered any network result.
        // The total is not known yet and shows as "...", with 0 B received.
        QCOMPARE(m_manager->state(),
                 UpdateState::downloading(0, QStringLiteral("..."), QStringLiteral("0 B")));
        QVERIFY(find("downloadingScreen")->isVisible());
        QCOMPARE(find("downloadLine")->property("text").toString(),
                 QStringLiteral("0 B of ... (0%)"));
        // The failure arrives asynchronously, so up to 20 seconds are allowed. Only the kind is
        // awaited; the message is compared in the next check, where a mismatch prints both texts.
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->state().kind, UpdateState::Case::failed, 20000);
        QCOMPARE(find("failureText")->property("text").toString(),
                 QStringLiteral("Download error: Connection refused"));
        QVERIFY(find("failedScreen")->isVisible());
        QVERIFY(m_window->isVisible());
        // A failed download must not fall back to opening the browser by itself.
        QVERIFY(m_opened.isEmpty());
    }

    void tryAgainChecksAndShowsTheOutcome()
    {
        load(false);
        show(UpdateState::failed(QStringLiteral("x")));
        press(m_window.get(), QStringLiteral("Try Again"));
        // The press has to switch to checking at once, so that the user sees a reaction before any
        // site has answered.
        QCOMPARE(m_manager->state(), UpdateState::checking());
        QVERIFY(find("checkingScreen")->isVisible());
        // Waits for the check to end, not for a certain state. The outcome is then compared
        // without retrying, so it must already be set when isChecking() turns false.
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isChecking(), 20000);
        QCOMPARE(m_manager->state().kind, UpdateState::Case::failed);
        QVERIFY(find("failedScreen")->isVisible());
        QVERIFY(m_window->isVisible());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it.
PELKO_REGISTER_TEST(UpdatePanelTest)
#include "tst_updatepanel.moc"
