#include "AppTheme.h"
#include "ShellFixture.h"
#include "UiTest.h"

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
    if (QAccessibleInterface *accessible =
            QAccessible::queryAccessibleInterface(const_cast<QQuickItem *>(item))) {
        const QString name = accessible->text(QAccessible::Name);
        if (!name.isEmpty())
            return name;
    }
    return item->property("text").toString();
}

// The working window with one video queued, in reading order: the top bar from left to
// right, the queue's header and row, the sidebar from top to bottom, the start button.
const QStringList readingOrder = {"Video → Video",
                                  "Video → Audio",
                                  "Audio → Audio",
                                  "Donate",
                                  "Theme: Auto",
                                  "Theme: Light",
                                  "Theme: Dark",
                                  "Performance & FFmpeg settings",
                                  "Add",
                                  "Clear",
                                  "Remove from queue",
                                  "Video Format",
                                  "Quality",
                                  "Resolution",
                                  "Frame rate",
                                  "Audio track",
                                  "Keep file metadata",
                                  "Save Location",
                                  "Convert 1 Video"};

} // namespace

// The window by keyboard alone: Tab walks every control in reading order and each shows
// the ring; Space and Enter press the control; Escape only closes what is open.
class KeyboardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellFixture> f;

    QQuickWindow *loadWorking(bool dark)
    {
        f->app.controller->setAppearanceMode(dark ? 2 : 1);
        QQuickWindow *window = f->load();
        f->add({f->writeMedia("a.mp4")});
        return window;
    }

    // Tabs until the control named `name` has the focus.
    static QQuickItem *tabTo(QQuickWindow *window, const QString &name)
    {
        for (int i = 0; i < 2 * readingOrder.size(); ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *focus = window->activeFocusItem();
            if (focus && nameOf(focus) == name)
                return focus;
        }
        return nullptr;
    }

    // The visible ring of the control.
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
        if (!control->property("visualFocus").toBool())
            return false;
        QQuickItem *ring = ringOf(control);
        return ring &&
               ring->property("border").value<QObject *>()->property("color").value<QColor>() ==
                   AppTheme::color(ThemeColor::focusRing, dark);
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

private Q_SLOTS:
    void init() { f = std::make_unique<ShellFixture>(); }
    void cleanup()
    {
        f->hold(false);
        f.reset();
    }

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
                QCOMPARE(focus, controls.at(i - readingOrder.size()));
            }
        }
        QCOMPARE(forward, readingOrder);
        // Shift+Tab walks back.
        for (qsizetype i = controls.size() - 2; i >= 0; --i) {
            QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(window->activeFocusItem(), controls.at(i));
        }
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const QString &name :
             {QStringLiteral("Video → Audio"), QStringLiteral("Theme: Light"),
              QStringLiteral("Add"), QStringLiteral("Quality"),
              QStringLiteral("Keep file metadata"), QStringLiteral("Convert 1 Video")}) {
            QVERIFY2(tabTo(window, name), qPrintable(name));
            saveScreenshot(
                window,
                QStringLiteral("focus-%1-%2")
                    .arg(QString(name).remove(u':').split(u' ').constFirst().toLower(), scheme));
        }
        // A click gives no ring.
        QQuickItem *add = tabTo(window, QStringLiteral("Add"));
        QVERIFY(add);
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
        QCOMPARE(f->app.controller->appearanceMode(), 2);

        QVERIFY(tabTo(window, QStringLiteral("Audio → Audio")));
        QTest::keyClick(window, key);
        QCOMPARE(f->app.controller->mode(), 2);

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
        QTRY_VERIFY(f->state().engine().isRunning());
        for (const QString &name : {QStringLiteral("Donate"), QStringLiteral("Theme: Light"),
                                    QStringLiteral("Performance & FFmpeg settings")}) {
            QVERIFY2(tabTo(window, name), qPrintable(name));
            QTest::keyClick(window, Qt::Key_Escape);
            QVERIFY(f->state().engine().isRunning());
        }
        QTest::keyClick(window, Qt::Key_Return);
        QObject *popover = window->findChild<QObject *>(QStringLiteral("performancePopover"));
        QTRY_VERIFY(popover->property("opened").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!popover->property("visible").toBool());
        QVERIFY(f->state().engine().isRunning());
        saveScreenshot(window, QStringLiteral("escape-running-%1")
                                   .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        // The batch ends before the window goes.
        f->hold(false);
        QTRY_VERIFY(!f->state().engine().isRunning());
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

PELKO_REGISTER_UI_TEST(KeyboardTest)
#include "tst_keyboard.moc"
