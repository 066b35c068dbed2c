#include "AppTheme.h"
#include "ShellFixture.h"
#include "TestRegistry.h"

#include <QAccessible>
#include <QQuickItem>

#include <algorithm>
#include <cmath>

using namespace pelko;
using namespace pelko::uitest;

namespace {

// What a screen reader calls the item, else its text.
QString nameOf(const QQuickItem *item)
{
    // The query takes a non-const QObject, hence the cast.
    if (QAccessibleInterface *accessible =
            QAccessible::queryAccessibleInterface(const_cast<QQuickItem *>(item))) {
        const QString name = accessible->text(QAccessible::Name);
        if (!name.isEmpty())
            return name;
    }
    // An item without a `text` property yields an empty string, which equals no entry of
    // readingOrder.
    return item->property("text").toString();
}

// The working window with one video queued, in reading order: the top bar from left to
// right, the queue's header and row, the sidebar from top to bottom, the start button.
const QStringList readingOrder = {
    "Video → Video", "Video → Audio",  "Audio → Audio", "Donate",
    "Theme: Auto",   "Theme: Light",   "Theme: Dark",   "Performance & FFmpeg settings",
    "Add",           "Clear",          "a.mp4",         "Remove from queue",
    "Video Format",  "Quality",        "Resolution",    "Frame rate",
    "Tracks",        "Audio track",    "Loudness",      "Keep file metadata",
    "Save Location", "Convert 1 Video"};

} // namespace

// The window by keyboard alone: Tab walks every control in reading order and each shows
// the ring; Space and Enter press the control; Escape only closes what is open. The queue
// is one stop, its current row, which the arrow, page, Home and End keys move; a focused
// control scrolls into sight.
class KeyboardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellFixture> f;

    QQuickWindow *loadWorking(bool dark)
    {
        f->app.controller->setAppearanceMode(lookOf(dark));
        QQuickWindow *window = f->load();
        f->add({f->writeMedia("a.mp4")});
        return window;
    }

    // Tabs until the control named `name` has the focus.
    static QQuickItem *tabTo(QQuickWindow *window, const QString &name)
    {
        // Tab is pressed before the first look, so a target that already has the focus is found
        // only after a full round. With 19 entries the limit is 38 presses, which covers that
        // round and leaves one to spare.
        for (int i = 0; i < 2 * readingOrder.size(); ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *focus = window->activeFocusItem();
            if (focus && nameOf(focus) == name)
                return focus;
        }
        // Null means that two rounds never met the name; callers check for it with QVERIFY.
        return nullptr;
    }

    // The window at its smallest, with `count` videos queued, "clip-000.mp4" on.
    QQuickWindow *loadQueue(bool dark, int count)
    {
        f->app.controller->setAppearanceMode(lookOf(dark));
        QQuickWindow *window = f->load();
        window->resize(880, 580);
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << f->writeMedia(QStringLiteral("clip-%1.mp4").arg(i, 3, 10, QLatin1Char('0')));
        f->add(files);
        QQuickItem *rows = window->findChild<QQuickItem *>(QStringLiteral("queueRows"));
        if (!QTest::qWaitFor(
                [&] { return window->height() == 580 && rows->property("count") == count; }))
            qFatal("the queue did not fill");
        return window;
    }

    // The visible ring of the control, or of the row: its own, not one of its buttons'.
    static QQuickItem *ringOf(QQuickItem *control)
    {
        for (QQuickItem *item : visualTree(control)) {
            if (item->objectName() == QLatin1String("focusRing") && item->isVisible())
                return item;
        }
        return nullptr;
    }

    static bool showsRing(QQuickItem *control, bool dark)
    {
        // A control's focus from the keyboard; an item that is no control has only focus.
        const QVariant visualFocus = control->property("visualFocus");
        if (!(visualFocus.isValid() ? visualFocus.toBool() : control->hasActiveFocus()))
            return false;
        QQuickItem *ring = ringOf(control);
        return ring &&
               ring->property("border").value<QObject *>()->property("color").value<QColor>() ==
                   AppTheme::color(ThemeColor::focusRing, dark);
    }

    // Empty when the control's ring lies wholly in the window and in the view of every
    // scrolling area around it; else where it lies.
    static QString outOfSight(QQuickItem *control)
    {
        QQuickItem *ring = ringOf(control);
        if (!ring)
            return QStringLiteral("no ring");
        const QRectF rect = ring->mapRectToScene(ring->boundingRect());
        const auto describe = [&rect](const QRectF &view) {
            return QStringLiteral("ring at %1,%2 %3x%4 outside %5,%6 %7x%8")
                .arg(rect.x())
                .arg(rect.y())
                .arg(rect.width())
                .arg(rect.height())
                .arg(view.x())
                .arg(view.y())
                .arg(view.width())
                .arg(view.height());
        };
        const QRectF window(QPointF(0, 0), control->window()->size());
        if (!window.contains(rect))
            return describe(window);
        for (QQuickItem *area = control->parentItem(); area; area = area->parentItem()) {
            const QRectF view = area->mapRectToScene(area->boundingRect());
            if (area->inherits("QQuickFlickable") && !view.contains(rect))
                return describe(view);
        }
        return {};
    }

    static QColor pixel(const QImage &image, qreal x, qreal y)
    {
        return image.pixelColor(int(std::floor(x * image.devicePixelRatio())),
                                int(std::floor(y * image.devicePixelRatio())));
    }

    // The lowest contrast of the ring's band, midway along each side, against the pixels
    // just outside it and just inside it, where it meets the control or the band that
    // parts it from the control.
    static double ringContrast(const QImage &image, QQuickItem *ring)
    {
        const QRectF r = ring->mapRectToScene(ring->boundingRect());
        const QPointF c = r.center();
        // Outside, on the ring, inside: from each side inwards, 2 pixels a band.
        const QList<std::array<QPointF, 3>> sides = {
            {QPointF(r.left() - 1, c.y()), QPointF(r.left() + 1, c.y()),
             QPointF(r.left() + 3, c.y())},
            {QPointF(r.right() + 1, c.y()), QPointF(r.right() - 1, c.y()),
             QPointF(r.right() - 3, c.y())},
            {QPointF(c.x(), r.top() - 1), QPointF(c.x(), r.top() + 1), QPointF(c.x(), r.top() + 3)},
            {QPointF(c.x(), r.bottom() + 1), QPointF(c.x(), r.bottom() - 1),
             QPointF(c.x(), r.bottom() - 3)},
        };
        double lowest = 21;
        for (const auto &[outside, band, inside] : sides) {
            const QColor ringColor = pixel(image, band.x(), band.y());
            lowest =
                std::min({lowest, contrastRatio(ringColor, pixel(image, outside.x(), outside.y())),
                          contrastRatio(ringColor, pixel(image, inside.x(), inside.y()))});
        }
        return lowest;
    }

    [[nodiscard]] QQuickItem *queueRows() const
    {
        return f->window->findChild<QQuickItem *>(QStringLiteral("queueRows"));
    }

    static void press(QQuickWindow *window, const QList<Qt::Key> &keys)
    {
        for (Qt::Key key : keys)
            QTest::keyClick(window, key);
    }

