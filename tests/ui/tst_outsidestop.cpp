#include "DesktopTest.h"
#include "FakeExecutable.h"
#include "MediaGenerator.h"
#include "XvfbDesktop.h"
#include "platform/desktop/SingleInstance.h"

#include <QElapsedTimer>
#include <QTest>

#include <csignal>

using namespace pelko;
using namespace pelko::test;
using namespace pelko::uitest;

namespace {

// Generous: other builds may be keeping the machine busy.
constexpr int readyTimeout = 30'000;
constexpr int endTimeout = 30'000;

enum class Stop { signal, serverGone, clientKilled, windowDestroyed };

} // namespace

// The real program on a desktop of its own, converting two files with an ffmpeg stand-in
// that hangs, told to stop from outside: it stops its children, removes their temporary
// files and ends without a crash, freeing its place for the next start; killed, it leaves
// nothing behind either.
class OutsideStopTest : public DesktopTest {
    Q_OBJECT

    [[nodiscard]] QString pidLog() const { return m_program->path(QStringLiteral("pids")); }

    // Conversions hang.
    [[nodiscard]] bool installFFmpeg() const { return m_program->useFFmpeg(hangingBody(pidLog())); }

    [[nodiscard]] QStringList sources() const
    {
        return {m_program->path(QStringLiteral("media/first.mp4")),
                m_program->path(QStringLiteral("media/second.mp4"))};
    }

    // With both sources opened, as from the file manager.
    [[nodiscard]] bool startProgram() const
    {
        for (const QString &source : sources())
            writeFile(source, QByteArray(1000, 'x'));
        return m_program->start(*m_desktop, sources()) != nullptr;
    }

    // Ctrl+Return once the window is up, again until FFmpeg is found and the files are
    // queued: both conversions then run.
    [[nodiscard]] std::optional<PrivateDesktop::WindowId> startConversion() const
    {
        std::optional<PrivateDesktop::WindowId> window;
        const bool running = QTest::qWaitFor(
            [&] {
                if (const auto shown = m_desktop->windowOf(m_program->pid())) {
                    window = shown->id;
                    m_desktop->press(*window, QStringLiteral("Return"),
                                     PrivateDesktop::Modifier::control);
                }
                return loggedPids(pidLog()).size() == 2 && m_program->temporaryFiles().size() == 2;
            },
            readyTimeout);
        return running ? window : std::nullopt;
    }

public:
    using DesktopTest::DesktopTest;

private Q_SLOTS:

