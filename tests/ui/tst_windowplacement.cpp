/*
 * Checks that the main window comes back with the geometry kept in the preferences, corrected
 * where it does not fit, and that moving or resizing it writes the new geometry there. A test puts
 * its value into the fixture's preferences first and then calls load(), which starts the fixture
 * and builds the window. Fixture, engine and window are made anew for each data row, so no stored
 * value leaks from one row into the next.
 */
#include "TestRegistry.h"
#include "UiFixture.h"
#include "WindowChecks.h"
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

using namespace pelko;
using namespace pelko::uitest;

namespace {

const QString geometryKey = QLatin1String(WindowPlacement::geometryKey);
constexpr QSize minimumSize(880, 580);

// The larger screen beside Qt's own, where a stored geometry fits.
QRect secondArea()
{
    // The lookup goes by name, so the order in which the platform lists its screens does not
    // matter.
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == QLatin1String("second"))
            return screen->availableGeometry();
    }
    // An empty rectangle has width 0, so initTestCase() fails on it and QtTest runs none of the
    // tests.
    return {};
}

} // namespace

// The main window takes back the size and position it had, within the screen.
class WindowPlacementTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> f;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;

    // Expects init() to have run and the preferences to be filled. The returned pointer stays
    // owned by m_window and is valid until cleanup().
    QQuickWindow *load()
    {
        f->start();
        m_engine = std::make_unique<QQmlEngine>();
        m_window.reset(createMainWindow(*m_engine, f->controller.get()));
        // QVERIFY returns without a value, which a function returning a pointer cannot do, so a
        // window that fails to appear ends the whole run.
        if (!m_window || !QTest::qWaitForWindowExposed(m_window.get()))
            qFatal("the main window did not appear");
        return m_window.get();
    }

    [[nodiscard]] std::optional<QVariant> stored() const
    {
        return f->preferences.value(geometryKey);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The largest reach of a fitting geometry here is 100 + 1200 = 1300 across and 80 + 800 =
        // 880 down, which leaves room for a frame.
        QVERIFY2(secondArea().width() >= 1600 && secondArea().height() >= 1000,
                 "the tests' main sets up a second, larger screen");
    }
    void init() { f = std::make_unique<UiFixture>(); }
    void cleanup()
    {
        // Reverse order of creation: the window goes before the engine it was made with, and both
        // before the fixture that owns the controller.
        m_window.reset();
        m_engine.reset();
        f.reset();
    }

    // The size taken back; the frame, as the platform draws it, within the screen.
    void storedGeometryIsRestored_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QSize>("expectedSize");
        QTest::addColumn<QRect>("area");
        const QRect a = secondArea();
        // One pixel past the last one, as QRect::right() is left + width - 1. The first row thus
        // sticks out by 1000 - 300 = 700 to the right and 700 - 200 = 500 below.
        const QPoint farEnd(a.left() + a.width(), a.top() + a.height());
        QTest::newRow("partly off its right and bottom edges")
            << QRect(farEnd - QPoint(300, 200), QSize(1000, 700)) << QSize(1000, 700) << a;
        QTest::newRow("partly off its top edge")
            << QRect(a.topLeft() + QPoint(200, -150), QSize(1000, 700)) << QSize(1000, 700) << a;
        // An invalid size: the whole screen less the frame.
        QTest::newRow("larger than the screen")
            << QRect(a.topLeft() + QPoint(10, 10), a.size() + QSize(400, 300)) << QSize() << a;
        QTest::newRow("below the minimum size")
            << QRect(a.topLeft() + QPoint(100, 80), QSize(400, 300)) << minimumSize << a;
        // Fits exactly as stored, but grown to 880x580 it would overhang by 480 and 280, so the
        // position has to be worked out from the grown size.
        QTest::newRow("below the minimum at the far edge")
            << QRect(farEnd - QPoint(400, 300), QSize(400, 300)) << minimumSize << a;
        // A screen that is gone: the window's own, the first, narrower than the minimum,
        // so the window starts at its left edge.
        QTest::newRow("on no screen") << QRect(-5000, -5000, 1000, 700) << QSize(880, 700)
                                      << QGuiApplication::primaryScreen()->availableGeometry();
    }
    void storedGeometryIsRestored()
    {
        QFETCH(QRect, stored);
        QFETCH(QSize, expectedSize);
        QFETCH(QRect, area);
        f->preferences.setValue(geometryKey, stored);
        load();
        const QRect frame = m_window->frameGeometry();
        // With a frame 10 wider and 30 taller than the window, the expected size is the area less
        // 10x30.
        QCOMPARE(m_window->size(), expectedSize.isValid()
                                       ? expectedSize
                                       : area.size() - (frame.size() - m_window->size()));
        // An invalid QSize has width -1, so the row larger than the screen takes this branch too.
        if (expectedSize.width() < area.width())
            QVERIFY2(area.contains(frame), qPrintable(QDebug::toString(frame)));
        else
            QCOMPARE(frame.topLeft(), area.topLeft());
    }

    // A geometry that fits is taken back as it was.
    void fittingGeometryIsRestored()
    {
        const QRect stored(secondArea().topLeft() + QPoint(100, 80), QSize(1000, 700));
        f->preferences.setValue(geometryKey, stored);
        QCOMPARE(load()->geometry(), stored);
    }

    // Without a stored value the window opens at its default size.
    void defaultWithoutStoredGeometry() { QCOMPARE(load()->size(), QSize(980, 660)); }

    void changeIsStored_data()
    {
        QTest::addColumn<QRect>("changed");
        QTest::addColumn<bool>("closed");
        const QRect a = secondArea();
        const QRect resized(a.topLeft() + QPoint(100, 80), QSize(1200, 800));
        const QRect moved(a.topLeft() + QPoint(300, 150), QSize(1000, 700));
        QTest::newRow("resized, then closed") << resized << true;
        QTest::newRow("moved, then closed") << moved << true;
        QTest::newRow("resized, left open") << resized << false;
        QTest::newRow("moved, left open") << moved << false;
    }
    void changeIsStored()
    {
        QFETCH(QRect, changed);
        QFETCH(bool, closed);
        const QRect a = secondArea();
        // A known start from which each row changes either the size or the position, not both.
        f->preferences.setValue(geometryKey,
                                QRect(a.topLeft() + QPoint(100, 80), QSize(1000, 700)));
        QQuickWindow *window = load();
        window->setGeometry(changed);
        // The window system may apply a geometry later than the call, so this polls until it has
        // arrived.
        QTRY_COMPARE(window->geometry(), changed);
        if (closed) {
            window->close();
            // Compared once, without waiting: the value must be stored by the time close()
            // returns. An open window may store it later, hence the polling below.
            QCOMPARE(stored(), std::optional<QVariant>(changed));
        } else {
            QTRY_COMPARE(stored(), std::optional<QVariant>(changed));
        }
        // The next start takes it back.
        const auto values = f->preferences.values;
        // Called by hand to imitate a restart; QtTest's own cleanup() then clears the second set.
        cleanup();
        init();
        f->preferences.values = values;
        QCOMPARE(load()->geometry(), changed);
    }
};

PELKO_REGISTER_TEST(WindowPlacementTest)
#include "tst_windowplacement.moc"
