#include "AtSpiReader.h"
#include "FakeExecutable.h"
#include "RealProgram.h"
#include "TestRegistry.h"
#include "WindowChecks.h"
#include "XvfbDesktop.h"
#include "state/SessionJournal.h"

#include <QDir>
#include <QTest>

#include <csignal>

using namespace pelko;
using namespace pelko::test;
using namespace pelko::uitest;

namespace {

// Generous: other builds may be keeping the machine busy.
constexpr int readyTimeout = 30'000;

} // namespace

// The real program on an Xvfb and a bus of its own, read over AT-SPI, started again after
// it was killed in the middle of a batch or quit: it offers the files it had left, and its
// batch goes on with only those not yet converted.
class SessionRestoreTest : public AtSpiDesktopTest {
    Q_OBJECT

    std::unique_ptr<RealProgram> m_program;

    [[nodiscard]] QString conversions() const { return m_program->path(QStringLiteral("runs")); }
    [[nodiscard]] QString journal() const
    {
        return m_program->path(QStringLiteral("state/pelko-converter/session.journal"));
    }

    // Each conversion notes its input; those of a "held" file then wait for the file
    // `release`. Outputs go next to their sources.
    [[nodiscard]] bool installFFmpeg() const
    {
        return m_program->useFFmpeg(
            QStringLiteral("prev=; for a; do [ \"$prev\" = -i ] && in=$a; prev=$a; done\n"
                           "echo \"$in\" >> '%1'\n"
                           "case \"$in\" in *held*) while [ ! -e '%2' ]; do sleep 0.05; done;; "
                           "esac\n"
                           "printf converted > \"$out\"\n")
                .arg(conversions(), m_program->path(QStringLiteral("release"))));
    }

    [[nodiscard]] QStringList sources(const QStringList &names) const
    {
        QStringList paths;
        for (const QString &name : names) {
            paths.append(m_program->path(QStringLiteral("media/") + name));
            writeFile(paths.last(), QByteArray(1000, 'x'));
        }
        return paths;
    }

    // Starts the program (a run of its own after those before, in the same folders) with
    // the files, and waits until it is read over AT-SPI with its working layout up.
    [[nodiscard]] QProcess *start(const QStringList &files)
    {
        QProcess *const program = m_program->start(*m_display, files, m_atspi.session());
        if (!program)
            return nullptr;
        bool found = false;
        const bool up = QTest::qWaitFor(
            [&] {
                return (found || (found = m_atspi.findApplication(program->processId()))) &&
                       !m_atspi
                            .shownNamed(QStringLiteral("combo box"), QStringLiteral("Video Format"))
                            .isEmpty();
            },
            readyTimeout);
        return up ? program : nullptr;
    }

    [[nodiscard]] std::optional<PrivateDesktop::WindowId> window(const QProcess &program) const
    {
        const std::optional<PrivateDesktop::Window> shown =
            m_display->windowOf(program.processId());
        return shown ? std::optional(shown->id) : std::nullopt;
    }

    // The question over AT-SPI: the banner, an alert message, and its text, both named by it.
    [[nodiscard]] bool asks(const QString &question) const
    {
        return !m_atspi.shownNamed(QStringLiteral("alert message"), question).isEmpty() &&
               !m_atspi.shownNamed(QStringLiteral("label"), question).isEmpty();
    }

    // Tab until the button of that name has the focus, as a keyboard user does.
    [[nodiscard]] bool focusByKeyboard(PrivateDesktop::WindowId window, const QString &name) const
    {
        const QString button = m_atspi.shownNamed(QStringLiteral("push button"), name);
        for (int i = 0; i < 40 && !button.isEmpty(); ++i) {
            if (m_atspi.hasState(button, AtSpiReader::focusedState))
                return true;
            m_display->press(window, QStringLiteral("Tab"));
            QTest::qWait(50);
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString skipped = startDesktop(); !skipped.isEmpty())
            QSKIP(qPrintable(skipped));
    }
    void init() { m_program = std::make_unique<RealProgram>(); }
    void cleanup() { m_program.reset(); }

