/*
 * Runs the application's main window on a UiFixture and checks its measures, colours, screens,
 * keyboard use and accessible names. A test prepares the fixture first: writeFFmpeg() places a
 * binary, startIn() starts the application in a scheme, and locate() runs the search; load() then
 * creates the window on the fixture's controller. Whether the binary is written and the search run
 * before load() decides which screen the window opens on. Checks read items by object name,
 * elements by accessible name and pixels from grabbed pictures, mostly once in the light and once
 * in the dark scheme. The fixture, the engine and the window are made anew for every row and taken
 * down in the opposite order.
 */
#include "AppTheme.h"
#include "TestRegistry.h"
#include "UiFixture.h"
#include "WindowChecks.h"
#include "WindowTexts.h"

#include <QAccessible>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace pelko;
using namespace pelko::uitest;

namespace {

// Returns the first element in the tree that carries the name and is not invisible, or null. Tests
// rely on the null to show that a control is gone, so hidden elements must not count as found.
QAccessibleInterface *accessibleNamed(QQuickWindow *window, const QString &name)
{
    for (QAccessibleInterface *item :
         accessibleTree(QAccessible::queryAccessibleInterface(window))) {
        if (item->text(QAccessible::Name) == name && !item->state().invisible)
            return item;
    }
    return nullptr;
}

// A window manager holds a window within the limits it asks for, so a window titled so
// that takes a size beyond its limits at any moment is cut off on a desktop.
class SizeLimitWatch : public QObject {
public:
    // Filters at the application, so it also sees windows that are created later. It therefore has
    // to be constructed before the window it watches, and after the application object.
    explicit SizeLimitWatch(QString title)
        : m_title(std::move(title))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    // Gets one line for each resize that broke the limits, with the size and both limits, so a
    // failing test can print them. Empty means that none did.
    QStringList beyondLimits;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The cast gives null for objects that are not windows. The title is read when the event
        // arrives, so a window resized before its title is set goes unnoticed.
        auto *window = qobject_cast<QWindow *>(watched);
        if (event->type() == QEvent::Resize && window && window->title() == m_title) {
            const QSize size = window->size();
            // Raising the size to the minimum and cutting it to the maximum leaves it unchanged
            // only if it was within both. With a minimum of 460x320, a size of 460x300 becomes
            // 460x320, differs and is recorded.
            if (size != size.expandedTo(window->minimumSize()).boundedTo(window->maximumSize()))
                beyondLimits.append(QStringLiteral("%1x%2 beyond %3x%4 to %5x%6")
                                        .arg(size.width())
                                        .arg(size.height())
                                        .arg(window->minimumWidth())
                                        .arg(window->minimumHeight())
                                        .arg(window->maximumWidth())
                                        .arg(window->maximumHeight()));
        }
        // Watching must not change anything, so the event always goes on to its receiver.
        return false;
    }

private:
    QString m_title;
};

} // namespace

