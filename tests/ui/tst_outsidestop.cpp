#include "FakeExecutable.h"
#include "MediaGenerator.h"
#include "PrivateDisplay.h"
#include "UiTest.h"
#include "platform/SingleInstance.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace pelko;
using namespace pelko::test;
using namespace pelko::uitest;

namespace {

// Generous: other builds may be keeping the machine busy.
constexpr int readyTimeout = 30'000;
constexpr int endTimeout = 30'000;
constexpr std::uint32_t returnKeysym = 0xff0d;

enum class Stop { signal, serverGone, clientKilled, windowDestroyed };

} // namespace

// The real program on a display of its own, converting two files with an ffmpeg stand-in
// that hangs, told to stop from outside: it stops its children, removes their temporary
// files and ends without a crash, freeing its place for the next start; killed, it leaves
// nothing behind either.
class OutsideStopTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_savedRuntimeDir;
    std::unique_ptr<PrivateDisplay> m_display;
    std::unique_ptr<QProcess> m_program;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir->filePath(relative); }
    [[nodiscard]] QString pidLog() const { return path(QStringLiteral("pids")); }

    // Conversions (written to a hidden temporary file) hang; GPU trials and thumbnails
    // fail at once.
    void installFFmpeg() const
    {
        writeFakeExecutable(
            path(QStringLiteral("bin/ffmpeg")),
            QStringLiteral("case \"$1\" in\n"
                           "  -version) echo 'ffmpeg version 6.1.1'; exit 0 ;;\n"
                           "  -hide_banner) echo ' V....D libx264 H.264'; exit 0 ;;\n"
                           "esac\n"
                           "for out; do :; done\n"
                           "case \"$out\" in */.pelko-tmp-*) ;; *) exit 1 ;; esac\n") +
                hangingBody(pidLog()));
    }

    // The user's settings: this ffmpeg, and outputs next to their sources.
    [[nodiscard]] bool writeSettings() const
    {
        QDir().mkpath(path(QStringLiteral("config/Pelko")));
        QFile settings(path(QStringLiteral("config/Pelko/Pelko Converter.conf")));
        return settings.open(QIODevice::WriteOnly) &&
               settings.write(QStringLiteral("[General]\ncustomFFmpegPath=%1\n"
                                             "pelko.destinationMode=sameAsSource\n")
                                  .arg(path(QStringLiteral("bin/ffmpeg")))
                                  .toUtf8()) > 0;
    }

    [[nodiscard]] QStringList sources() const
    {
        return {path(QStringLiteral("media/first.mp4")), path(QStringLiteral("media/second.mp4"))};
    }

    // With both sources opened, as from the file manager.
    [[nodiscard]] bool startProgram()
    {
        QDir().mkpath(path(QStringLiteral("media")));
        for (const QString &source : sources()) {
            QFile file(source);
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(1000, 'x')) < 0)
                return false;
        }
        return startProgramWith(sources());
    }
    [[nodiscard]] bool startProgramWith(const QStringList &files)
    {
        m_program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), m_display->name());
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("session")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        m_program->setProcessEnvironment(environment);
        m_program->setProcessChannelMode(QProcess::ForwardedChannels);
        m_program->start(QStringLiteral(PELKO_APP_EXECUTABLE), files);
        return m_program->waitForStarted();
    }

    [[nodiscard]] QStringList temporaryFiles() const { return temporaryFilesBelow(m_dir->path()); }

    // The program's media reader processes now running.
    [[nodiscard]] QList<qint64> readers() const
    {
        QList<qint64> found;
        const QString parent = QString::number(m_program->processId());
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            const QByteArray stat = contentsOf(QStringLiteral("/proc/%1/stat").arg(entry));
            // pid (comm) state ppid ...
            const qsizetype close = stat.lastIndexOf(')');
            if (close < 0 || !stat.contains("(pelko-media-rea"))
                continue;
            const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
            if (fields.size() > 1 && fields[0] != "Z" && fields[1] == parent.toLatin1())
                found.append(entry.toLongLong());
        }
        return found;
    }

    // Ctrl+Return once the window is up, again until FFmpeg is found and the files are
    // queued: both conversions then run.
    [[nodiscard]] std::optional<PrivateDisplay::WindowId> startConversion()
    {
        std::optional<PrivateDisplay::WindowId> window;
        const bool running = QTest::qWaitFor(
            [&] {
                window = m_display->windowOf(m_program->processId());
                if (window)
                    m_display->pressWithControl(*window, returnKeysym);
                return loggedPids(pidLog()).size() == 2 && temporaryFiles().size() == 2;
            },
            readyTimeout);
        return running ? window : std::nullopt;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkdir(path(QStringLiteral("session"))));
        QFile::setPermissions(path(QStringLiteral("session")), QFileDevice::ReadOwner |
                                                                   QFileDevice::WriteOwner |
                                                                   QFileDevice::ExeOwner);
        // The next start looks for the program in the same session.
        m_savedRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", path(QStringLiteral("session")).toLocal8Bit());
        m_display = std::make_unique<PrivateDisplay>();
        if (!m_display->isRunning())
            QSKIP("Needs Xvfb (Debian package xvfb).");
    }
    void cleanup()
    {
        if (m_program && m_program->state() != QProcess::NotRunning) {
            m_program->kill();
            m_program->waitForFinished();
        }
        m_program.reset();
        m_display.reset();
        qputenv("XDG_RUNTIME_DIR", m_savedRuntimeDir);
        m_dir.reset();
    }

    void stopsInOrder_data()
    {
        QTest::addColumn<Stop>("stop");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");
        // 128 + the signal's number, as a shell reports a program that the signal ended.
        QTest::newRow("SIGINT") << Stop::signal << int(SIGINT) << 128 + SIGINT;
        QTest::newRow("SIGTERM") << Stop::signal << int(SIGTERM) << 128 + SIGTERM;
        QTest::newRow("SIGHUP") << Stop::signal << int(SIGHUP) << 128 + SIGHUP;
        // Qt's status when the display goes: the server ends, or another client closes
        // the program's connection as xkill does.
        QTest::newRow("display server gone") << Stop::serverGone << 0 << 1;
        QTest::newRow("client killed") << Stop::clientKilled << 0 << 1;
        // As when the window is closed.
        QTest::newRow("window destroyed") << Stop::windowDestroyed << 0 << 0;
    }
    void stopsInOrder()
    {
        QFETCH(Stop, stop);
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        installFFmpeg();
        QVERIFY(writeSettings());
        QVERIFY(startProgram());
        const std::optional<PrivateDisplay::WindowId> window = startConversion();
        QVERIFY2(window, "both conversions started");

        switch (stop) {
        case Stop::signal:
            QCOMPARE(::kill(static_cast<pid_t>(m_program->processId()), signal), 0);
            break;
        case Stop::serverGone:
            m_display->kill();
            break;
        case Stop::clientKilled:
            m_display->killClient(*window);
            break;
        case Stop::windowDestroyed:
            m_display->destroyWindow(*window);
            break;
        }

        QVERIFY(m_program->waitForFinished(endTimeout));
        QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program->exitCode(), exitCode);
        QCOMPARE(temporaryFiles(), QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(runningPids(pidLog()), QList<qint64>(), 5'000);
        // A later start becomes the running program instead of handing its files to one
        // without a window.
        SingleInstance next(SingleInstance::sessionServerName());
        QCOMPARE(next.claim({}), SingleInstance::Role::primary);
    }

    // Hostile files being read when the program is told to quit: it ends at once, its
    // readers with it, instead of running on unseen until the reading is done.
    void quitWhileReadingHostileMedia()
    {
        installFFmpeg();
        QVERIFY(writeSettings());
        QVERIFY(QDir().mkpath(path(QStringLiteral("media"))));
        QStringList files;
        for (int i = 0; i < 24; ++i) {
            files.append(path(QStringLiteral("media/sparse%1.ts").arg(i)));
            QVERIFY(writeSparseTransportStream(files.last()));
        }
        QVERIFY(startProgramWith(files));
        QVERIFY2(QTest::qWaitFor([&] { return !readers().isEmpty(); }, readyTimeout),
                 "the reading began");

        QElapsedTimer quitting;
        quitting.start();
        QCOMPARE(::kill(static_cast<pid_t>(m_program->processId()), SIGTERM), 0);
        QVERIFY(m_program->waitForFinished(endTimeout));
        // Well within the budget of the files being read; the machine may be busy.
        QVERIFY2(quitting.elapsed() < 3'000, qPrintable(QString::number(quitting.elapsed())));
        QCOMPARE(m_program->exitCode(), 128 + SIGTERM);
    }

    // Killed, it can clean up nothing itself: its children die with it and its guardian
    // removes their temporary files.
    void killedProgramLeavesNothing()
    {
        installFFmpeg();
        QVERIFY(writeSettings());
        QVERIFY(startProgram());
        QVERIFY2(startConversion(), "both conversions started");

        QCOMPARE(::kill(static_cast<pid_t>(m_program->processId()), SIGKILL), 0);
        QVERIFY(m_program->waitForFinished(endTimeout));
        QCOMPARE(m_program->exitStatus(), QProcess::CrashExit);
        QTRY_COMPARE_WITH_TIMEOUT(runningPids(pidLog()), QList<qint64>(), 5'000);
        QTRY_COMPARE_WITH_TIMEOUT(temporaryFiles(), QStringList(), 5'000);
    }
};

PELKO_REGISTER_UI_TEST(OutsideStopTest)
#include "tst_outsidestop.moc"