    // Killed while the last two of four files convert: the next start asks about those two,
    // and Restore converts them, and nothing else, into their places beside their sources.
    void killedMidBatchGoesOnWithTheRest()
    {
        QVERIFY(installFFmpeg());
        const QStringList files =
            sources({QStringLiteral("done-1.mov"), QStringLiteral("done-2.mov"),
                     QStringLiteral("held-3.mov"), QStringLiteral("held-4.mov")});
        QProcess *const first = start(files);
        QVERIFY(first);
        const std::optional<PrivateDesktop::WindowId> firstWindow = window(*first);
        QVERIFY(firstWindow);
        // Ctrl+Return until the batch runs and the journal holds the first two as done.
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (!QFileInfo::exists(conversions()))
                    m_display->press(*firstWindow, QStringLiteral("Return"),
                                     PrivateDesktop::Modifier::control);
                const std::optional<SessionRecord> kept = SessionJournal(journal()).load();
                return kept && kept->finished.size() == 2 && kept->batch && kept->batch->running;
            },
            readyTimeout));
        QCOMPARE(::kill(static_cast<pid_t>(first->processId()), SIGKILL), 0);
        QVERIFY(first->waitForFinished(readyTimeout));
        QVERIFY(QFile::remove(conversions()));
        writeFile(m_program->path(QStringLiteral("release")), {});

        QProcess *const second = start({});
        QVERIFY(second);
        const QString question = QStringLiteral("Restore 2 files from your last session?");
        QTRY_VERIFY_WITH_TIMEOUT(asks(question), readyTimeout);
        QVERIFY(!m_atspi.shownNamed(QStringLiteral("push button"), QStringLiteral("Not Now"))
                     .isEmpty());
        const std::optional<PrivateDesktop::WindowId> secondWindow = window(*second);
        QVERIFY(secondWindow);
        QVERIFY(focusByKeyboard(*secondWindow, QStringLiteral("Restore")));
        saveScreenshot(m_display->screenshot(), QStringLiteral("restore-prompt-x11-focused"));
        m_display->press(*secondWindow, QStringLiteral("Return"));

        const QStringList outputs = {QStringLiteral("done-1.mp4"), QStringLiteral("done-2.mp4"),
                                     QStringLiteral("held-3.mp4"), QStringLiteral("held-4.mp4")};
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(m_program->path(QStringLiteral("media/held-4.mp4"))) &&
                QFileInfo::exists(m_program->path(QStringLiteral("media/held-3.mp4"))),
            readyTimeout);
        QStringList converted = linesOf(conversions());
        converted.sort();
        QCOMPARE(converted, files.mid(2));
        QTRY_VERIFY(!asks(question));
        QDir media(m_program->path(QStringLiteral("media")));
        QCOMPARE(media.entryList({QStringLiteral("*.mp4")}, QDir::Files), outputs);
    }

    // A quit with files left offers them at the next start; after a clear, a quit with the
    // queue empty offers nothing.
    void cleanQuit_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::newRow("files left") << false;
        QTest::newRow("queue cleared") << true;
    }
    void cleanQuit()
    {
        QFETCH(bool, clear);
        QVERIFY(installFFmpeg());
        QProcess *const first = start(sources({QStringLiteral("left.mov")}));
        QVERIFY(first);
        const std::optional<PrivateDesktop::WindowId> firstWindow = window(*first);
        QVERIFY(firstWindow);
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_atspi.shownNamed(QStringLiteral("list item"), QStringLiteral("left.mov")).isEmpty(),
            readyTimeout);
        // Kept before it is cleared.
        QTRY_VERIFY_WITH_TIMEOUT(SessionJournal(journal()).load(), readyTimeout);
        if (clear) {
            m_display->press(*firstWindow, QStringLiteral("BackSpace"),
                             PrivateDesktop::Modifier::control);
            QTRY_VERIFY(m_atspi.shown(QStringLiteral("list item")).isEmpty());
        }
        m_display->press(*firstWindow, QStringLiteral("q"), PrivateDesktop::Modifier::control);
        QVERIFY(first->waitForFinished(readyTimeout));
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);

        QVERIFY(start({}));
        const QString question = QStringLiteral("Restore 1 file from your last session?");
        if (!clear) {
            QTRY_VERIFY_WITH_TIMEOUT(asks(question), readyTimeout);
            return;
        }
        // What the last session left is read within moments of the start.
        QTest::qWait(1'000);
        QVERIFY(m_atspi.shown(QStringLiteral("alert message")).isEmpty());
        QVERIFY(
            m_atspi.shownNamed(QStringLiteral("push button"), QStringLiteral("Restore")).isEmpty());
    }
};

PELKO_REGISTER_TEST(SessionRestoreTest)
#include "tst_sessionrestore.moc"