private Q_SLOTS:
    void init() { f = std::make_unique<ShellFixture>(); }
    // Qt Test calls this even after a failed check has left the test early, so a batch held by the
    // test is released here before the fixture is destroyed.
    void cleanup()
    {
        f->hold(false);
        f.reset();
    }

    // Qt Test pairs this with the function of the same name less `_data` and runs that function
    // once per row, with init() and cleanup() around each run.
    void tabWalksInReadingOrder_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void tabWalksInReadingOrder()
    {
        QFETCH(bool, dark);
        QQuickWindow *window = loadWorking(dark);
        QStringList forward;
        QList<QQuickItem *> controls;
        // Twice round: the walk wraps from the last control to the first.
        for (int i = 0; i < 2 * readingOrder.size(); ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *focus = window->activeFocusItem();
            QVERIFY(focus);
            if (i < readingOrder.size()) {
                forward << nameOf(focus);
                controls << focus;
                QVERIFY2(showsRing(focus, dark), qPrintable(nameOf(focus)));
            } else {
                // The second lap compares the items themselves: press i = 19 must return to
                // controls.at(0), and i = 37 to controls.at(18). A window with a twentieth stop
                // fails at i = 19, because that press lands on the extra control.
                QCOMPARE(focus, controls.at(i - readingOrder.size()));
            }
        }
        QCOMPARE(forward, readingOrder);
        // Shift+Tab walks back.
        for (qsizetype i = controls.size() - 2; i >= 0; --i) {
            // Qt reports Shift+Tab as Key_Backtab with Shift held, not as Key_Tab.
            QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(window->activeFocusItem(), controls.at(i));
        }
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const QString &name :
             {QStringLiteral("Video → Audio"), QStringLiteral("Theme: Light"),
              QStringLiteral("Add"), QStringLiteral("Quality"),
              QStringLiteral("Keep file metadata"), QStringLiteral("Convert 1 Video")}) {
            QVERIFY2(tabTo(window, name), qPrintable(name));
            // The picture is named after the first word: "Theme: Light" gives "focus-theme-light"
            // in the light run. Two names with the same first word would therefore share one
            // picture name. The copy is needed because remove() changes the string in place.
            saveScreenshot(
                window,
                QStringLiteral("focus-%1-%2")
                    .arg(QString(name).remove(u':').split(u' ').constFirst().toLower(), scheme));
        }
        // A click gives no ring.
        QQuickItem *add = tabTo(window, QStringLiteral("Add"));
        QVERIFY(add);
        // The focus moves on from Add first, so that the click, and not the earlier Tab, is what
        // brings it back.
        QTest::keyClick(window, Qt::Key_Tab);
        QTest::mouseClick(window, Qt::LeftButton, {},
                          add->mapToScene({add->width() / 2, add->height() / 2}).toPoint());
        QVERIFY(!add->property("visualFocus").toBool());
    }

    void spaceAndEnterPress_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("Space") << Qt::Key_Space;
        QTest::newRow("Return") << Qt::Key_Return;
        QTest::newRow("Enter") << Qt::Key_Enter;
    }
    void spaceAndEnterPress()
    {
        QFETCH(Qt::Key, key);
        QQuickWindow *window = loadWorking(false);
        QQuickItem *toggle = tabTo(window, QStringLiteral("Keep file metadata"));
        QVERIFY(toggle);
        const bool before = toggle->property("checked").toBool();
        QTest::keyClick(window, key);
        QCOMPARE(toggle->property("checked").toBool(), !before);

        QVERIFY(tabTo(window, QStringLiteral("Theme: Dark")));
        QTest::keyClick(window, key);
        QCOMPARE(f->app.controller->appearanceMode(), qml::AppearanceMode::Case::Dark);

        QVERIFY(tabTo(window, QStringLiteral("Audio → Audio")));
        QTest::keyClick(window, key);
        QCOMPARE(f->app.controller->mode(), qml::ConversionMode::Case::AudioToAudio);

        // The gear opens the popover, whose buttons answer the same keys.
        QVERIFY(tabTo(window, QStringLiteral("Performance & FFmpeg settings")));
        QTest::keyClick(window, key);
        QObject *popover = window->findChild<QObject *>(QStringLiteral("performancePopover"));
        QTRY_VERIFY(popover->property("opened").toBool());
    }

    // Escape closes the open popover or menu and nothing else: a running batch goes on.
    void escapeOnlyCloses_data() { tabWalksInReadingOrder_data(); }
    void escapeOnlyCloses()
    {
        QFETCH(bool, dark);
        QQuickWindow *window = loadWorking(dark);
        f->startHeldBatch();
        QTRY_VERIFY(f->state().batch().engine().isRunning());
        for (const QString &name : {QStringLiteral("Donate"), QStringLiteral("Theme: Light"),
                                    QStringLiteral("Performance & FFmpeg settings")}) {
            QVERIFY2(tabTo(window, name), qPrintable(name));
            QTest::keyClick(window, Qt::Key_Escape);
            QVERIFY(f->state().batch().engine().isRunning());
        }
        QTest::keyClick(window, Qt::Key_Return);
        QObject *popover = window->findChild<QObject *>(QStringLiteral("performancePopover"));
        QTRY_VERIFY(popover->property("opened").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!popover->property("visible").toBool());
        QVERIFY(f->state().batch().engine().isRunning());
        saveScreenshot(window, QStringLiteral("escape-running-%1")
                                   .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        // The batch ends before the window goes.
        f->hold(false);
        QTRY_VERIFY(!f->state().batch().engine().isRunning());
    }

    // One Tab cycle at the smallest size: every control it reaches shows, with its ring, in
    // its scrolling area; the queue scrolled away comes back to its current row, and the
    // rows away from the view are reached with the keys.
    void focusStaysInSight_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("dark");
        QTest::newRow("12 files, light") << 12 << false;
        QTest::newRow("12 files, dark") << 12 << true;
        QTest::newRow("500 files") << 500 << false;
    }
    void focusStaysInSight()
    {
        QFETCH(int, count);
        QFETCH(bool, dark);
        QQuickWindow *window = loadQueue(dark, count);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QVERIFY(QMetaObject::invokeMethod(queueRows(), "positionViewAtEnd"));
        QStringList walked;
        QQuickItem *first = nullptr;
        for (int i = 0; i < 100; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *focus = window->activeFocusItem();
            QVERIFY(focus);
            if (focus == first)
                break;
            first = first ? first : focus;
            const QString name = nameOf(focus);
            walked << name;
            QVERIFY2(showsRing(focus, dark), qPrintable(name));
            QString where;
            QTRY_VERIFY2((where = outOfSight(focus)).isEmpty(),
                         qPrintable(name + QStringLiteral(": ") + where));
            if (name == QLatin1String("clip-000.mp4")) {
                // The last row, and on to its button.
                QTest::keyClick(window, Qt::Key_End);
                focus = window->activeFocusItem();
                QCOMPARE(nameOf(focus),
                         QStringLiteral("clip-%1.mp4").arg(count - 1, 3, 10, QLatin1Char('0')));
                QTRY_VERIFY2((where = outOfSight(focus)).isEmpty(), qPrintable(where));
                saveScreenshot(window, QStringLiteral("focus-queue-end-") + scheme);
            }
            if (name == QLatin1String("Save Location"))
                saveScreenshot(window, QStringLiteral("focus-sidebar-save-location-") + scheme);
        }
        QCOMPARE(window->activeFocusItem(), first);
        // The whole queue is one stop, then the current row's button.
        QCOMPARE(walked.count(QStringLiteral("Remove from queue")), 1);
        QVERIFY2(walked.contains(QStringLiteral("Save Location")), qPrintable(walked.join(u'|')));
    }

    // Keys on the queue's current row of 500, and the row they make current: in view,
    // focused and selected for assistive tools.
    void queueKeysMoveTheCurrentRow_data()
    {
        QTest::addColumn<QList<Qt::Key>>("keys");
        QTest::addColumn<bool>("fromLast");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("offset");
        using K = QList<Qt::Key>;
        QTest::newRow("Down") << K{Qt::Key_Down} << false << 0 << 1;
        QTest::newRow("Down, Down, Up")
            << K{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up} << false << 0 << 1;
        QTest::newRow("Up on the first") << K{Qt::Key_Up} << false << 0 << 0;
        QTest::newRow("End") << K{Qt::Key_End} << true << 0 << 0;
        QTest::newRow("End, Home") << K{Qt::Key_End, Qt::Key_Home} << false << 0 << 0;
        QTest::newRow("Down on the last") << K{Qt::Key_End, Qt::Key_Down} << true << 0 << 0;
        QTest::newRow("PageDown") << K{Qt::Key_PageDown} << false << 1 << 0;
        QTest::newRow("PageDown twice") << K{Qt::Key_PageDown, Qt::Key_PageDown} << false << 2 << 0;
        QTest::newRow("PageDown, PageUp") << K{Qt::Key_PageDown, Qt::Key_PageUp} << false << 0 << 0;
        QTest::newRow("End, PageUp") << K{Qt::Key_End, Qt::Key_PageUp} << true << -1 << 0;
        QTest::newRow("PageUp on the first") << K{Qt::Key_PageUp} << false << 0 << 0;
        QTest::newRow("PageDown on the last") << K{Qt::Key_End, Qt::Key_PageDown} << true << 0 << 0;
        QTest::newRow("Down, End, Up")
            << K{Qt::Key_Down, Qt::Key_End, Qt::Key_Up} << true << 0 << -1;
    }
    void queueKeysMoveTheCurrentRow()
    {
        QFETCH(QList<Qt::Key>, keys);
        QFETCH(bool, fromLast);
        QFETCH(int, pages);
        QFETCH(int, offset);
        constexpr int count = 500;
        QQuickWindow *window = loadQueue(false, count);
        QVERIFY(tabTo(window, QStringLiteral("clip-000.mp4")));
        // A page: the rows wholly in the view at its top.
        QQuickItem *rows = queueRows();
        int page = 0;
        for (int i = 0; i < count; ++i) {
            QQuickItem *row = nullptr;
            QMetaObject::invokeMethod(rows, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row),
                                      Q_ARG(int, i));
            if (!row || row->mapToItem(rows, QPointF(0, row->height())).y() > rows->height())
                break;
            ++page;
        }
        QVERIFY(page > 1);
        press(window, keys);
        const int expected = (fromLast ? count - 1 : 0) + pages * page + offset;
        QCOMPARE(rows->property("currentIndex").toInt(), expected);
        QQuickItem *focus = window->activeFocusItem();
        QCOMPARE(nameOf(focus),
                 QStringLiteral("clip-%1.mp4").arg(expected, 3, 10, QLatin1Char('0')));
        QVERIFY(showsRing(focus, false));
        QString where;
        QTRY_VERIFY2((where = outOfSight(focus)).isEmpty(), qPrintable(where));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focus);
        QCOMPARE(accessible->role(), QAccessible::ListItem);
        QVERIFY(accessible->state().focused);
        QVERIFY(accessible->state().selected);
        QCOMPARE(QAccessible::queryAccessibleInterface(rows)->role(), QAccessible::List);
    }

    // The current row's own button follows it in the Tab chain; pressed, it removes that
    // row, and the focus stays in the queue on the row that took its place.
    void rowButtonFollowsItsRow()
    {
        QQuickWindow *window = loadQueue(false, 12);
        QVERIFY(tabTo(window, QStringLiteral("clip-000.mp4")));
        press(window, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down});
        QCOMPARE(nameOf(window->activeFocusItem()), QStringLiteral("clip-003.mp4"));
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem *remove = window->activeFocusItem();
        QCOMPARE(nameOf(remove), QStringLiteral("Remove from queue"));
        QVERIFY(showsRing(remove, false));
        QCOMPARE(remove->opacity(), 1.0);
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(f->state().queue().files().size(), 11);
        QVERIFY(!f->queuedPaths().contains(f->path(QStringLiteral("clip-003.mp4"))));
        QTRY_COMPARE(nameOf(window->activeFocusItem()), QStringLiteral("clip-004.mp4"));
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(nameOf(window->activeFocusItem()), QStringLiteral("Remove from queue"));
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(nameOf(window->activeFocusItem()), QStringLiteral("Video Format"));
        QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(nameOf(window->activeFocusItem()), QStringLiteral("clip-004.mp4"));
        QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(nameOf(window->activeFocusItem()), QStringLiteral("Clear"));
    }

    // The ring stands out, at least 3:1, from what lies around it and from the control it
    // surrounds: the chosen pill and mode and the start button are filled with the accent.
    void ringStandsOut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dark");
        for (const bool dark : {false, true}) {
            const char *scheme = dark ? "dark" : "light";
            QTest::addRow("chosen theme, %s", scheme)
                << (dark ? "Theme: Dark" : "Theme: Light") << dark;
            QTest::addRow("chosen mode, %s", scheme) << "Video → Video" << dark;
            QTest::addRow("other mode, %s", scheme) << "Video → Audio" << dark;
            QTest::addRow("picker, %s", scheme) << "Video Format" << dark;
            QTest::addRow("queue row, %s", scheme) << "a.mp4" << dark;
            QTest::addRow("start, %s", scheme) << "Convert 1 Video" << dark;
        }
    }
    void ringStandsOut()
    {
        QFETCH(QString, name);
        QFETCH(bool, dark);
        QQuickWindow *window = loadWorking(dark);
        QQuickItem *control = tabTo(window, name);
        QVERIFY(control);
        QVERIFY(showsRing(control, dark));
        const QImage image =
            saveScreenshot(window, QStringLiteral("ring-%1")
                                       .arg(QString::fromLatin1(QTest::currentDataTag()))
                                       .remove(u',')
                                       .replace(u' ', u'-'));
        const double contrast = ringContrast(image, ringOf(control));
        QVERIFY2(contrast >= 3, qPrintable(QString::number(contrast)));
    }

    // A picker opened with the pointer and closed again keeps the focus and takes the
    // arrow keys: it shows its ring as well.
    void pickerShowsItsRingAfterAClick_data() { tabWalksInReadingOrder_data(); }
    void pickerShowsItsRingAfterAClick()
    {
        QFETCH(bool, dark);
        QQuickWindow *window = loadWorking(dark);
        auto *picker = window->findChild<QQuickItem *>(QStringLiteral("videoFormatMenu"));
        QVERIFY(picker);
        QTest::mouseClick(
            window, Qt::LeftButton, {},
            picker->mapToScene({picker->width() / 2, picker->height() / 2}).toPoint());
        auto *popup = picker->property("popup").value<QObject *>();
        QTRY_VERIFY(popup->property("opened").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!popup->property("visible").toBool());
        QVERIFY(picker->hasActiveFocus());
        QQuickItem *ring = ringOf(picker);
        QVERIFY(ring);
        const QImage image = saveScreenshot(window, QStringLiteral("ring-picker-clicked-") +
                                                        (dark ? "dark" : "light"));
        QVERIFY(ringContrast(image, ring) >= 3);
        const QString before = picker->property("displayText").toString();
        QTest::keyClick(window, Qt::Key_Down);
        QTRY_VERIFY(picker->property("displayText").toString() != before);
    }
};

PELKO_REGISTER_TEST(KeyboardTest)
#include "tst_keyboard.moc"
