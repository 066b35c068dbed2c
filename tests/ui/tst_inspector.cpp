/*
 * Drives the loaded main window with made-up mouse, key and window events, then checks both what
 * its items show and what the application state holds. A test starts from a new fixture in init(),
 * usually calls start() to put a fake ffmpeg in place and then load() to build the window on the
 * fixture's controller. Items are found by object name and read through their properties, and
 * colours are sampled from the saved screenshots. State changes reach the cards at the end of an
 * event loop turn, so many checks wait, while a few purposely read before that. The window uses
 * the engine and the fixture, so cleanup() takes them down in that order.
 */
#include "AppTheme.h"
#include "FakeExecutable.h"
#include "InspectorController.h"
#include "InspectorTexts.h"
#include "MediaGenerator.h"
#include "SymbolGlyphs.h"
#include "TestRegistry.h"
#include "UiFixture.h"
#include "WindowChecks.h"

#include <QAccessible>
#include <QDir>
#include <QExposeEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace pelko;
using namespace pelko::uitest;

namespace {

// Debian's ffmpeg: software encoders for every format and codec.
const QString everyEncoder = QStringLiteral(" V....D libx264 H.264\n"
                                            " V....D libx265 HEVC\n"
                                            " V....D libvpx-vp9 VP9\n"
                                            " V....D libsvtav1 AV1\n"
                                            " V....D prores_ks ProRes\n"
                                            " A....D libmp3lame MP3\n"
                                            " A....D libopus Opus\n"
                                            " A....D libvorbis Vorbis\n"
                                            " A....D flac FLAC\n"
                                            " A....D wavpack WavPack\n"
                                            " A....D wmav2 WMA");

} // namespace

