#include "PrivateDesktop.h"
#include "RealProgram.h"
#include "SwayDesktop.h"
#include "TestRegistry.h"
#include "X11RootWatch.h"
#include "XvfbDesktop.h"

#include <QTest>

using namespace pelko::uitest;

namespace {

// Generous: other builds may be keeping the machine busy.
constexpr int readyTimeout = 30'000;

// What the launcher of the second start handed it.
enum class Given { launchers, none, hostile, oversized };

} // namespace

Q_DECLARE_METATYPE(Given)

// A second start of the real program, as a launcher makes it, brings the running one's
// window forward with the launcher's Wayland activation token or X11 startup id, which the
// window system asks for; what no launcher makes is never handed to the window system.
class SecondStartTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateDesktop> m_desktop;
    std::unique_ptr<X11RootWatch> m_watch;
    std::unique_ptr<RealProgram> m_program;

private Q_SLOTS:
    // The program before its desktop: Qt's Wayland plugin ends it at once without one.
    void cleanup()
    {
        m_program.reset();
        m_watch.reset();
        m_desktop.reset();
    }

    void bringsTheWindowForward_data()
    {
        QTest::addColumn<PrivateDesktop::Kind>("desktop");
        QTest::addColumn<Given>("given");
        QTest::newRow("Wayland, the launcher's token")
            << PrivateDesktop::Kind::wayland << Given::launchers;
        QTest::newRow("Wayland, no token") << PrivateDesktop::Kind::wayland << Given::none;
        QTest::newRow("Wayland, a token with a quote and a space")
            << PrivateDesktop::Kind::wayland << Given::hostile;
        QTest::newRow("Wayland, an oversized token")
            << PrivateDesktop::Kind::wayland << Given::oversized;
        QTest::newRow("X11, the launcher's startup id")
            << PrivateDesktop::Kind::x11 << Given::launchers;
        QTest::newRow("X11, no startup id") << PrivateDesktop::Kind::x11 << Given::none;
        QTest::newRow("X11, a startup id that would add to the message")
            << PrivateDesktop::Kind::x11 << Given::hostile;
        QTest::newRow("X11, an oversized startup id")
            << PrivateDesktop::Kind::x11 << Given::oversized;
    }
    void bringsTheWindowForward()
    {
        QFETCH(PrivateDesktop::Kind, desktop);
        QFETCH(Given, given);
        m_desktop = PrivateDesktop::start(desktop);
        if (!m_desktop->isRunning())
            QSKIP(qPrintable(PrivateDesktop::needs(desktop)));
        SwayDesktop *const sway = m_desktop->wayland();
        if (sway) {
            // A focused window is told apart from the others by the compositor; a
            // launcher's token brings a window forward there and then.
            QVERIFY(sway->command(QStringLiteral("focus_on_window_activation focus")));
        } else {
            // Before the program starts: it asks the window manager to activate its window
            // only where the window manager says it takes such requests.
            m_watch = std::make_unique<X11RootWatch>(*m_desktop->x11());
            QVERIFY(m_watch->isConnected());
        }
        m_program = std::make_unique<RealProgram>();
        QVERIFY(m_program->start(*m_desktop, {}));
        const qint64 pid = m_program->pid();
        std::optional<PrivateDesktop::Window> window;
        QTRY_VERIFY_WITH_TIMEOUT((window = m_desktop->windowOf(pid)), readyTimeout);
        if (sway) {
            // The user turned to another workspace: the window is neither shown nor focused.
            QVERIFY(sway->command(QStringLiteral("workspace 2")));
            QTRY_COMPARE(sway->isFocused(pid), std::optional(false));
        }

        // The click that starts the second one.
        const QByteArray launched =
            sway ? sway->activationToken()
                 : QByteArray("pelko-test-launch_TIME") + QByteArray::number(m_watch->serverTime());
        QVERIFY(!launched.endsWith("_TIME0") && !launched.isEmpty());
        // The server's clock moves on past the launch, so that a time the program takes
        // of its own is never the launch's by chance.
        if (m_watch) {
            const std::uint32_t launchedAt = m_watch->serverTime();
            QTRY_VERIFY(m_watch->serverTime() > launchedAt);
        }
        const char *variable = sway ? "XDG_ACTIVATION_TOKEN" : "DESKTOP_STARTUP_ID";
        QByteArray handed;
        switch (given) {
        case Given::launchers:
            handed = launched;
            break;
        case Given::none:
            break;
        case Given::hostile:
            handed = launched + "\" SCREEN=1";
            break;
        case Given::oversized:
            handed = QByteArray(600, 'l') + launched;
            break;
        }
        if (m_watch)
            m_watch->forget();
        QProcessEnvironment launch;
        if (!handed.isEmpty())
            launch.insert(QLatin1String(variable), QString::fromLatin1(handed));
        QProcess *const second = m_program->start(*m_desktop, {}, launch);
        QVERIFY(second);
        // This thread answers nothing: the running program does.
        QVERIFY(second->waitForFinished(readyTimeout));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(m_program->process().state(), QProcess::Running);

        const bool used = given == Given::launchers;
        if (sway) {
            if (used) {
                QTRY_COMPARE(sway->isFocused(pid), std::optional(true));
            } else {
                QTest::qWait(1'000);
                QCOMPARE(sway->isFocused(pid), std::optional(false));
            }
            return;
        }
        // Asked forward in any case; with the launch's time only when that came from it.
        QTRY_VERIFY(!m_watch->activations().isEmpty());
        const X11RootWatch::Activation asked = m_watch->activations().constLast();
        QCOMPARE(asked.window, window->id);
        const quint32 launchTime = launched.mid(launched.lastIndexOf("_TIME") + 5).toUInt();
        QCOMPARE(asked.time == launchTime, used);
        // The launcher's busy feedback ends with the window.
        if (used) {
            QTRY_COMPARE(m_watch->startupMessages(), QList<QByteArray>{"remove: ID=" + launched});
        } else {
            QTest::qWait(500);
            QCOMPARE(m_watch->startupMessages(), QList<QByteArray>());
        }
    }
};

PELKO_REGISTER_TEST(SecondStartTest)
#include "tst_secondstart.moc"