    void stopsInOrder_data()
    {
        QTest::addColumn<Stop>("stop");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");
        // The program cleans up itself, and does not leave it to the guardian.
        QTest::addColumn<bool>("withoutGuardian");
        // 128 + the signal's number, as a shell reports a program that the signal ended.
        QTest::newRow("SIGINT") << Stop::signal << int(SIGINT) << 128 + SIGINT << false;
        QTest::newRow("SIGTERM") << Stop::signal << int(SIGTERM) << 128 + SIGTERM << false;
        QTest::newRow("SIGHUP") << Stop::signal << int(SIGHUP) << 128 + SIGHUP << false;
        QTest::newRow("SIGTERM, guardian gone")
            << Stop::signal << int(SIGTERM) << 128 + SIGTERM << true;
        // Qt's status when the X server or the Wayland compositor goes.
        QTest::newRow("server gone") << Stop::serverGone << 0 << 1 << false;
        QTest::newRow("server gone, guardian gone") << Stop::serverGone << 0 << 1 << true;
        // Another X11 client closes the program's connection, as xkill does.
        QTest::newRow("client killed") << Stop::clientKilled << 0 << 1 << false;
        // As when the window is closed.
        QTest::newRow("window destroyed") << Stop::windowDestroyed << 0 << 0 << false;
    }
    void stopsInOrder()
    {
        QFETCH(Stop, stop);
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        QFETCH(bool, withoutGuardian);
        if ((stop == Stop::clientKilled || stop == Stop::windowDestroyed) && !m_desktop->x11())
            QSKIP("On Wayland a window and its connection are its client's own: no other "
                  "client can destroy them.");
        QVERIFY(installFFmpeg());
        QVERIFY(startProgram());
        const std::optional<PrivateDesktop::WindowId> window = startConversion();
        QVERIFY2(window, "both conversions started");
        if (withoutGuardian) {
            const QList<qint64> guardian = m_program->guardian();
            QCOMPARE(guardian.size(), 1);
            QCOMPARE(::kill(static_cast<pid_t>(guardian.constFirst()), SIGKILL), 0);
            QTRY_VERIFY(!processRuns(guardian.constFirst()));
        }

        switch (stop) {
        case Stop::signal:
            QCOMPARE(::kill(static_cast<pid_t>(m_program->pid()), signal), 0);
            break;
        case Stop::serverGone:
            m_desktop->kill();
            break;
        case Stop::clientKilled:
            m_desktop->x11()->killClient(*window);
            break;
        case Stop::windowDestroyed:
            m_desktop->x11()->destroyWindow(*window);
            break;
        }

        QProcess &program = m_program->process();
        QVERIFY(program.waitForFinished(endTimeout));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        QCOMPARE(m_program->temporaryFiles(), QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(runningPids(pidLog()), QList<qint64>(), 5'000);
        // A later start becomes the running program instead of handing its files to one
        // without a window.
        SingleInstance next(SingleInstance::sessionServerName());
        QCOMPARE(next.claim({}), SingleInstance::Role::primary);
    }

    // Hostile files being read when the program is told to quit or loses its display: it
    // ends at once, its readers with it, instead of running on unseen until the reading
    // is done.
    void quitWhileReadingHostileMedia_data()
    {
        QTest::addColumn<Stop>("stop");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("SIGTERM") << Stop::signal << 128 + SIGTERM;
        QTest::newRow("server gone") << Stop::serverGone << 1;
    }
    void quitWhileReadingHostileMedia()
    {
        QFETCH(Stop, stop);
        QFETCH(int, exitCode);
        QVERIFY(installFFmpeg());
        QStringList files;
        for (int i = 0; i < 24; ++i) {
            files.append(m_program->path(QStringLiteral("media/sparse%1.ts").arg(i)));
            QVERIFY(QDir().mkpath(QFileInfo(files.last()).path()));
            QVERIFY(writeSparseTransportStream(files.last()));
        }
        QVERIFY(m_program->start(*m_desktop, files));
        QList<qint64> readers;
        QVERIFY2(QTest::qWaitFor([&] { return !(readers = m_program->readers()).isEmpty(); },
                                 readyTimeout),
                 "the reading began");

        QElapsedTimer quitting;
        quitting.start();
        if (stop == Stop::serverGone)
            m_desktop->kill();
        else
            QCOMPARE(::kill(static_cast<pid_t>(m_program->pid()), SIGTERM), 0);
        QVERIFY(m_program->process().waitForFinished(endTimeout));
        // Well within the budget of the files being read; the machine may be busy.
        QVERIFY2(quitting.elapsed() < 3'000, qPrintable(QString::number(quitting.elapsed())));
        QCOMPARE(m_program->process().exitCode(), exitCode);
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(readers.begin(), readers.end(), processRuns), 5'000);
    }

    // Killed, it can clean up nothing itself: its children die with it and its guardian
    // removes their temporary files.
    void killedProgramLeavesNothing()
    {
        QVERIFY(installFFmpeg());
        QVERIFY(startProgram());
        QVERIFY2(startConversion(), "both conversions started");

        QCOMPARE(::kill(static_cast<pid_t>(m_program->pid()), SIGKILL), 0);
        QVERIFY(m_program->process().waitForFinished(endTimeout));
        QCOMPARE(m_program->process().exitStatus(), QProcess::CrashExit);
        QTRY_COMPARE_WITH_TIMEOUT(runningPids(pidLog()), QList<qint64>(), 5'000);
        QTRY_COMPARE_WITH_TIMEOUT(m_program->temporaryFiles(), QStringList(), 5'000);
    }
};

PELKO_REGISTER_DESKTOP_TEST(OutsideStopTest)
#include "tst_outsidestop.moc"