// The settings sidebar in the loaded window: its menus and switches write the state,
// the footer starts and cancels batches, and each state is photographed.
class InspectorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> f;
    // Declared after the fixture and before the window, so that plain member destruction, which
    // runs in reverse, also goes window, engine, fixture.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;

    // Reads through the fixture on each call, so no pointer is kept here that could outlast
    // cleanup().
    [[nodiscard]] InspectorController *inspector() const { return f->controller->inspector(); }
    [[nodiscard]] QColor themed(ThemeColor color) const
    {
        // The scheme comes from what the fixture's appearance reports at this moment, not from a
        // test's scheme string, so the mode must be set before an expected colour is asked for.
        return AppTheme::color(color, f->appearance.isDark());
    }

    // The encoder text decides which formats the menus offer; the default list covers the choices
    // made in these tests. Tests that need another ffmpeg at the candidate path do these steps
    // themselves, since this one writes its fake there.
    void start(const QString &scheme = QStringLiteral("light"),
               const QString &encoders = everyEncoder)
    {
        // Written before locate() runs, because locating is what reads the version and the
        // encoders. A later rewrite takes effect only after another locate().
        f->writeFFmpeg(f->ffmpegCandidate(), QStringLiteral("6.1.1"), encoders);
        f->start();
        f->controller->setAppearanceMode(lookOf(scheme == QLatin1String("dark")));
        f->locate();
    }

    // Height comes first, then width. Clicks go to positions in the window, so tests that use rows
    // low in the sidebar ask for 1000 instead of 660 to have more of the cards in view.
    QQuickWindow *load(int height = 660, int width = 980)
    {
        // Kept in a member because the engine has to outlive the window whose items it runs.
        m_engine = std::make_unique<QQmlEngine>();
        m_window.reset(createMainWindow(
            *m_engine, f->controller.get(),
            {{QStringLiteral("height"), height}, {QStringLiteral("width"), width}}));
        // The null check comes first, as the wait needs a window. QVERIFY cannot be used in a
        // function that returns a value, so a failure here ends the whole run.
        if (!m_window || !QTest::qWaitForWindowExposed(m_window.get()))
            qFatal("the main window did not appear");
        return m_window.get();
    }

    [[nodiscard]] QQuickItem *find(const char *name) const
    {
        // The search goes through all levels and finds hidden items too, which lets a test ask for
        // an item and then check that it is not visible. A wrong name aborts the run, so callers
        // use the result without a null check.
        QQuickItem *item = m_window->findChild<QQuickItem *>(QLatin1String(name));
        if (!item)
            qFatal("no item named %s", name);
        return item;
    }

    [[nodiscard]] QQuickItem *pickerOf(const char *rowName) const
    {
        // Gives null for an item without a "picker" property, so the name must be that of a row.
        // For the stand-alone menus use find() or pickerNamed().
        return find(rowName)->property("picker").value<QQuickItem *>();
    }

    // The picker of a row, or the picker of that name.
    [[nodiscard]] QQuickItem *pickerNamed(const char *name) const
    {
        // Asking an item for a property it lacks gives an invalid variant, which converts to a
        // null pointer. So "resolutionRow" leads to the picker inside the row, while
        // "videoFormatMenu" comes back as itself.
        QQuickItem *item = find(name);
        auto *picker = item->property("picker").value<QQuickItem *>();
        return picker ? picker : item;
    }

    // Scrolls the sidebar until the item shows whole.
    void reveal(QQuickItem *item) const
    {
        // The scroll area's content item is the flickable that does the moving; contentY and
        // contentHeight belong to it.
        auto *flickable =
            find("inspectorScrollArea")->property("contentItem").value<QQuickItem *>();
        // Measured from the top of the visible part, not of the whole content, because the mapping
        // already takes the scroll position into account. Zero is the upper edge of the view.
        const qreal top = item->mapToItem(flickable, QPointF(0, 0)).y();
        if (top >= 0 && top + item->height() <= flickable->height())
            return;
        // The largest contentY at which the view still ends with the content.
        const qreal most = flickable->property("contentHeight").toReal() - flickable->height();
        const qreal contentY = flickable->property("contentY").toReal();
        // Brings the item's top to the middle of the view, kept within the scroll range. With a
        // view of 400, content of 900 and contentY 0, a top of 600 gives 600 - 200 = 400, and the
        // item then starts at 200. A top of 800 gives 600, which is held at 500, and the item
        // starts at 300.
        flickable->setProperty("contentY",
                               qBound(0.0, contentY + top - flickable->height() / 2, most));
    }

    // The entries of an open picker's list, in their order.
    static QList<QQuickItem *> entriesOf(QQuickItem *list)
    {
        QList<QQuickItem *> entries;
        // The list's content item can hold helper items besides the entries. A "label" property is
        // what tells an entry from those.
        for (QQuickItem *item : list->property("contentItem").value<QQuickItem *>()->childItems()) {
            if (item->property("label").isValid())
                entries.append(item);
        }
        // Child items come in the order they were created or stacked, which need not be the
        // model's order. Sorting by index lets callers rely on first() being entry 0 and value(1)
        // being entry 1.
        std::sort(entries.begin(), entries.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->property("index").toInt() < b->property("index").toInt();
        });
        return entries;
    }

    [[nodiscard]] QPoint centreOf(QQuickItem *item) const
    {
        // Scene coordinates are the window's own coordinates, which is what the QTest mouse
        // functions expect.
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    void click(QQuickItem *item) const
    {
        // The event goes to the window, and whatever lies on top at that point receives it. An
        // item that is scrolled away, covered or disabled does not react, just as with a real
        // pointer.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(item));
    }

    // Opens the picker's menu with a click and clicks the entry with the text. An entry
    // that cannot be chosen leaves the menu open, and the menu is then closed.
    bool chooseFromMenu(QQuickItem *picker, const QString &text)
    {
        // The result is true both when the entry was chosen and when it refused the click and
        // Escape closed the menu. A caller that cares which of the two happened must check the
        // state or the displayed text afterwards.
        click(picker);
        auto *popup = picker->property("popup").value<QObject *>();
        // "opened" turns true once the opening transition has ended, so the entry is not clicked
        // while the list is still moving.
        if (!QTest::qWaitFor([popup] { return popup->property("opened").toBool(); }))
            return false;
        auto *list = popup->property("contentItem").value<QQuickItem *>();
        auto *content = list->property("contentItem").value<QQuickItem *>();
        // The text must match an entry's label in full, and the first match is used. Items without
        // a label give an empty string and are passed over.
        for (QQuickItem *entry : content->childItems()) {
            if (entry->property("label").toString() != text)
                continue;
            click(entry);
            // A choice closes the menu, so a menu that is still visible here took none.
            if (!popup->property("visible").toBool())
                return true;
            QTest::keyClick(m_window.get(), Qt::Key_Escape);
            // Waits until the popup is gone, so that the next click of the test reaches the cards
            // and not a menu that is still closing.
            return QTest::qWaitFor([popup] { return !popup->property("visible").toBool(); });
        }
        // No entry had the text. The callers wrap this call in QVERIFY, so a misspelt or missing
        // choice fails the test.
        return false;
    }

    // Hands back the picture so that colour checks read the same pixels that can be looked at
    // afterwards.
    QImage save(const QString &name) const { return saveScreenshot(m_window.get(), name); }

    static QColor colorAt(const QImage &image, QPointF point)
    {
        // Points are in logical pixels while the image holds device pixels. At a ratio of 2 the
        // point (10.2, 5) reads pixel (20, 10).
        return image.pixelColor(qRound(point.x() * image.devicePixelRatio()),
                                qRound(point.y() * image.devicePixelRatio()));
    }

    // Inside a card's right padding, level with its middle.
    static QPointF insideCard(QQuickItem *card)
    {
        // Colour checks sample this point, so a control laid out within 5 pixels of the card's
        // right edge at mid height would upset them.
        return card->mapToScene(QPointF(card->width() - 5, card->height() / 2));
    }

    // A point of the sidebar's own background, in the gap left of the cards.
    [[nodiscard]] QPointF sidebarGap() const
    {
        QQuickItem *card = find("formatCard");
        // Eight pixels is half of the 16 pixel margin that sidebarMeasures() checks, so the point
        // keeps clear of both the card and the sidebar's edge.
        return card->mapToScene(QPointF(-8, card->height() / 2));
    }

    // A point of the footer button's fill, clear of its label.
    [[nodiscard]] QPointF buttonFill() const
    {
        QQuickItem *button = find("footerButton");
        // The background colour is read 8 pixels in from the left, so a label wide enough to reach
        // that far would break the colour checks.
        return button->mapToScene(QPointF(8, button->height() / 2));
    }

    // Takes names relative to the fixture's "in" folder and returns the full paths in the same
    // order. When it returns, the files are in the queue and probed, but the footer may not show
    // them until the loop has turned.
    QStringList addFiles(const QStringList &names)
    {
        QStringList paths;
        for (const QString &name : names) {
            const QString path = f->dir.filePath(QStringLiteral("in/") + name);
            // Made from the file's own path, so a name may contain subfolders. A folder that is
            // already there counts as success.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            // The content need not be media, as the tests that use this helper run with a fake
            // ffmpeg. The file object ends with each pass of the loop, which flushes and closes
            // the file before the state is given its path.
            if (!file.open(QIODevice::WriteOnly) || file.write("not really media") <= 0)
                qFatal("cannot write %s", qPrintable(path));
            paths.append(path);
        }
        // Adding and probing are two separate waits: the first ends when the paths are taken in,
        // the second when the queue knows what they are.
        QCoro::waitFor(f->state->addFiles(paths));
        QCoro::waitFor(f->state->queue().waitForProbing());
        return paths;
    }

    // Every control, and every text that tells the state, has a name for assistive tools.
    void verifyAccessibleNames() const
    {
        // An empty string means that no control with one of these roles lacks a name; otherwise
        // the string is the failure message. A failure leaves this helper but not its caller, so
        // the calling test is marked as failed and runs on.
        const QString unnamed = unnamedControl(
            m_window.get(), {QAccessible::Button, QAccessible::ComboBox, QAccessible::CheckBox});
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
    }

private Q_SLOTS:
    // Runs before each data row as well as before each plain test, so settings, files and queue
    // never carry over from one row to the next.
    void init() { f = std::make_unique<UiFixture>(); }
    void cleanup()
    {
        // The items are bound to the engine and to the controller in the fixture, so the window
        // has to go first and the fixture last.
        m_window.reset();
        m_engine.reset();
        f.reset();
    }

    void sidebarMeasures()
    {
        start();
        load();
        QQuickItem *sidebar = find("inspectorPane");
        QCOMPARE(sidebar->width(), 326.0);
        // The sidebar sits at the right edge of the default window: 980 - 326 = 654.
        QCOMPARE(sidebar->mapToScene({0, 0}).x(), 980.0 - 326);
        QQuickItem *card = find("formatCard");
        // A margin of 16 on both sides leaves 326 - 32 = 294 for the cards, and the footer button
        // below keeps to the same width.
        QCOMPARE(card->width(), 326.0 - 32);
        QCOMPARE(card->mapToScene({0, 0}).x() - sidebar->mapToScene({0, 0}).x(), 16.0);
        QCOMPARE(card->property("radius").toDouble(), 12.0);
        QCOMPARE(find("footerButton")->width(), 326.0 - 32);
        for (const char *name :
             {"formatCard", "videoOptionsCard", "audioOptionsCard", "destinationCard"})
            QVERIFY2(Symbols::contains(find(name)->property("icon").toString()), name);
        // The summary of untouched settings. Other tests build on this start, for example when a
        // resolution is added behind it.
        QCOMPARE(find("summaryText")->property("text").toString(), "H.264 • High");

        // The pickers of the video card line up in one right-aligned column, and a choice
        // too long for it ends in an ellipsis.
        QList<QQuickItem *> pickers;
        for (const char *row :
             {"videoQualityRow", "resolutionRow", "frameRateRow", "audioHandlingRow"})
            pickers.append(pickerOf(row));
        for (QQuickItem *picker : std::as_const(pickers)) {
            // The right edge is compared in scene coordinates because each picker sits in a row of
            // its own, so their local positions say nothing about a shared column.
            QCOMPARE(picker->width(), pickers.first()->width());
            QCOMPARE(picker->mapToScene({picker->width(), 0}).x(),
                     pickers.first()->mapToScene({pickers.first()->width(), 0}).x());
            QVERIFY(picker->width() >= 130 && picker->width() <= 175);
        }
        QQuickItem *audio = pickers.last();
        QCOMPARE(audio->property("displayText").toString(), "Encode audio cleanly (recommended)");
        QVERIFY(
            audio->property("contentItem").value<QQuickItem *>()->property("truncated").toBool());

        // At the default height the cards are taller than the sidebar: its bar shows.
        QQuickItem *bar = nullptr;
        // The bar is recognised by its class name, which avoids a private Qt header. The
        // orientation is checked too, because a scroll view can have a horizontal bar as well.
        for (QQuickItem *child : find("inspectorScrollArea")->childItems()) {
            if (child->inherits("QQuickScrollBar") &&
                child->property("orientation").toInt() == Qt::Vertical)
                bar = child;
        }
        QVERIFY(bar);
        // "size" is the share of the content that fits the view, so below 1.0 there is something
        // to scroll to. The value depends on the layout, hence the wait.
        QTRY_VERIFY(bar->isVisible() && bar->property("size").toDouble() < 1.0);
        QCOMPARE(bar->property("policy").toInt(), int(Qt::ScrollBarAlwaysOn));
    }

    // A mode switch shows the new mode's cards from the top, so no heading is cut off;
    // any other change keeps the place the user scrolled to.
    void modeSwitchScrollsToTop_data()
    {
        // The numbers are positions given to modeAt(), and 0 is the one mode in which the video
        // options card shows.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("video-to-video to video-to-audio") << 0 << 1;
        QTest::newRow("video-to-video to audio-to-audio") << 0 << 2;
        QTest::newRow("video-to-audio to audio-to-audio") << 1 << 2;
        QTest::newRow("video-to-audio to video-to-video") << 1 << 0;
        QTest::newRow("audio-to-audio to video-to-video") << 2 << 0;
    }
    void modeSwitchScrollsToTop()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        start();
        // Switched before the window exists, so the scroll range measured below already belongs to
        // the starting mode's cards.
        f->controller->switchMode(modeAt(from));
        load();
        auto *cards = find("inspectorScrollArea")->property("contentItem").value<QQuickItem *>();
        QVERIFY(cards->inherits("QQuickFlickable"));
        const qreal bottom =
            cards->property("contentHeight").toReal() - cards->property("height").toReal();
        // If the cards fitted, contentY would be 0 all along and the check after the switch would
        // prove nothing.
        QVERIFY2(bottom > 0, "the cards fit the sidebar: nothing to scroll");
        cards->setProperty("contentY", bottom);

        ConversionSettings settings = f->state->userSettings().settings();
        // Flipping the value makes sure that the settings really change, whatever the default is,
        // while the mode stays as it was.
        settings.keepMetadata = !settings.keepMetadata;
        f->state->setSettings(settings);
        QCOMPARE(cards->property("contentY").toReal(), bottom);

        f->controller->switchMode(modeAt(to));
        QCOMPARE(f->controller->mode(), modeAt(to));
        // Read in the same turn as the switch: the jump to the top must not wait for the cards to
        // follow.
        QCOMPARE(cards->property("contentY").toReal(), 0.0);
        QQuickItem *first = find("formatCard");
        // With contentY at 0 the first card starts one 16 pixel margin below the upper edge of the
        // view.
        QCOMPARE(first->mapToItem(cards, {0, 0}).y(), 16.0);
        // The cards follow the mode at the end of the turn.
        finishTurn();
        QCOMPARE(find("videoOptionsCard")->isVisible(), to == 0);
        save(QStringLiteral("inspector-after-switch-%1-%2").arg(from).arg(to));
    }

    void formatMenuDrivesSettingsAndCard()
    {
        // The state is read straight after each choice, without a wait, so a menu has to write it
        // while the click is being handled.
        start();
        load(1000);
        QQuickItem *menu = find("videoFormatMenu");
        QCOMPARE(menu->property("displayText").toString(), "MP4 (H.264)");
        QVERIFY(find("videoQualityRow")->isVisible());

        QVERIFY(chooseFromMenu(menu, QStringLiteral("Animated GIF")));
        QCOMPARE(f->state->userSettings().settings().videoFormat, VideoFormat::gif);
        QCOMPARE(menu->property("displayText").toString(), "Animated GIF");
        QVERIFY(find("videoNote")->isVisible());
        QVERIFY(find("videoNote")->property("text").toString().startsWith("Generates"));
        // A GIF carries no sound and has no quality tiers, so both rows leave the card while the
        // note takes their place.
        QVERIFY(!find("videoQualityRow")->isVisible());
        QVERIFY(!find("audioHandlingRow")->isVisible());
        QCOMPARE(find("extensionBadge")->property("text").toString(), ".GIF");
        QCOMPARE(find("summaryText")->property("text").toString(), "GIF");

        // The open menu, photographed: section headers over indented formats.
        click(menu);
        // The menu is opened by hand here because chooseFromMenu() closes it again before a
        // picture could be taken.
        auto *popup = menu->property("popup").value<QObject *>();
        QTRY_VERIFY(popup->property("opened").toBool());
        save(QStringLiteral("inspector-format-menu"));
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!popup->property("visible").toBool());

        // A section header cannot be chosen.
        QVERIFY(chooseFromMenu(menu, QStringLiteral("Pro & Web")));
        // chooseFromMenu() also returns true for a header, so the unchanged format and text are
        // the real proof that nothing was chosen.
        QCOMPARE(f->state->userSettings().settings().videoFormat, VideoFormat::gif);
        QCOMPARE(menu->property("displayText").toString(), "Animated GIF");

        QVERIFY(chooseFromMenu(menu, QStringLiteral("WebM (VP9)")));
        QCOMPARE(f->state->userSettings().settings().videoFormat, VideoFormat::webmVP9);
        QCOMPARE(find("audioHandlingRow")->property("title").toString(), "Audio");
        // The audio row stays for WebM but changes its title and its choice, since the WebM
        // container takes Opus or Vorbis sound.
        QCOMPARE(pickerOf("audioHandlingRow")->property("displayText").toString(), "Encode Opus");
    }

    // An open picker shows every entry whole, its first one too while a later one is
    // chosen, in a list as wide as its widest entry and within the window at its smallest.
    void openPickerShowsEveryEntryWhole_data()
    {
        // Seven pickers in two schemes make 14 rows, with tags such as "resolution-dark" that also
        // name the screenshots. "later" is an entry below the first, so that reopening the menu
        // starts from a choice further down.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QString>("later");
        QTest::addColumn<QString>("scheme");
        const QList<std::tuple<const char *, int, const char *, const char *>> pickers = {
            {"video-format", 0, "videoFormatMenu", "Animated GIF"},
            {"audio-track", 0, "audioHandlingRow", "Remove audio (Mute)"},
            {"resolution", 0, "resolutionRow", "480p SD"},
            {"loudness", 0, "videoLoudnessRow", "Broadcast (\u221223 LUFS)"},
            {"audio-loudness", 2, "audioLoudnessRow", "Streaming (\u221214 LUFS)"},
            {"save-location", 0, "destinationMenu", "Pinned folder"},
            {"audio-format", 2, "audioFormatMenu", "WMA"}};
        // The later entries are read as UTF-8 because the loudness texts contain a real minus sign
        // (U+2212), not a hyphen; the other strings are plain ASCII.
        for (const char *scheme : {"light", "dark"}) {
            for (const auto &[tag, mode, picker, later] : pickers)
                QTest::addRow("%s-%s", tag, scheme)
                    << mode << QString::fromLatin1(picker) << QString::fromUtf8(later)
                    << QString::fromLatin1(scheme);
        }
    }
    void openPickerShowsEveryEntryWhole()
    {
        QFETCH(int, mode);
        QFETCH(QString, picker);
        QFETCH(QString, later);
        QFETCH(QString, scheme);
        start(scheme);
        f->controller->switchMode(modeAt(mode));
        // Height 580 and width 880: the list has the least room here to open above or below its
        // picker.
        QQuickWindow *window = load(580, 880);
        QQuickItem *menu = pickerNamed(qPrintable(picker));
        // At this height a low row can lie outside the view, where the click that opens its menu
        // would miss it.
        reveal(menu);
        QVERIFY(chooseFromMenu(menu, later));
        QCOMPARE(menu->property("displayText").toString(), later);

        // Opened a second time, now with a later entry chosen. A list that scrolled to the chosen
        // entry would push the first one out of sight.
        click(menu);
        auto *popup = menu->property("popup").value<QObject *>();
        QTRY_VERIFY(popup->property("opened").toBool());
        auto *list = popup->property("contentItem").value<QQuickItem *>();
        const QList<QQuickItem *> entries = entriesOf(list);
        // Guards the loop below, which would pass without checking anything if the list were
        // empty.
        QVERIFY(entries.size() > 2);
        QCOMPARE(entries.first()->property("index").toInt(), 0);
        // The visible part of the list in its own coordinates. An entry scrolled up by 30 pixels
        // maps to y = -30, falls outside this rectangle and fails the test.
        const QRectF shown(0, 0, list->width(), list->height());
        for (QQuickItem *entry : entries) {
            const QRectF place = entry->mapRectToItem(list, entry->boundingRect());
            const QString context = entry->property("label").toString();
            QVERIFY2(shown.contains(place), qPrintable(context));
            // The implicit width is what the entry would like to have, so the list must be at
            // least as wide as its widest entry. The check after it asks the text itself whether
            // it was cut.
            QVERIFY2(entry->implicitWidth() <= list->width(), qPrintable(context));
            QVERIFY2(!entry->property("contentItem")
                          .value<QQuickItem *>()
                          ->property("truncated")
                          .toBool(),
                     qPrintable(context));
        }
        // The list's parent is the popup's own item, so the padding around the list has to fit
        // into the window as well. On failure the message gives the popup's position.
        const QRectF card = list->parentItem()->mapRectToScene(list->parentItem()->boundingRect());
        QVERIFY2(QRectF(0, 0, window->width(), window->height()).contains(card),
                 QByteArray::number(card.x()) + ',' + QByteArray::number(card.y()));
        save(QStringLiteral("picker-open-") + QString::fromLatin1(QTest::currentDataTag()));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!popup->property("visible").toBool());
    }

    // Where a choice must be cut, the picker and its list give the whole text in a tool
    // tip, and the list stays within the window.
    void cutChoicesShowTheirWholeText()
    {
        start();
        // Declared before the root object, so it is destroyed after the window that runs on it.
        // This small window stands apart from load() and its members.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        const QString longest = QStringLiteral("A choice far too long for this small window");
        // The picker covers x from 100 to 190 in a window 200 wide, so the long text fits neither
        // the picker nor a list as wide as the window. The text takes the place of %1 and is entry
        // 1, the selected one.
        component.setData(QStringLiteral("import QtQuick\n"
                                         "import Pelko\n"
                                         "Window {\n"
                                         "    width: 200; height: 240; visible: true\n"
                                         "    MenuPicker {\n"
                                         "        objectName: 'picker'\n"
                                         "        x: 100; y: 20; width: 90\n"
                                         "        model: ['Short', '%1', 'Another']\n"
                                         "        selectedIndex: 1\n"
                                         "    }\n"
                                         "}\n")
                              .arg(longest)
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/cut-choices.qml")));
        std::unique_ptr<QObject> root(component.create());
        // create() gives null when the QML does not compile, and errorString() then tells why.
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *picker = window->findChild<QQuickItem *>(QStringLiteral("picker"));
        QVERIFY(
            picker->property("contentItem").value<QQuickItem *>()->property("truncated").toBool());

        // Rests the pointer on the item's centre. The first move goes 2 pixels aside, so that the
        // second is a real movement even if the pointer was already there; hovering depends on
        // such movement.
        const auto restOn = [window](QQuickItem *item) {
            const QPoint centre =
                item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
            QTest::mouseMove(window, centre + QPoint(2, 0));
            QTest::mouseMove(window, centre);
        };
        restOn(picker);
        auto *tip = picker->findChild<QObject *>(QStringLiteral("pickerToolTip"));
        QVERIFY(tip);
        // The tip is waited for, as a tool tip may open only after a delay.
        QTRY_VERIFY(tip->property("opened").toBool());
        QCOMPARE(tip->property("text").toString(), longest);

        // click() always aims at the main window, which this test does not have, so the event is
        // sent to the small one directly.
        QTest::mouseClick(
            window, Qt::LeftButton, {},
            picker->mapToScene(QPointF(picker->width() / 2, picker->height() / 2)).toPoint());
        auto *popup = picker->property("popup").value<QObject *>();
        QTRY_VERIFY(popup->property("opened").toBool());
        // The picker's tip has to go once the menu is open, or it could cover the list.
        QVERIFY(!tip->property("visible").toBool());
        auto *list = popup->property("contentItem").value<QQuickItem *>();
        const QRectF card = list->parentItem()->mapRectToScene(list->parentItem()->boundingRect());
        QVERIFY(QRectF(0, 0, window->width(), window->height()).contains(card));
        // value(1) gives null for a list that is too short, which the next check reports, where an
        // index operator would stop the program.
        QQuickItem *cut = entriesOf(list).value(1);
        QVERIFY(cut);
        QVERIFY(cut->property("contentItem").value<QQuickItem *>()->property("truncated").toBool());
        restOn(cut);
        auto *entryTip = cut->findChild<QObject *>(QStringLiteral("entryToolTip"));
        QVERIFY(entryTip);
        QTRY_VERIFY(entryTip->property("opened").toBool());
        QCOMPARE(entryTip->property("text").toString(), longest);
        // Called directly because save() photographs the main window.
        saveScreenshot(window, QStringLiteral("picker-cut-choice"));
    }

    // What cannot be used says so to assistive tools: the Convert button of an empty queue
    // and a menu's section header.
    void disabledControlsSayDisabled()
    {
        start();
        load(1000);
        QQuickItem *button = find("footerButton");
        // No file has been added, so there is nothing to convert. The item's own state is checked
        // first, then what assistive tools are told about it.
        QVERIFY(!button->isEnabled());
        QAccessibleInterface *convert = QAccessible::queryAccessibleInterface(button);
        QVERIFY(convert);
        QVERIFY(convert->state().disabled);
        // A disabled button must not be offered as a place for the keyboard focus either.
        QVERIFY(!convert->state().focusable);

        QQuickItem *menu = find("videoFormatMenu");
        click(menu);
        auto *popup = menu->property("popup").value<QObject *>();
        QTRY_VERIFY(popup->property("opened").toBool());
        auto *list = popup->property("contentItem").value<QQuickItem *>();
        auto *content = list->property("contentItem").value<QQuickItem *>();
        int headers = 0;
        int choices = 0;
        for (QQuickItem *entry : content->childItems()) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(entry);
            // Skips helper items of the list that have no accessible interface or no text.
            if (!accessible || entry->property("label").toString().isEmpty())
                continue;
            const bool header = entry->property("header").toBool();
            // The two must agree for each labelled entry: headers are reported as disabled and
            // choices are not.
            QCOMPARE(accessible->state().disabled, header);
            (header ? headers : choices) += 1;
        }
        // Both kinds must have turned up, otherwise the comparison in the loop would have covered
        // just one side or nothing.
        QVERIFY(headers > 0);
        QVERIFY(choices > 0);
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!popup->property("visible").toBool());
    }

    // Arrow keys that come in one turn of the event loop, as a quick typist's or a tool's
    // do, each step on from the choice the one before made.
    void arrowKeysInOneTurnStepOn_data()
    {
        // Two Down presses are sent, so "after" is two steps from the default: quality goes from
        // High to Compact. If the second press still counted from High, the picker would end one
        // step short.
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QString>("after");
        QTest::newRow("quality") << QStringLiteral("videoQualityRow") << QStringLiteral("Compact");
        QTest::newRow("video format")
            << QStringLiteral("videoFormatMenu") << QStringLiteral("MKV (H.264)");
    }
    void arrowKeysInOneTurnStepOn()
    {
        QFETCH(QString, picker);
        QFETCH(QString, after);
        start();
        load(1000);
        QQuickItem *menu = pickerNamed(qPrintable(picker));
        // The window passes key events to the item with active focus, so without this the arrows
        // would not reach the picker.
        menu->forceActiveFocus();
        QVERIFY(menu->hasActiveFocus());
        // sendEvent() delivers each event directly and returns, so the loop does not turn between
        // the two presses and no pending change can be delivered in the meantime.
        for (QEvent::Type type :
             {QEvent::KeyPress, QEvent::KeyRelease, QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_Down, Qt::NoModifier);
            QCoreApplication::sendEvent(m_window.get(), &key);
        }
        // Compared without a wait, because the displayed text has to be right within the same
        // turn.
        QCOMPARE(menu->property("displayText").toString(), after);
    }

    // A frame drawn before the loop delivers the turn's changes to the cards still shows
    // them: the cards take them in first.
    void framesShowTheTurnsChanges_data()
    {
        // Two ways in which the platform makes a window draw: a requested update, and an exposure
        // when the window appears or is uncovered.
        QTest::addColumn<bool>("exposure");
        QTest::newRow("update request") << false;
        QTest::newRow("exposure") << true;
    }
    void framesShowTheTurnsChanges()
    {
        QFETCH(bool, exposure);
        start();
        QQuickWindow *window = load(1000);
        QQuickItem *quality = pickerOf("videoQualityRow");
        ConversionSettings settings = f->state->userSettings().settings();
        settings.videoQuality = VideoQualityTier::compact;
        f->state->setSettings(settings);
        // The old text must still show here. It proves that the change is pending, so that the new
        // text at the end can be credited to the event sent in between.
        QCOMPARE(quality->property("displayText").toString(), QStringLiteral("High"));
        if (exposure) {
            // The region covers the whole window; an empty one would mean that the window is
            // hidden.
            QExposeEvent expose(QRegion(0, 0, window->width(), window->height()));
            QCoreApplication::sendEvent(window, &expose);
        } else {
            QEvent update(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(window, &update);
        }
        // No wait here: by the time the event has been handled, the cards must have taken in the
        // change.
        QCOMPARE(quality->property("displayText").toString(), QStringLiteral("Compact"));
    }

    // A window made after a change of this turn, before the loop delivered it to the cards,
    // lays out its first frame with the change.
    void windowMadeMidTurnShowsTheTurn()
    {
        // load() is avoided on purpose. It waits for the window to be exposed, and the loop
        // running during that wait would deliver the change before the check.
        start();
        ConversionSettings settings = f->state->userSettings().settings();
        settings.videoQuality = VideoQualityTier::compact;
        f->state->setSettings(settings);
        m_engine = std::make_unique<QQmlEngine>();
        m_window.reset(
            createMainWindow(*m_engine, f->controller.get(), {{QStringLiteral("height"), 1000}}));
        // Read directly after creation, with no turn of the loop between the change and this line.
        QCOMPARE(pickerOf("videoQualityRow")->property("displayText").toString(),
                 QStringLiteral("Compact"));
        QCOMPARE(find("videoQualityDescription")->property("text").toString(),
                 QStringLiteral("Compact — smallest file size"));
    }

    void optionControlsWriteTheState()
    {
        start();
        load(1000);
        QVERIFY(chooseFromMenu(pickerOf("resolutionRow"), QStringLiteral("720p HD")));
        QCOMPARE(f->state->userSettings().settings().videoResolution, VideoResolution::hd720);
        // A resolution other than the default is added to the end of the summary.
        QCOMPARE(find("summaryText")->property("text").toString(), "H.264 • High • 720p HD");
        QVERIFY(
            chooseFromMenu(pickerOf("audioHandlingRow"), QStringLiteral("Remove audio (Mute)")));
        QCOMPARE(f->state->userSettings().settings().videoAudioHandling, VideoAudioHandling::mute);
        QVERIFY(chooseFromMenu(pickerOf("tracksRow"), QStringLiteral("All audio & subtitles")));
        QCOMPARE(f->state->userSettings().settings().tracks, TrackSelection::all);
        QVERIFY(chooseFromMenu(pickerOf("videoLoudnessRow"),
                               QStringLiteral("Broadcast (\u221223 LUFS)")));
        QCOMPARE(f->state->userSettings().settings().loudness, LoudnessTarget::broadcast);

        QQuickItem *metadata = find("videoMetadataSwitch");
        QVERIFY(metadata->property("checked").toBool());
        // The click goes to the switch inside the row, found by its own name, and not to the
        // centre of the whole row.
        click(metadata->findChild<QQuickItem *>(QStringLiteral("toggle")));
        QVERIFY(!f->state->userSettings().settings().keepMetadata);
        QVERIFY(!metadata->property("checked").toBool());

        // The state's own changes show by the end of the turn; the controls hold no copies.
        ConversionSettings settings = f->state->userSettings().settings();
        settings.keepMetadata = true;
        settings.videoQuality = VideoQualityTier::compact;
        f->state->setSettings(settings);
        // Once this change has arrived, the others made by the same setSettings() call are there
        // too, so the next checks need no wait.
        QTRY_VERIFY(metadata->property("checked").toBool());
        QCOMPARE(pickerOf("videoQualityRow")->property("displayText").toString(), "Compact");
        QCOMPARE(find("videoQualityDescription")->property("text").toString(),
                 "Compact — smallest file size");

        // Linux ffmpeg has no VideoToolbox: neither switch nor badge.
        QVERIFY(!find("hardwareSwitch")->isVisible());
        QVERIFY(!find("hardwareBadge")->isVisible());

        QVERIFY(chooseFromMenu(find("destinationMenu"), QStringLiteral("Same folder as original")));
        QCOMPARE(f->state->userSettings().destinationMode(), DestinationMode::sameAsSource);
        // The choice is also stored in the preferences as text, so a different spelling of the
        // value or the key would no longer match what was saved earlier.
        QCOMPARE(f->preferences.values.value(QStringLiteral("pelko.destinationMode")),
                 "sameAsSource");
        QVERIFY(find("destinationNote")->property("text").toString().startsWith("Converted files"));
        QVERIFY(!find("folderRow")->isVisible());

        QVERIFY(chooseFromMenu(find("destinationMenu"), QStringLiteral("Pinned folder")));
        // The folder row belongs to the pinned folder alone. Choosing that mode is possible before
        // a folder is set, and the row then says so.
        QVERIFY(find("folderRow")->isVisible());
        QCOMPARE(find("folderName")->property("text").toString(), "Not chosen");
        click(find("changeFolderButton"));
        // The fixture's panels stand in for the system dialog: a request stays pending until the
        // test accepts or rejects it.
        QTRY_VERIFY(f->panels.isPending());
        QCOMPARE(f->panels.acceptLabel(), "Select Folder");
        const QString out = f->dir.filePath(QStringLiteral("Exports"));
        QDir().mkpath(out);
        f->panels.accept({QUrl::fromLocalFile(out)});
        QTRY_COMPARE(find("folderName")->property("text").toString(), "Exports");
        // The panel answers with a URL, while the state keeps the plain local path. The row shows
        // just its last part, "Exports".
        QCOMPARE(f->state->userSettings().customDestinationURL(), std::optional(out));
    }

    void audioCardFollowsTheCodec()
    {
        start();
        load(1000);
        // The mode changes with the window already open, so the cards follow at the end of the
        // turn and the first check has to wait.
        f->controller->switchMode(qml::ConversionMode::Case::AudioToAudio);
        QTRY_VERIFY(!find("videoOptionsCard")->isVisible());
        QVERIFY(find("audioOptionsCard")->isVisible());
        QVERIFY(chooseFromMenu(find("audioFormatMenu"), QStringLiteral("FLAC")));
        QCOMPARE(f->state->userSettings().settings().audioCodec, AudioCodec::flac);
        // FLAC is lossless: a compression level replaces the quality tier, as it changes size and
        // speed but not the sound.
        QVERIFY(find("compressionRow")->isVisible());
        QVERIFY(!find("audioQualityRow")->isVisible());
        QVERIFY(find("audioNote")->property("text").toString().startsWith("Lossless"));
        QVERIFY(chooseFromMenu(pickerOf("compressionRow"),
                               QStringLiteral("Smallest, slower to encode")));
        QCOMPARE(f->state->userSettings().settings().audioCompression,
                 AudioCompressionTier::smallest);
        QVERIFY(chooseFromMenu(pickerOf("audioLoudnessRow"),
                               QStringLiteral("Streaming (\u221214 LUFS)")));
        // The same settings field that the loudness menu of the video card writes, so the choice
        // is shared between the modes.
        QCOMPARE(f->state->userSettings().settings().loudness, LoudnessTarget::streaming);

        QVERIFY(chooseFromMenu(find("audioFormatMenu"), QStringLiteral("Opus")));
        QVERIFY(!find("resampleNote")->isVisible());
        // Opus has no 44.1 kHz rate, so choosing it brings up the note on resampling. With the
        // rate left alone the note stays hidden.
        QVERIFY(chooseFromMenu(pickerOf("sampleRateRow"), QStringLiteral("44.1 kHz (CD)")));
        QVERIFY(find("resampleNote")->isVisible());
        // The summary shortens 44.1 kHz to 44 kHz.
        QCOMPARE(find("summaryText")->property("text").toString(), "OPUS • Best • 44 kHz");
        QCOMPARE(find("audioMetadataSwitch")->property("subtitle").toString(),
                 "OPUS does not embed cover art; text tags will be preserved.");
    }

    // A refresh that loses the chosen format's encoder moves the menu to the first one left.
    void refreshDropsAnUnavailableFormat()
    {
        start();
        load();
        QQuickItem *menu = find("videoFormatMenu");
        QCOMPARE(menu->property("displayText").toString(), "MP4 (H.264)");
        // Overwrites the fake at the same path with one that lists a single encoder. Nothing
        // changes until locate() asks it again.
        f->writeFFmpeg(f->ffmpegCandidate(), QStringLiteral("6.1.1"),
                       QStringLiteral(" V....D libx265 HEVC"));
        f->locate();
        // The state has moved to the new format when locate() returns; the menu's text follows
        // with the next delivery, so it is waited for.
        QCOMPARE(f->state->userSettings().settings().videoFormat, VideoFormat::mp4HEVC);
        QTRY_COMPARE(menu->property("displayText").toString(), "MP4 (HEVC / H.265)");
        QStringList listed;
        // Taken from the model behind the menu, which lists headers and formats in order without
        // the menu having to be opened.
        const QVariantList entries =
            inspector()->video()->choices().value(QStringLiteral("videoFormat")).toList();
        for (const QVariant &entry : entries)
            listed.append(entry.toMap().value(QStringLiteral("text")).toString());
        // The section headers stay even when no format is left below them, as with "Pro & Web".
        // Animated GIF and the fast remux need neither H.264 nor HEVC encoding, so they outlast
        // the loss of the other encoders.
        QCOMPARE(listed,
                 QStringList({"Standard", "MP4 (HEVC / H.265)", "MKV (HEVC / H.265)", "Pro & Web",
                              "Fast & GIF", "Animated GIF", "MP4 (Fast Remux)"}));
    }

    void cancelledPanelStartsNothing()
    {
        start();
        load();
        QQuickItem *button = find("footerButton");
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->property("text").toString(), "Convert");
        addFiles({QStringLiteral("a.mov")});
        // The files are probed by now, but the button learns of it at the end of a turn.
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(button->property("text").toString(), "Convert 1 Video");
        click(button);
        // With the destination left at its default the click asks for a folder first, and the
        // batch depends on the answer.
        QTRY_VERIFY(f->panels.isPending());
        QCOMPARE(f->panels.title(), "Choose a folder to save your converted videos");
        QCOMPARE(f->panels.acceptLabel(), "Convert Here");
        QVERIFY(f->panels.choosesFolders());
        f->panels.reject();
        // There is no event to wait for when nothing should happen, so a batch started by mistake
        // gets 50 ms to show itself.
        QTest::qWait(50);
        QVERIFY(f->state->batch().engine().jobs().isEmpty());
        QVERIFY(!f->state->batch().engine().isRunning());
        // A cancelled panel must not leave a folder behind as that of the last run.
        QVERIFY(!f->state->batch().lastRunDestinationURL());
    }

    // The distribution's ffmpeg converts the queue into the folder the panel gives.
    void convertIntoTheChosenFolder()
    {
        // Both programs are needed, one to convert and one to check the results. Without them the
        // test is skipped, not failed.
        if (!QFileInfo(QStringLiteral("/usr/bin/ffmpeg")).isExecutable() ||
            !QFileInfo(QStringLiteral("/usr/bin/ffprobe")).isExecutable())
            QSKIP("the distribution's ffmpeg is not installed");
        // A link cannot be made in a folder that does not exist, so this comes first.
        QDir().mkpath(f->dir.filePath(QStringLiteral("bin")));
        QVERIFY(QFile::link(QStringLiteral("/usr/bin/ffmpeg"), f->ffmpegCandidate()));
        QVERIFY(QFile::link(QStringLiteral("/usr/bin/ffprobe"),
                            f->dir.filePath(QStringLiteral("bin/ffprobe"))));
        // start() is not used, as it would write its fake ffmpeg to the path where the link to the
        // real one now stands.
        f->start();
        f->locate();
        // Stops here if the linked program was not accepted; the rest would fail with less telling
        // messages.
        QVERIFY(f->state->ffmpeg().installation());
        load(1000);
        const QString in = f->dir.filePath(QStringLiteral("in"));
        QDir().mkpath(in);
        // Real samples are needed this time, because the real programs have to read them.
        const QStringList sources = {
            test::generateSample(f->ffmpegCandidate(), test::SampleMedia::landscapeStereo, in),
            test::generateSample(f->ffmpegCandidate(), test::SampleMedia::webmOpus, in)};
        QCoro::waitFor(f->state->addFiles(sources));
        QCoro::waitFor(f->state->queue().waitForProbing());
        QCOMPARE(f->state->queue().files().size(), 2);

        QVERIFY(chooseFromMenu(find("videoFormatMenu"), QStringLiteral("MKV (HEVC / H.265)")));
        QVERIFY(chooseFromMenu(pickerOf("resolutionRow"), QStringLiteral("720p HD")));
        QVERIFY(
            chooseFromMenu(pickerOf("audioHandlingRow"), QStringLiteral("Remove audio (Mute)")));
        QCOMPARE(find("footerButton")->property("text").toString(), "Convert 2 Videos");

        // Set up before the click, so the signal cannot come before anyone listens.
        QSignalSpy finished(&f->state->batch(), &BatchLauncher::batchFinished);
        click(find("footerButton"));
        QTRY_VERIFY(f->panels.isPending());
        const QString out = f->dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        f->panels.accept({QUrl::fromLocalFile(out)});
        // Real encoding takes its time, so up to two minutes are allowed; the wait ends as soon as
        // the signal arrives.
        QVERIFY(finished.wait(120'000));
        QCOMPARE(f->state->batch().engine().completedCount(), 2);
        QCOMPARE(f->state->batch().lastRunDestinationURL(), std::optional(out));
        // The outputs keep the base names of their sources and take the extension of the chosen
        // format, .mkv.
        for (const char *name : {"landscape-stereo.mkv", "vp9-opus.mkv"}) {
            const QJsonObject probed =
                test::probeMedia(QStringLiteral("/usr/bin/ffprobe"), QDir(out).filePath(name));
            const QJsonArray streams = probed.value(QStringLiteral("streams")).toArray();
            // One stream is left because the sound was removed, and it has to be the HEVC video.
            QCOMPARE(streams.size(), 1);
            QCOMPARE(streams.first().toObject().value(QStringLiteral("codec_name")).toString(),
                     "hevc");
        }
        // The cards were disabled for the run and come back with a later turn of the loop.
        QTRY_VERIFY(find("inspectorScrollArea")->isEnabled());
    }

    // While a batch runs only the footer answers; Cancel stops every process.
    void runningBatchCancels_data()
    {
        // Both schemes are run because the button and card colours sampled below differ between
        // them.
        QTest::addColumn<QString>("scheme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void runningBatchCancels()
    {
        QFETCH(QString, scheme);
        // The script below chooses by its first argument: a version line, the encoder list, or a
        // run. The spaces around "$*" let " -progress " match wherever the option stands. Each
        // hanging run writes its process number to this file, which later shows how many started
        // and whether they are gone.
        const QString pidLog = f->dir.filePath(QStringLiteral("pids"));
        // Conversions (the runs that report -progress) hang; thumbnail runs fail at once.
        test::writeFakeExecutable(
            f->ffmpegCandidate(),
            QStringLiteral("case \"$1\" in\n"
                           "  -version) echo 'ffmpeg version 6.1.1' ;;\n"
                           "  -hide_banner) cat <<'EOF'\n%1\nEOF\n;;\n"
                           "  *) case \" $* \" in *' -progress '*) %2 ;; *) exit 1 ;; esac ;;\n"
                           "esac\n")
                .arg(everyEncoder, test::hangingBody(pidLog)));
        // The steps of start() are repeated here without writing the usual fake, which would
        // replace the script above.
        f->start();
        f->controller->setAppearanceMode(lookOf(scheme == QLatin1String("dark")));
        f->locate();
        // With this destination no folder has to be asked for, so the click below starts the batch
        // at once.
        f->state->setDestinationMode(DestinationMode::sameAsSource);
        load(1000);
        addFiles({QStringLiteral("a.mov"), QStringLiteral("b.mp4")});
        QQuickItem *button = find("footerButton");
        QTRY_COMPARE(button->property("text").toString(), "Convert 2 Videos");
        QImage image = save("inspector-queued-" + scheme);
        QVERIFY2(nearColor(colorAt(image, buttonFill()), themed(ThemeColor::accent), 3),
                 describe(colorAt(image, buttonFill()), themed(ThemeColor::accent)));

        click(button);
        QTRY_VERIFY(f->state->batch().engine().isRunning());
        // Two numbers in the log mean that both conversions run side by side, since neither of
        // them ends by itself.
        QTRY_COMPARE(test::loggedPids(pidLog).size(), 2);
        QCOMPARE(button->property("text").toString(), "Cancel Conversion");
        QVERIFY(button->isEnabled());
        QQuickItem *scroller = find("inspectorScrollArea");
        // The footer lies outside the scroll area, so disabling the area leaves the button
        // working.
        QTRY_VERIFY(!scroller->isEnabled());
        QCOMPARE(scroller->opacity(), 0.72);
        // An item counts as disabled when one of its parents is, so the menu follows the scroll
        // area.
        QVERIFY(!find("videoFormatMenu")->isEnabled());
        // A click on a dimmed menu opens nothing.
        click(find("videoFormatMenu"));
        QVERIFY(!find("videoFormatMenu")
                     ->property("popup")
                     .value<QObject *>()
                     ->property("visible")
                     .toBool());

        // Taken before the pointer goes to the button, so the fill shows its resting colour.
        image = save("inspector-running-" + scheme);
        QVERIFY2(nearColor(colorAt(image, buttonFill()), themed(ThemeColor::danger), 3),
                 describe(colorAt(image, buttonFill()), themed(ThemeColor::danger)));
        // The label on red is white in both schemes.
        QCOMPARE(button->property("labelColor").value<QColor>(), QColor(Qt::white));
        // The pointer over the button gives feedback before any press.
        const auto fill = [button] {
            // The fill is read from the button's background item and not from a screenshot, so any
            // change of colour counts, however small.
            return button->property("background")
                .value<QQuickItem *>()
                ->property("color")
                .value<QColor>();
        };
        // The last click went to the menu, so the pointer is off the button when this colour is
        // taken.
        const QColor resting = fill();
        QTest::mouseMove(m_window.get(), centreOf(button));
        QTRY_VERIFY(button->property("hovered").toBool());
        QVERIFY(fill() != resting);
        // The dimmed area lets the sidebar through: 72 percent card and 28 percent sidebar. A
        // channel of 255 over 200 would give 183.6 + 56, about 240. Going through rgb() makes the
        // card colour opaque, so that 0.72 is the only transparency in the sum.
        const QColor dimmed = blended(QColor(themed(ThemeColor::cardBackground).rgb()), 0.72,
                                      themed(ThemeColor::sidebarBackground));
        const QPointF inCard = insideCard(find("formatCard"));
        QVERIFY2(nearColor(colorAt(image, inCard), dimmed, 3),
                 describe(colorAt(image, inCard), dimmed));

        // The same button that started the batch now cancels it.
        click(button);
        QTRY_VERIFY(!f->state->batch().engine().isRunning());
        // It is not enough that the engine reports the end: each process that was logged must
        // really be gone.
        for (qint64 pid : test::loggedPids(pidLog))
            QTRY_VERIFY(!test::processRuns(pid));
        QTRY_VERIFY(scroller->isEnabled());
        QCOMPARE(scroller->opacity(), 1.0);
        // Cancelling leaves the files in the queue, so the same two can be converted again.
        QCOMPARE(button->property("text").toString(), "Convert 2 Videos");
    }

    // A GPU encoder that a trial confirmed: the switch and badge name it, the top bar
    // says the GPU is ready, and switching off hides only the badge.
    void confirmedGpuEncoder()
    {
        // A folder and two empty files in the fixture's directory take the place of the device
        // nodes, so the test does not depend on the machine's graphics card.
        const QString nodes = f->dir.filePath(QStringLiteral("dri"));
        QDir().mkpath(nodes);
        // Opening for writing creates the file, and the temporary object closes it at the end of
        // the statement.
        QFile(nodes + QStringLiteral("/renderD128")).open(QIODevice::WriteOnly);
        const QString control = f->dir.filePath(QStringLiteral("nvidiactl"));
        QFile(control).open(QIODevice::WriteOnly);
        // Has to be set before start(), which locates ffmpeg and with it tries the GPU encoders.
        f->gpuTrials = GpuTrials{.renderNodeFolder = nodes, .nvidiaControlNode = control};
        // The fake answers any trial with success.
        start(QStringLiteral("light"),
              everyEncoder +
                  QStringLiteral("\n V....D h264_vaapi VAAPI\n V....D hevc_nvenc NVENC"));
        // Just the two added encoders count here; the software ones from the common list are not
        // GPU encoders.
        QCOMPARE(f->state->ffmpeg().installation()->capabilities.gpuEncoders.size(), 2);
        load(1000);
        QCOMPARE(find("statusLine")->property("text").toString(), "FFmpeg 6.1.1 • GPU Ready");

        QQuickItem *hardware = find("hardwareSwitch");
        QQuickItem *badge = find("hardwareBadge");
        QVERIFY(hardware->isVisible());
        // H.264 is the starting format, and its one GPU encoder in the list is h264_vaapi.
        // Changing to HEVC below leads to hevc_nvenc, so the texts have to follow the format.
        QCOMPARE(hardware->property("subtitle").toString(), "Use the graphics card (VA-API)");
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->property("text").toString(), "VA-API GPU");
        save(QStringLiteral("inspector-gpu-vaapi-light"));

        QVERIFY(chooseFromMenu(find("videoFormatMenu"), QStringLiteral("MKV (HEVC / H.265)")));
        QCOMPARE(hardware->property("subtitle").toString(), "Use the graphics card (NVENC)");
        QCOMPARE(badge->property("text").toString(), "NVENC GPU");

        click(hardware->findChild<QQuickItem *>(QStringLiteral("toggle")));
        QVERIFY(!f->state->userSettings().settings().useHardwareAcceleration);
        // The switch must stay, or the user could not turn the GPU on again.
        QVERIFY(hardware->isVisible());
        QVERIFY(!badge->isVisible());

        // No GPU encoder for VP9.
        QVERIFY(chooseFromMenu(find("videoFormatMenu"), QStringLiteral("WebM (VP9)")));
        QVERIFY(!hardware->isVisible());
    }

    // Each state photographed, its blocks checked against what it should show.
    void screenshots_data()
    {
        // Twelve setups in two schemes make 24 rows. The two lists name the items that must be
        // visible and those that must not be.
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        const QStringList setups = {
            "video-to-video", "video-to-audio", "audio-to-audio", "remux",    "gif",
            "prores",         "webm",           "flac",           "opus-44k", "ask-every-time",
            "same-folder",    "pinned-folder"};
        // For each setup, first the items shown and then the items hidden. A setup missing from
        // this map would get two empty lists and pass without checking any block, so a new setup
        // needs an entry here too.
        const QMap<QString, QPair<QStringList, QStringList>> blocks = {
            {"video-to-video",
             {{"videoQualityRow", "videoQualityDescription", "resolutionRow", "frameRateRow",
               "tracksRow", "audioHandlingRow", "videoLoudnessRow", "videoMetadataSwitch"},
              {"videoNote", "profileRow", "hardwareSwitch", "audioOptionsCard", "audioFormatMenu",
               "sizeBadge"}}},
            {"video-to-audio",
             {{"audioFormatMenu", "sizeBadge", "audioQualityRow", "audioQualityDescription",
               "sampleRateRow", "channelsRow", "audioLoudnessRow", "audioMetadataSwitch"},
              {"videoOptionsCard", "videoFormatMenu", "compressionRow", "audioNote",
               "resampleNote"}}},
            {"audio-to-audio",
             {{"audioFormatMenu", "audioQualityRow", "sampleRateRow", "channelsRow",
               "audioLoudnessRow"},
              {"videoOptionsCard", "compressionRow", "audioNote", "resampleNote"}}},
            {"remux",
             {{"videoNote", "tracksRow", "audioHandlingRow", "videoLoudnessRow",
               "videoMetadataSwitch"},
              {"videoQualityRow", "profileRow", "resolutionRow", "frameRateRow",
               "hardwareSwitch"}}},
            {"gif",
             {{"videoNote", "resolutionRow", "frameRateRow", "videoMetadataSwitch"},
              {"videoQualityRow", "profileRow", "tracksRow", "audioHandlingRow", "videoLoudnessRow",
               "hardwareSwitch"}}},
            {"prores",
             {{"profileRow", "resolutionRow", "frameRateRow", "tracksRow", "audioHandlingRow",
               "videoLoudnessRow"},
              {"videoNote", "videoQualityRow", "videoQualityDescription", "hardwareSwitch"}}},
            {"webm",
             {{"videoQualityRow", "resolutionRow", "tracksRow", "audioHandlingRow",
               "videoLoudnessRow"},
              {"videoNote", "profileRow", "hardwareSwitch"}}},
            {"flac",
             {{"compressionRow", "audioNote", "sampleRateRow", "channelsRow", "audioLoudnessRow"},
              {"audioQualityRow", "audioQualityDescription", "resampleNote"}}},
            {"opus-44k",
             {{"audioQualityRow", "resampleNote", "audioLoudnessRow", "audioMetadataSwitch"},
              {"compressionRow", "audioNote"}}},
            {"ask-every-time", {{"destinationNote"}, {"folderRow"}}},
            {"same-folder", {{"destinationNote"}, {"folderRow"}}},
            {"pinned-folder", {{"folderRow"}, {"destinationNote"}}},
        };
        // The tags read like "gif dark", and the screenshot of that row is saved as
        // "inspector-gif-dark".
        for (const char *scheme : {"light", "dark"}) {
            for (const QString &setup : setups)
                QTest::addRow("%s %s", qPrintable(setup), scheme)
                    << QString::fromLatin1(scheme) << setup << blocks[setup].first
                    << blocks[setup].second;
        }
    }
    void screenshots()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, setup);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        start(scheme);
        // A copy is changed and handed back in one call. Setups without a branch, such as
        // "video-to-video" and "ask-every-time", run with the settings as they are.
        ConversionSettings settings = f->state->userSettings().settings();
        if (setup == QLatin1String("video-to-audio"))
            settings.mode = ConversionMode::videoToAudio;
        else if (setup == QLatin1String("audio-to-audio") || setup == QLatin1String("flac") ||
                 setup == QLatin1String("opus-44k"))
            settings.mode = ConversionMode::audioToAudio;
        // A separate chain from the one for the mode, because "flac" and "opus-44k" need both an
        // audio mode and a codec.
        if (setup == QLatin1String("remux"))
            settings.videoFormat = VideoFormat::remuxMP4;
        else if (setup == QLatin1String("gif"))
            settings.videoFormat = VideoFormat::gif;
        else if (setup == QLatin1String("prores"))
            settings.videoFormat = VideoFormat::movProRes;
        else if (setup == QLatin1String("webm"))
            settings.videoFormat = VideoFormat::webmVP9;
        else if (setup == QLatin1String("flac"))
            settings.audioCodec = AudioCodec::flac;
        else if (setup == QLatin1String("opus-44k")) {
            settings.audioCodec = AudioCodec::opus;
            settings.audioSampleRate = AudioSampleRate::hz44100;
        }
        // Set before the window is made, so that it opens in the wanted state and needs no
        // waiting.
        f->state->setSettings(settings);
        if (setup == QLatin1String("same-folder"))
            f->state->setDestinationMode(DestinationMode::sameAsSource);
        if (setup == QLatin1String("pinned-folder")) {
            // The last part of this path is what the folder row has to show further down.
            const QString pinned = f->dir.filePath(QStringLiteral("Converted Videos"));
            QDir().mkpath(pinned);
            f->state->setCustomDestinationURL(pinned);
            f->state->setDestinationMode(DestinationMode::customFolder);
        }
        load(1000);
        // isVisible() takes the parents into account: a row in a hidden card counts as hidden. It
        // says nothing about scrolling, so a row out of view still counts as visible.
        for (const QString &name : std::as_const(shown))
            QVERIFY2(find(qPrintable(name))->isVisible(), qPrintable(name));
        for (const QString &name : std::as_const(hidden))
            QVERIFY2(!find(qPrintable(name))->isVisible(), qPrintable(name));
        verifyAccessibleNames();

        // One picture serves all the colour checks below, so they describe a single moment.
        const QImage image = save("inspector-" + setup + "-" + scheme);
        const QPointF gap = sidebarGap();
        // Colours are compared with a small tolerance, and a failure message names the colour
        // found and the one expected.
        QVERIFY2(nearColor(colorAt(image, gap), themed(ThemeColor::sidebarBackground), 3),
                 describe(colorAt(image, gap), themed(ThemeColor::sidebarBackground)));
        for (const char *card : {"formatCard", "destinationCard"}) {
            const QPointF inCard = insideCard(find(card));
            QVERIFY2(nearColor(colorAt(image, inCard), themed(ThemeColor::cardBackground), 3),
                     describe(colorAt(image, inCard), themed(ThemeColor::cardBackground)));
        }
        if (setup == QLatin1String("pinned-folder")) {
            QCOMPARE(find("folderName")->property("text").toString(), "Converted Videos");
            QQuickItem *row = find("folderRow");
            // A point 3 pixels in from the top right corner, which keeps clear of the folder's
            // name and the button.
            const QPointF inRow = row->mapToScene(QPointF(row->width() - 3, 3));
            QVERIFY2(nearColor(colorAt(image, inRow), themed(ThemeColor::elevatedSurface), 3),
                     describe(colorAt(image, inRow), themed(ThemeColor::elevatedSurface)));
        }
    }
};

// Enters the class with the test program. The moc include that follows is needed because a class
// with Q_OBJECT is declared in a source file and not in a header.
PELKO_REGISTER_TEST(InspectorTest)
#include "tst_inspector.moc"