// The window as the user sees it, rendered off screen. Each picture is also written to
// the build's screenshots folder for people to look at.
class WindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> f;
    // Declared after the fixture and before the window, so that even without cleanup() the window
    // is destroyed first and the fixture, which holds the controller, last.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;

    // Asks the application's own appearance, so the expected colours follow the scheme the fixture
    // is in. A test that checks the switch of schemes itself has to name the scheme instead.
    [[nodiscard]] bool dark() const { return f->appearance.isDark(); }
    [[nodiscard]] QColor themed(ThemeColor color) const { return AppTheme::color(color, dark()); }

    // The appearance is set through the controller, which exists only after start(). Any scheme
    // name other than "dark" counts as light.
    void startIn(const QString &scheme)
    {
        f->start();
        f->controller->setAppearanceMode(lookOf(scheme == QLatin1String("dark")));
    }

    // Creates the window and returns once it is exposed. The engine is replaced before the window,
    // so a test that loads a second time must reset m_window first; otherwise the old window would
    // outlive its engine.
    QQuickWindow *load()
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_window.reset(createMainWindow(*m_engine, f->controller.get()));
        // Ends the run instead of using QVERIFY, which returns without a value and so cannot be
        // used in a function that returns a pointer.
        if (!m_window || !QTest::qWaitForWindowExposed(m_window.get()))
            qFatal("the main window did not appear");
        return m_window.get();
    }

    // The window in the scheme with an FFmpeg found; its gear button, as assistive tools see it.
    QAccessibleInterface *loadWithGear(const QString &scheme)
    {
        // The binary has to be in place before locate() searches for it; the window then opens
        // directly on the working layout, where the gear is.
        f->writeFFmpeg(f->ffmpegCandidate());
        startIn(scheme);
        f->locate();
        return accessibleNamed(load(), QStringLiteral("Performance & FFmpeg settings"));
    }

    // Looks up by objectName and returns null if there is no such object, which tests use to show
    // that a screen is not loaded. Popups are not items, so they need find<QObject>(); with the
    // default type they would not be found.
    template <typename T = QQuickItem> T *find(const char *name) const
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }

    // Takes a point in the window's logical coordinates and scales it to the picture's device
    // pixels: at a ratio of 2, (20, 20) is read from pixel (40, 40).
    static QColor colorAt(const QImage &image, QPointF point)
    {
        return image.pixelColor(qRound(point.x() * image.devicePixelRatio()),
                                qRound(point.y() * image.devicePixelRatio()));
    }

    // Shared by the data functions. The row names double as the values, and tests append the
    // scheme to the names of their screenshots.
    static void addSchemes()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    // Every control, and every text that tells the state, has a name for assistive tools.
    void verifyAccessibleNames() const
    {
        // The search reports the control it found without a name as text, so an empty string is
        // the passing result and anything else becomes the failure message.
        const QString unnamed =
            unnamedControl(m_window.get(), {QAccessible::Button, QAccessible::Link,
                                            QAccessible::ComboBox, QAccessible::CheckBox});
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
    }

