/*
 * Runs runAndCapture on real child processes, small scripts written to a temporary folder that
 * report on themselves through their output or a log of pids. One test reads the child's session
 * and signal state, the other cancels runs through a shared CancelToken.
 */
#include "FakeExecutable.h"
#include "TestRegistry.h"
#include "toolchain/ChildProcess.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace pelko;
using namespace pelko::test;
using namespace std::chrono_literals;

class ChildProcessTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    [[nodiscard]] QString path(const QString &relative) const { return m_dir.filePath(relative); }

private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); }
    void cleanup()
    {
        // The folder lives as long as the test object, so it is emptied and made again at the same
        // path for the next function.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    // Ignored signals outlive exec; the command line's own choice must not reach ffmpeg.
    void childLeadsItsSessionWithDefaultSigpipe()
    {
        // Prints three lines: the pid, the session id (field 6 of stat, as the name "child" holds
        // no space) and the ignored signals in hex.
        const QString child = writeFakeExecutable(
            path(QStringLiteral("child")),
            QStringLiteral("echo $$\n"
                           "cut -d' ' -f6 /proc/$$/stat\n"
                           "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status"));
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigemptyset(&ignore.sa_mask);
        // Restored before the first check, since a failing QVERIFY returns at once.
        struct sigaction previous = {};
        ::sigaction(SIGPIPE, &ignore, &previous);
        const std::optional<CapturedRun> run = QCoro::waitFor(runAndCapture(child, {}, 10'000ms));
        ::sigaction(SIGPIPE, &previous, nullptr);

        QVERIFY(run);
        const QList<QByteArray> lines = run->standardOutput.trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[1], lines[0]);
        bool ok = false;
        const qulonglong ignored = lines[2].toULongLong(&ok, 16);
        QVERIFY(ok);
        // Signal n is bit n - 1 of the mask.
        QCOMPARE(ignored & (1ULL << (SIGPIPE - 1)), 0ULL);
    }

    void stopKillsTheRunAndAnyLater()
    {
        const QString pids = path(QStringLiteral("pids"));
        // Finishes well within the limit unless something stops it.
        const QString child = writeFakeExecutable(
            path(QStringLiteral("child")),
            QStringLiteral("echo $$ >> '%1'\nsleep 2\necho finished").arg(pids));
        const auto stop = std::make_shared<CancelToken>();
        QCoro::Task<std::optional<CapturedRun>> running = runAndCapture(child, {}, 60'000ms, stop);
        // Makes sure the stop meets a running child.
        QTRY_VERIFY_WITH_TIMEOUT(!loggedPids(pids).isEmpty(), 30'000);
        stop->stop();
        QCOMPARE(QCoro::waitFor(running), std::nullopt);
        QVERIFY(!processRuns(loggedPids(pids).first()));

        QCOMPARE(QCoro::waitFor(runAndCapture(child, {}, 60'000ms, stop)), std::nullopt);
        // Still one pid: the stopped token kept the second script from running.
        QCOMPARE(loggedPids(pids).size(), 1);
    }
};

PELKO_REGISTER_TEST(ChildProcessTest)
#include "tst_childprocess.moc"
