/*
 * Feeds made-up sessions through chooseWindowSystem and compares the platform chosen, then checks
 * the plugin list that the running Qt reports. QTest runs choice once per row of choice_data, so a
 * new case is one more row, its values in the order of the columns. The table brings its own
 * plugin lists and display flags and so gives the same result on any desktop, while
 * installedPlugins depends on the Qt installed.
 */
#include "TestRegistry.h"
#include "platform/desktop/WindowSystem.h"

#include <QTest>

using namespace pelko;

// QTest carries column values through Qt's metatype system. The macro specialises a Qt template,
// so it has to stay outside the namespaces.
Q_DECLARE_METATYPE(WindowSystemStart)

namespace {

// The two lists differ only in the Wayland keys, so rows with the same session show what the
// plugin alone changes.
const QStringList withWayland{"xcb", "offscreen", "wayland", "wayland-egl"};
const QStringList withoutWayland{"xcb", "offscreen"};

} // namespace

// Which platform the window asks Qt for, from the session and the plugins installed.
class WindowSystemTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choice_data()
    {
        QTest::addColumn<QByteArray>("requested");
        QTest::addColumn<bool>("waylandDisplay");
        QTest::addColumn<bool>("waylandSession");
        QTest::addColumn<bool>("x11Display");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<WindowSystemStart>("start");
        using enum WindowSystemStart;
        QTest::newRow("X11 session")
            << QByteArray() << false << false << true << withoutWayland << asQtChooses;
        QTest::newRow("Wayland session")
            << QByteArray() << true << true << true << withWayland << asQtChooses;
        QTest::newRow("Wayland session, no plugin, X11 beside")
            << QByteArray() << true << true << true << withoutWayland << x11;
        // One sign of Wayland is enough: this row has only the display, the next only the session
        // type, and both must fall back to X11.
        QTest::newRow("Wayland display alone, no plugin, X11 beside")
            << QByteArray() << true << false << true << withoutWayland << x11;
        QTest::newRow("Wayland session type alone, no plugin, X11 beside")
            << QByteArray() << false << true << true << withoutWayland << x11;
        QTest::newRow("Wayland session, no plugin, no X11")
            << QByteArray() << true << true << false << withoutWayland << none;
        QTest::newRow("Wayland asked for, no plugin, X11 beside")
            << QByteArray("wayland") << false << false << true << withoutWayland << x11;
        // The request has to be matched without regard to case and without the options after the
        // colon. With no X11 display to turn to, the answer is none.
        QTest::newRow("Wayland asked for in capitals, with options")
            << QByteArray("Wayland:option=1") << true << false << false << withoutWayland << none;
        QTest::newRow("Wayland's EGL plugin asked for, no plugin")
            << QByteArray("wayland-egl") << true << true << true << withoutWayland << x11;
        QTest::newRow("Wayland asked for, plugin there")
            << QByteArray("wayland") << true << true << false << withWayland << asQtChooses;
        // The xcb plugin is installed, but with no X11 display the second choice cannot help, so
        // the result is none.
        QTest::newRow("Wayland, then X11, asked for, no plugin, no X11")
            << QByteArray("wayland;xcb") << true << true << false << withoutWayland << none;
        // Qt goes on to the user's own next choice.
        QTest::newRow("Wayland, then off screen, asked for, no plugin")
            << QByteArray("wayland;offscreen") << true << true << false << withoutWayland
            << asQtChooses;
        // An explicit request outranks the session: nothing is overridden although both signs of
        // Wayland are set and its plugin is absent.
        QTest::newRow("X11 asked for in a Wayland session, no plugin")
            << QByteArray("xcb") << true << true << true << withoutWayland << asQtChooses;
        QTest::newRow("off screen asked for in a Wayland session")
            << QByteArray("offscreen") << true << true << false << withoutWayland << asQtChooses;
        // Qt passes over a plugin it cannot find.
        QTest::newRow("an unknown plugin, then Wayland, asked for, no plugin")
            << QByteArray("vnc;wayland") << true << true << true << withoutWayland << x11;
    }
    void choice()
    {
        QFETCH(QByteArray, requested);
        QFETCH(bool, waylandDisplay);
        QFETCH(bool, waylandSession);
        QFETCH(bool, x11Display);
        QFETCH(QStringList, installed);
        QFETCH(WindowSystemStart, start);
        QCOMPARE(chooseWindowSystem({.requested = requested,
                                     .waylandDisplay = waylandDisplay,
                                     .waylandSession = waylandSession,
                                     .x11Display = x11Display,
                                     .installedPlugins = installed}),
                 start);
    }

    // What Qt itself finds here: its own plugins, named by their keys.
    void installedPlugins()
    {
        // The list comes from the real session, so this needs a Qt with both plugins; a failure
        // prints the keys that were found.
        const QStringList installed = WindowSystemSession::current().installedPlugins;
        QVERIFY2(installed.contains(QStringLiteral("offscreen")), qPrintable(installed.join(u' ')));
        QVERIFY2(installed.contains(QStringLiteral("xcb")), qPrintable(installed.join(u' ')));
    }
};

PELKO_REGISTER_TEST(WindowSystemTest)
#include "tst_windowsystem.moc"
