#include "DesktopProgram.h"
#include "UiTest.h"
#include "X11RootWatch.h"

#include <QTemporaryDir>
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

    std::unique_ptr<QTemporaryDir> m_dir;
    TestDesktop m_desktop;
    std::unique_ptr<X11RootWatch> m_watch;
    std::unique_ptr<QProcess> m_program;

    [[nodiscard]] QProcessEnvironment environment() const
    {
        return m_desktop.programEnvironment(m_dir->path());
    }

private Q_SLOTS:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        endDesktopProgram(m_program);
        m_watch.reset();
        m_desktop = {};
        m_dir.reset();
    }

    void bringsTheWindowForward_data()
    {
        QTest::addColumn<Desktop>("desktop");
        QTest::addColumn<Given>("given");
        QTest::newRow("Wayland, the launcher's token") << Desktop::wayland << Given::launchers;
        QTest::newRow("Wayland, no token") << Desktop::wayland << Given::none;
        QTest::newRow("Wayland, a token with a quote and a space")
            << Desktop::wayland << Given::hostile;
        QTest::newRow("Wayland, an oversized token") << Desktop::wayland << Given::oversized;
        QTest::newRow("X11, the launcher's startup id") << Desktop::x11 << Given::launchers;
        QTest::newRow("X11, no startup id") << Desktop::x11 << Given::none;
        QTest::newRow("X11, a startup id that would add to the message")
            << Desktop::x11 << Given::hostile;
        QTest::newRow("X11, an oversized startup id") << Desktop::x11 << Given::oversized;
    }
    void bringsTheWindowForward()
    {
        QFETCH(Desktop, desktop);
        QFETCH(Given, given);
        if (const QString missing = m_desktop.start(desktop); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        if (m_desktop.x11) {
            // Before the program starts: it asks the window manager to activate its window
            // only where the window manager says it takes such requests.
            m_watch = std::make_unique<X11RootWatch>(m_desktop.x11Display());
            QVERIFY(m_watch->isConnected());
        }
        m_program = startDesktopProgram(environment());
        const qint64 pid = m_program->processId();
        std::optional<PrivateDesktop::Window> x11Window;
        if (m_desktop.wayland) {
            QTRY_VERIFY_WITH_TIMEOUT(m_desktop.wayland->windowOf(pid), readyTimeout);
            // The user turned to another workspace: the window is neither shown nor focused.
            QVERIFY(m_desktop.wayland->command(QStringLiteral("workspace 2")));
            QTRY_VERIFY(
                !m_desktop.wayland->windowOf(pid)->value(QStringLiteral("focused")).toBool());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT((x11Window = m_desktop.x11->windowOf(pid)), readyTimeout);
        }

        // The click that starts the second one.
        const QByteArray launched =
            m_desktop.wayland
                ? m_desktop.wayland->activationToken()
                : QByteArray("pelko-test-launch_TIME") + QByteArray::number(m_watch->serverTime());
        QVERIFY(!launched.endsWith("_TIME0") && !launched.isEmpty());
        const char *variable = m_desktop.wayland ? "XDG_ACTIVATION_TOKEN" : "DESKTOP_STARTUP_ID";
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
        QProcessEnvironment secondEnvironment = environment();
        if (!handed.isEmpty())
            secondEnvironment.insert(QLatin1String(variable), QString::fromLatin1(handed));
        const std::unique_ptr<QProcess> second = startDesktopProgram(secondEnvironment);
        // This thread answers nothing: the running program does.
        QVERIFY(second->waitForFinished(readyTimeout));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(m_program->state(), QProcess::Running);

        const bool used = given == Given::launchers;
        if (m_desktop.wayland) {
            if (used) {
                QTRY_VERIFY(
                    m_desktop.wayland->windowOf(pid)->value(QStringLiteral("focused")).toBool());
            } else {
                QTest::qWait(1'000);
                QVERIFY(
                    !m_desktop.wayland->windowOf(pid)->value(QStringLiteral("focused")).toBool());
            }
            return;
        }
        // Asked forward in any case; with the launch's time only when that came from it.
        QTRY_VERIFY(!m_watch->activations().isEmpty());
        const X11RootWatch::Activation asked = m_watch->activations().constLast();
        QCOMPARE(asked.window, x11Window->id);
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

PELKO_REGISTER_UI_TEST(SecondStartTest)
#include "tst_secondstart.moc"