private Q_SLOTS:
    // A new fixture for every row keeps stored preferences, files and the appearance from leaking
    // from one test into the next.
    void init() { f = std::make_unique<UiFixture>(); }
    void cleanup()
    {
        // The window uses the engine and the fixture's controller, so it has to go first and the
        // fixture last.
        m_window.reset();
        m_engine.reset();
        f.reset();
    }

    void windowMeasures()
    {
        f->start();
        QQuickWindow *window = load();
        QCOMPARE(window->title(), "Pelko Converter");
        QCOMPARE(window->size(), QSize(980, 660));
        QCOMPARE(window->minimumSize(), QSize(880, 580));
    }

    void probingScreen_data() { addSchemes(); }
    void probingScreen()
    {
        QFETCH(QString, scheme);
        startIn(scheme);
        QQuickWindow *window = load();
        // locate() has not been called, so the application is still at its launch state and the
        // working layout, toolbar included, must not be loaded.
        QVERIFY(find("probingFFmpegView"));
        QVERIFY(!find("topToolbarBar"));
        const QImage image = saveScreenshot(window, "probing-" + scheme);
        QVERIFY2(nearColor(colorAt(image, {20, 20}), themed(ThemeColor::canvasBackground)),
                 describe(colorAt(image, {20, 20}), themed(ThemeColor::canvasBackground)));
        QVERIFY(accessibleNamed(window, QStringLiteral("Checking FFmpeg capabilities…")));
    }

    void missingFFmpegScreen_data() { addSchemes(); }
    void missingFFmpegScreen()
    {
        QFETCH(QString, scheme);
        startIn(scheme);
        // No binary has been written, so the search ends without a result before the window is
        // created.
        f->locate();
        QQuickWindow *window = load();
        QVERIFY(find("missingFFmpegView"));
        QCOMPARE(find("installCommand")->property("text").toString(), "sudo apt install ffmpeg");
        const QImage image = saveScreenshot(window, "missing-ffmpeg-" + scheme);
        QVERIFY(nearColor(colorAt(image, {20, 20}), themed(ThemeColor::canvasBackground)));
        verifyAccessibleNames();

        // "Locate Binary…", pressed by an assistive tool, asks for the binary; a valid
        // one brings the working layout.
        QAccessibleInterface *locate = accessibleNamed(window, QStringLiteral("Locate Binary…"));
        QVERIFY(locate && locate->actionInterface());
        locate->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The file panel is requested asynchronously; accepting before it is pending would answer
        // nothing.
        QTRY_VERIFY(f->panels.isPending());
        // The file is written while the argument is evaluated, so the binary exists by the time
        // the application is told about it.
        f->panels.accept({QUrl::fromLocalFile(f->writeFFmpeg(f->ffmpegCandidate()))});
        QTRY_VERIFY(find("workingLayout"));
        QVERIFY(!find("missingFFmpegView"));
    }

    // The window shows the screen of each state the search passes through, and only that
    // one: probing at launch, the missing-FFmpeg screen when none is found, probing again
    // while a chosen binary is tried, then the working layout.
    void screenFollowsTheState()
    {
        startIn(QStringLiteral("light"));
        QQuickWindow *window = load();
        // Joins the names of the visible screens with "+". Two screens at once give something like
        // "probingFFmpegView+workingLayout", which equals none of the expected names, so an
        // overlap fails the comparison below.
        const auto shown = [this] {
            QStringList screens;
            for (const char *name : {"probingFFmpegView", "missingFFmpegView", "workingLayout"}) {
                if (QQuickItem *screen = find(name); screen && screen->isVisible())
                    screens.append(QLatin1String(name));
            }
            return screens.join(u'+');
        };
        // Starts with the launch screen and then grows by one entry per screenChanged. The
        // connection is made after load(), and slots run in the order they were connected, so
        // handlers the window attached while loading have run before the entry is taken.
        QStringList seen{shown()};
        connect(f->controller.get(), &AppController::screenChanged, this,
                [&] { seen.append(shown()); });
        f->locate();
        QCOMPARE(seen.last(), "missingFFmpegView");
        // The first Tab must land on the Copy button, which shows that the screen can be used by
        // keyboard as soon as it appears.
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem()->property("text").toString(), "Copy");
        verifyAccessibleNames();

        f->controller->chooseCustomFFmpegBinary();
        QTRY_VERIFY(f->panels.isPending());
        f->panels.accept({QUrl::fromLocalFile(f->writeFFmpeg(f->ffmpegCandidate()))});
        QTRY_COMPARE(seen.last(), "workingLayout");
        // The whole sequence is compared, so a skipped probing screen, a repeated signal or a
        // moment with no screen fails even though the last entry is right.
        QCOMPARE(seen, (QStringList{"probingFFmpegView", "missingFFmpegView", "probingFFmpegView",
                                    "workingLayout"}));
        // The screens that were left must be unloaded, not just hidden. That can happen after the
        // signal, so it is retried.
        QTRY_VERIFY(!find("missingFFmpegView") && !find("probingFFmpegView"));
        QVERIFY(accessibleNamed(window, QStringLiteral("Audio → Audio")));
        QVERIFY(!accessibleNamed(window, QStringLiteral("Locate Binary…")));
        verifyAccessibleNames();
    }

    void topBarInEachMode_data() { addSchemes(); }
    void topBarInEachMode()
    {
        QFETCH(QString, scheme);
        f->writeFFmpeg(f->ffmpegCandidate());
        startIn(scheme);
        f->locate();
        QQuickWindow *window = load();
        QVERIFY(find("workingLayout"));
        QCOMPARE(find("statusLine")->property("text").toString(), "FFmpeg 6.1.1");
        verifyAccessibleNames();
        // The order matches the mode numbers 0 to 2 that the loop passes on and uses to look up
        // each button's label.
        const QStringList names = {"video-to-video", "video-to-audio", "audio-to-audio"};
        for (int mode = 0; mode < 3; ++mode) {
            f->controller->switchMode(modeAt(mode));
            const QImage image = saveScreenshot(window, "top-bar-" + names[mode] + "-" + scheme);
            QQuickItem *pill = find("ActiveModePill");
            // Near the pill's top edge, 4 below it, so that the sample hits the highlight's fill
            // and not the label drawn in its middle.
            const QPointF centre = pill->mapToScene(QPointF(pill->width() / 2, 4));
            QVERIFY2(nearColor(colorAt(image, centre), themed(ThemeColor::accent)),
                     describe(colorAt(image, centre), themed(ThemeColor::accent)));
            QAccessibleInterface *button =
                accessibleNamed(window, WindowTexts::modeLabel(static_cast<ConversionMode>(mode)));
            QVERIFY(button);
            // Ties the highlight to the right button: the pill's sample point has to lie within
            // the button that carries the current mode's label.
            QVERIFY(button->rect().contains(centre.toPoint()));
            // Three fixed points in the 980x660 window: the top bar and the right-hand column
            // share the sidebar colour, and the left edge shows the canvas.
            QVERIFY(nearColor(colorAt(image, {200, 4}), themed(ThemeColor::sidebarBackground)));
            QVERIFY(nearColor(colorAt(image, {4, 400}), themed(ThemeColor::canvasBackground)));
            QVERIFY(nearColor(colorAt(image, {662, 400}), themed(ThemeColor::sidebarBackground)));
        }
    }

    void modeButtonsRestWhileRunning()
    {
        f->writeFFmpeg(f->ffmpegCandidate());
        f->start();
        f->locate();
        QQuickWindow *window = load();
        QAccessibleInterface *button = accessibleNamed(window, QStringLiteral("Audio → Audio"));
        // Nothing is being converted here, so the button is enabled, and the press below changes
        // the mode at once, without waiting.
        QVERIFY(button && !button->state().disabled);
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(f->controller->mode(), qml::ConversionMode::Case::AudioToAudio);
    }

    void popoverOpen_data() { addSchemes(); }
    void popoverOpen()
    {
        QFETCH(QString, scheme);
        QAccessibleInterface *gear = loadWithGear(scheme);
        QVERIFY(gear);
        QQuickWindow *window = m_window.get();
        gear->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Waiting for "opened" rather than "visible" makes sure that the opening transition has
        // ended before the picture is taken.
        QObject *popover = find<QObject>("performancePopover");
        QTRY_VERIFY(popover->property("opened").toBool());
        // The content view keeps its own flag for the popover. It has to follow when Escape closes
        // the popover as well, otherwise the two would disagree the next time the gear is pressed;
        // the end of this test checks that.
        QVERIFY(find<QObject>("contentView")->property("showPerformancePopover").toBool());
        QCOMPARE(find("concurrencyNote")->property("text").toString(),
                 "Auto runs up to 2 concurrent jobs for Video → Video.");
        QCOMPARE(find("ffmpegPath")->property("text").toString(), f->ffmpegCandidate());
        QVERIFY(!find("resetToAuto")->isVisible());
        const QImage image = saveScreenshot(window, "popover-" + scheme);
        QQuickItem *note = find("concurrencyNote");
        // Just above the note and near its right end, where no text is drawn and the popover's own
        // background shows.
        const QPointF beside = note->mapToScene(QPointF(note->width() - 2, -3));
        QVERIFY2(nearColor(colorAt(image, beside), themed(ThemeColor::cardBackground)),
                 describe(colorAt(image, beside), themed(ThemeColor::cardBackground)));
        verifyAccessibleNames();

        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!popover->property("visible").toBool());
        QVERIFY(!find<QObject>("contentView")->property("showPerformancePopover").toBool());
    }

    // The popover's switch that skips files already converted is there by its name, off
    // at first, and the popover whole in the smallest window; turned on by keyboard it is
    // kept, and the next start shows it on.
    void skipSwitchInThePopover_data() { addSchemes(); }
    void skipSwitchInThePopover()
    {
        QFETCH(QString, scheme);
        const QString name = QStringLiteral("Skip files already converted");
        QAccessibleInterface *gear = loadWithGear(scheme);
        QVERIFY(gear);
        QQuickWindow *window = m_window.get();
        // Shrunk before the popover opens, because the smallest window is where it is most likely
        // not to fit.
        window->resize(window->minimumSize());
        QTRY_COMPARE(window->size(), QSize(880, 580));
        gear->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        auto *popover = find<QObject>("performancePopover");
        QTRY_VERIFY(popover->property("opened").toBool());
        QAccessibleInterface *skip = accessibleNamed(window, name);
        QVERIFY(skip);
        QCOMPARE(skip->role(), QAccessible::CheckBox);
        QVERIFY(!skip->state().checked);
        // A popup is not an item, so its place in the window is measured through its background
        // item.
        auto *card = popover->property("background").value<QQuickItem *>();
        const QRectF cardRect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        QVERIFY2(QRectF(0, 0, 880, 580).contains(cardRect),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(cardRect.x())
                                .arg(cardRect.y())
                                .arg(cardRect.width())
                                .arg(cardRect.height())));
        // Lying inside the window is not enough: a popover squeezed to fit would pass that check
        // while its content is cut off. Its height must also cover what the content asks for.
        QVERIFY(popover->property("height").toReal() >=
                popover->property("implicitHeight").toReal());
        verifyAccessibleNames();

        // By keyboard: Tab reaches it, Space turns it on.
        auto *toggle = find("skipExistingRow")->findChild<QQuickItem *>(QStringLiteral("toggle"));
        // The limit of 10 turns an unreachable switch into a failed check below instead of an
        // endless loop, while leaving room for other controls that come earlier in the tab order.
        for (int i = 0; i < 10 && !toggle->hasActiveFocus(); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(toggle->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(skip->state().checked);
        QVERIFY(f->controller->skipExisting());
        QCOMPARE(f->preferences.values.value(QStringLiteral("pelko.skipExisting")), true);
        saveScreenshot(window, "popover-skip-" + scheme);

        // Imitates a restart: window, engine and controller are taken down in order of dependence,
        // while the fixture and its preferences stay, so the new controller can learn the setting
        // only from the store. Pointers into the old window are invalid from here on, which is why
        // the switch is looked up again.
        m_window.reset();
        m_engine.reset();
        f->controller.reset();
        f->start();
        f->locate();
        load();
        accessibleNamed(m_window.get(), QStringLiteral("Performance & FFmpeg settings"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(find<QObject>("performancePopover")->property("opened").toBool());
        skip = accessibleNamed(m_window.get(), name);
        QVERIFY(skip);
        QVERIFY(skip->state().checked);
    }

    // The off switch stands out from the card it sits on (3:1, as a control's outline).
    void offSwitchStandsOut_data() { addSchemes(); }
    void offSwitchStandsOut()
    {
        QFETCH(QString, scheme);
        // Opens the popover by the gear; loadWithGear() has also filled m_window, which is read
        // only after it.
        loadWithGear(scheme)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
        QQuickWindow *window = m_window.get();
        QTRY_VERIFY(find<QObject>("performancePopover")->property("opened").toBool());
        QQuickItem *toggle = find("overwriteSwitch");
        QVERIFY(!toggle->property("checked").toBool());
        auto *track = toggle->property("indicator").value<QQuickItem *>();
        const QImage image = saveScreenshot(window, "switch-off-" + scheme);
        // Beside the knob, which rests at the left, and just above the track.
        const QColor off =
            colorAt(image, track->mapToScene({track->width() - 6, track->height() / 2}));
        // The colour is taken from the picture and not from the theme, so the contrast below
        // compares what is really drawn. The next check confirms that this point did hit the card.
        const QColor card = colorAt(image, track->mapToScene({track->width() / 2, -3}));
        QVERIFY2(nearColor(card, themed(ThemeColor::cardBackground)),
                 describe(card, themed(ThemeColor::cardBackground)));
        QVERIFY2(contrastRatio(off, card) >= 3.0,
                 qPrintable(QStringLiteral("%1 on %2: %3:1")
                                .arg(off.name(), card.name())
                                .arg(contrastRatio(off, card), 0, 'f', 2)));
    }

    // A tool tip takes the scheme's colours and goes after a while; a popup that opens
    // over it hides it, and it stays hidden when the popup closes under a resting pointer.
    void toolTip_data() { addSchemes(); }
    void toolTip()
    {
        QFETCH(QString, scheme);
        QAccessibleInterface *gear = loadWithGear(scheme);
        QVERIFY(gear);
        QQuickWindow *window = m_window.get();
        // The accessible element leads back to the QML button, whose position and hover state are
        // needed below.
        auto *button = qobject_cast<QQuickItem *>(gear->object());
        const QPoint center =
            button->mapToScene({button->width() / 2, button->height() / 2}).toPoint();
        QTest::mouseMove(window, center + QPoint(2, 0));
        QTest::mouseMove(window, center);
        auto *tip = button->findChild<QObject *>(QStringLiteral("toolTip"));
        QVERIFY(tip);
        QTRY_VERIFY(tip->property("opened").toBool());
        // A positive timeout makes the tip hide by itself after that many milliseconds; with a
        // negative one it would stay as long as the pointer rests there.
        QVERIFY(tip->property("timeout").toInt() > 0);
        const QImage image = saveScreenshot(window, "tooltip-" + scheme);
        auto *background = tip->property("background").value<QQuickItem *>();
        const QColor fill = colorAt(image, background->mapToScene({background->width() / 2, 3}));
        // Compares two truth values, so both schemes are covered: a fill with a luminance of 0.05
        // passes in the dark scheme and fails in the light one.
        QVERIFY2((luminance(fill) < 0.2) == dark(), qPrintable(fill.name()));

        gear->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QObject *popover = find<QObject>("performancePopover");
        QTRY_VERIFY(popover->property("opened").toBool());
        QTRY_VERIFY(!tip->property("visible").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!popover->property("visible").toBool());
        // The three checks belong together. The button is still hovered, so the tip is not hidden
        // because the pointer left; it is hidden because it was dismissed.
        QVERIFY(button->property("hovered").toBool());
        QVERIFY(tip->property("dismissed").toBool());
        QVERIFY(!tip->property("visible").toBool());

        // Once the pointer has left, the next rest shows it again.
        QTest::mouseMove(window, {center.x() - 200, center.y() + 200});
        QTRY_VERIFY(!button->property("hovered").toBool());
        QTest::mouseMove(window, center);
        QTRY_VERIFY(tip->property("opened").toBool());
    }

    // The mode labels change colour with the sliding highlight, not before it: dark ink
    // never shows on the dark track.
    void modeLabelsFollowTheHighlight_data() { addSchemes(); }
    void modeLabelsFollowTheHighlight()
    {
        QFETCH(QString, scheme);
        f->writeFFmpeg(f->ffmpegCandidate());
        startIn(scheme);
        f->locate();
        QQuickWindow *window = load();
        // Collected once, and both buttons are then looked up in this list by object name. The
        // lookup returns null for an unknown name, which is checked before either is used.
        const QList<QQuickItem *> items = visualTree(window->contentItem());
        const auto button = [&items](const QString &name) -> QQuickItem * {
            for (QQuickItem *item : std::as_const(items)) {
                if (item->objectName() == name)
                    return item;
            }
            return nullptr;
        };
        QQuickItem *first = button(QStringLiteral("modeButton0"));
        QQuickItem *last = button(QStringLiteral("modeButton2"));
        QVERIFY(first && last);
        const QColor ink = themed(ThemeColor::accentInk);
        // Coverage runs from 0 to 1 and tells how much of a button lies under the highlight. The
        // first mode is active at the start, so its button is fully covered and its label already
        // in ink.
        QCOMPARE(first->property("highlightCoverage").toDouble(), 1.0);
        QCOMPARE(first->property("labelColor").value<QColor>(), ink);
        QTest::mouseClick(window, Qt::LeftButton, {},
                          last->mapToScene({last->width() / 2, last->height() / 2}).toPoint());
        QCOMPARE(f->controller->mode(), qml::ConversionMode::Case::AudioToAudio);
        saveScreenshot(window, "mode-slide-start-" + scheme);
        // The highlight has only begun to move: the chosen label is not yet in ink.
        QVERIFY(last->property("highlightCoverage").toDouble() < 1.0);
        QVERIFY(last->property("labelColor").value<QColor>() != ink);
        QTRY_COMPARE(last->property("highlightCoverage").toDouble(), 1.0);
        QCOMPARE(last->property("labelColor").value<QColor>(), ink);
        // The highlight must also leave the old button completely, which takes as long as the
        // slide and is therefore retried.
        QTRY_COMPARE(first->property("highlightCoverage").toDouble(), 0.0);
    }

    // Under the pointer a button lightens or deepens before any press.
    void hoverFeedback_data() { addSchemes(); }
    void hoverFeedback()
    {
        QFETCH(QString, scheme);
        f->writeFFmpeg(f->ffmpegCandidate());
        startIn(scheme);
        f->locate();
        QQuickWindow *window = load();
        QQuickItem *donate = nullptr;
        for (QQuickItem *item : visualTree(window->contentItem())) {
            // The text alone could also match the label inside the button, so the class is checked
            // as well.
            if (item->property("text").toString() == QLatin1String("Donate") &&
                item->inherits("QQuickAbstractButton"))
                donate = item;
        }
        QVERIFY(donate);
        // Close to the left edge, at half height, so that the sample shows the button's fill and
        // not its text.
        const QPointF inside = donate->mapToScene({4, donate->height() / 2});
        // Taken before the pointer is moved, since it is the colour the hovered one has to differ
        // from.
        const QColor resting = colorAt(window->grabWindow(), inside);
        // Two moves: a move to where the last test's pointer was delivers nothing.
        QTest::mouseMove(window, inside.toPoint() + QPoint(2, 0));
        QTest::mouseMove(window, inside.toPoint());
        QTRY_VERIFY(donate->property("hovered").toBool());
        const QImage image = saveScreenshot(window, "hover-donate-" + scheme);
        QVERIFY2(colorAt(image, inside) != resting, qPrintable(resting.name()));
    }

    void aboutWindow_data() { addSchemes(); }
    void aboutWindow()
    {
        QFETCH(QString, scheme);
        startIn(scheme);
        load();
        // Installed before the window is first shown, so that the resizes while it is being set up
        // are seen too; the final size alone would not reveal them.
        SizeLimitWatch watch(QStringLiteral("About Pelko Converter"));
        f->controller->showAboutWindow();
        auto *about = m_window->property("aboutWindow").value<QQuickWindow *>();
        QVERIFY(about);
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QCOMPARE(about->title(), "About Pelko Converter");
        QCOMPARE(about->width(), 460);
        QVERIFY2(watch.beyondLimits.isEmpty(),
                 qPrintable(watch.beyondLimits.join(QStringLiteral(", "))));
        const auto *view = about->findChild<QQuickItem *>("aboutView");
        // The window must be at least as large as its content asks for, in both directions, or
        // text and buttons would be cut off.
        QVERIFY(about->width() >= view->implicitWidth());
        QVERIFY2(
            about->height() >= view->implicitHeight(),
            qPrintable(QStringLiteral("%1 < %2").arg(about->height()).arg(view->implicitHeight())));
        // Equal limits fix the size, so the user cannot resize the window.
        QCOMPARE(about->minimumSize(), about->maximumSize());
        const auto *closeButton = about->findChild<QQuickItem *>("closeButton");
        const QRectF closeRect =
            closeButton->mapRectToScene(QRectF(0, 0, closeButton->width(), closeButton->height()));
        QVERIFY(QRectF(QPointF(0, 0), about->size()).contains(closeRect));
        QCOMPARE(about->findChild<QQuickItem *>("versionLine")->property("text").toString(),
                 "Version " PELKO_VERSION);
        const QImage image = saveScreenshot(about, "about-" + scheme);
        QVERIFY(nearColor(colorAt(image, {5, 5}), themed(ThemeColor::canvasBackground)));

        QTest::keyClick(about, Qt::Key_Escape);
        QTRY_VERIFY(!about->isVisible());
        f->controller->showAboutWindow();
        // Showing it again has to bring back the same window and not create a second one, so the
        // pointer is compared with the first.
        QCOMPARE(m_window->property("aboutWindow").value<QQuickWindow *>(), about);
        QTRY_VERIFY(about->isVisible());
        QAccessibleInterface *close = accessibleNamed(about, QStringLiteral("Close"));
        QVERIFY(close);
        // The Close button is the second way out; Escape was tried above, and both have to hide
        // the window.
        close->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(!about->isVisible());

        // About closes with the main window.
        f->controller->showAboutWindow();
        QTRY_VERIFY(about->isVisible());
        m_window->close();
        QTRY_VERIFY(!about->isVisible());
    }

    // A click on the pill recolours the whole window at once and stores the choice.
    void appearancePillRecolours()
    {
        f->writeFFmpeg(f->ffmpegCandidate());
        startIn(QStringLiteral("light"));
        f->locate();
        QQuickWindow *window = load();
        QImage image = window->grabWindow();
        // The scheme is named outright instead of using themed(), which would follow the
        // application's own idea of the current scheme and agree with it even if the click had no
        // effect.
        QVERIFY(nearColor(colorAt(image, {4, 400}),
                          AppTheme::color(ThemeColor::canvasBackground, false)));

        QAccessibleInterface *darkButton = accessibleNamed(window, QStringLiteral("Theme: Dark"));
        QVERIFY(darkButton);
        // A real mouse click at the centre of the button's accessible rectangle. That rectangle is
        // in screen coordinates and the click in window ones, so the two agree while the window
        // sits at the screen's origin.
        QTest::mouseClick(window, Qt::LeftButton, {}, darkButton->rect().center());
        // Stored as soon as the click has been handled; the picture grabbed next must already show
        // the new scheme, without waiting.
        QCOMPARE(f->preferences.values.value(QStringLiteral("pelko.appearanceMode")), "dark");
        image = window->grabWindow();
        QVERIFY(nearColor(colorAt(image, {4, 400}),
                          AppTheme::color(ThemeColor::canvasBackground, true)));
        QVERIFY(nearColor(colorAt(image, {200, 4}),
                          AppTheme::color(ThemeColor::sidebarBackground, true)));
        QVERIFY(nearColor(colorAt(image, {662, 400}),
                          AppTheme::color(ThemeColor::sidebarBackground, true)));

        // Auto follows the desktop.
        f->appearance.setDesktopColorScheme(DesktopColorScheme::preferLight);
        // The desktop was set to light while the window is dark, so choosing Auto has to change
        // the colours visibly. The choice is stored as "system".
        QTest::mouseClick(window, Qt::LeftButton, {},
                          accessibleNamed(window, QStringLiteral("Theme: Auto"))->rect().center());
        QCOMPARE(f->preferences.values.value(QStringLiteral("pelko.appearanceMode")), "system");
        image = window->grabWindow();
        QVERIFY(nearColor(colorAt(image, {4, 400}),
                          AppTheme::color(ThemeColor::canvasBackground, false)));
        // No click this time: with Auto chosen, a change of the desktop's preference alone has to
        // recolour the open window.
        f->appearance.setDesktopColorScheme(DesktopColorScheme::preferDark);
        image = window->grabWindow();
        QVERIFY(nearColor(colorAt(image, {4, 400}),
                          AppTheme::color(ThemeColor::canvasBackground, true)));
    }
};

PELKO_REGISTER_TEST(WindowTest)
#include "tst_window.moc"
