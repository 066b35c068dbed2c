#include "AppTheme.h"
#include "DesktopTest.h"
#include "LocalHttpServer.h"
#include "WindowChecks.h"
#include "XvfbDesktop.h"

#include <QTest>

#include <csignal>

using namespace pelko;
using namespace pelko::test;
using namespace pelko::uitest;

namespace {

// Generous: other builds may be keeping the machine busy.
constexpr int readyTimeout = 30'000;

// The window's smallest size.
constexpr QSize minimumSize(880, 580);

} // namespace

// The window's main flows with the real program on a desktop of its own, X11 or Wayland,
// each as the user meets it: the first frame, the update panel from the Help menu by
// keyboard, a second start handing over its files.
class DesktopSessionTest : public DesktopTest {
    Q_OBJECT

    [[nodiscard]] QString name() const { return PrivateDesktop::name(m_kind); }

    // Conversions log their input and hang. `more` adds settings.
    [[nodiscard]] bool installFFmpeg(const QStringList &more = {}) const
    {
        return m_program->useFFmpeg(
            QStringLiteral("prev=\n"
                           "for arg; do [ \"$prev\" = -i ] && echo \"$arg\" >> '%1'; "
                           "prev=$arg; done\n"
                           "exec sleep 60\n")
                .arg(inputLog()),
            more);
    }
    [[nodiscard]] QString inputLog() const { return m_program->path(QStringLiteral("inputs")); }

    // The program's main window once its first frame shows in its place: the canvas in
    // the look asked for just inside its left edge half-way down, and the sidebar below
    // Convert. With the picture of the screen then.
    [[nodiscard]] std::optional<std::pair<PrivateDesktop::Window, QImage>>
    firstFrame(bool dark) const
    {
        const QColor canvas = AppTheme::color(ThemeColor::canvasBackground, dark);
        const QColor sidebar = AppTheme::color(ThemeColor::sidebarBackground, dark);
        std::optional<PrivateDesktop::Window> window;
        QImage screen;
        const bool shown = QTest::qWaitFor(
            [&] {
                window = m_desktop->windowOf(m_program->pid());
                if (!window)
                    return m_program->process().state() == QProcess::NotRunning;
                const QRect place = window->geometry;
                screen = m_desktop->screenshot();
                return screen.rect().contains(place) &&
                       nearColor(screen.pixelColor(place.left() + 4, place.center().y()), canvas) &&
                       nearColor(screen.pixelColor(place.right() - 24, place.bottom() - 4),
                                 sidebar);
            },
            readyTimeout);
        if (!shown || !window)
            return std::nullopt;
        return std::pair{*window, screen};
    }

    // Two files to convert.
    [[nodiscard]] QStringList writeSources() const
    {
        const QStringList files{m_program->path(QStringLiteral("media/clip.mp4")),
                                m_program->path(QStringLiteral("media/holiday/trip.mkv"))};
        for (const QString &file : files)
            writeFile(file, QByteArray(1000, 'x'));
        return installFFmpeg() ? files : QStringList();
    }

    // Convert (Ctrl+Return), again until the files have reached the queue: the
    // conversions then run on those files alone.
    [[nodiscard]] bool convertsOnly(const PrivateDesktop::Window &window,
                                    const QStringList &files) const
    {
        const bool started = QTest::qWaitFor(
            [&] {
                m_desktop->press(window.id, QStringLiteral("Return"),
                                 PrivateDesktop::Modifier::control);
                return linesOf(inputLog()).size() >= files.size();
            },
            readyTimeout);
        QStringList converted = linesOf(inputLog());
        converted.sort();
        QStringList expected = files;
        expected.sort();
        return started && converted == expected;
    }

    // Ends the program as a stop signal does.
    void stopProgram() const
    {
        QCOMPARE(::kill(static_cast<pid_t>(m_program->pid()), SIGTERM), 0);
        QVERIFY(m_program->process().waitForFinished(readyTimeout));
        QCOMPARE(m_program->process().exitCode(), 128 + SIGTERM);
    }

public:
    using DesktopTest::DesktopTest;

private Q_SLOTS:

    // The window comes up at least at its smallest size, on the screen, and its first
    // frame shows the canvas and the sidebar in the look the settings ask for.
    void firstFrame_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void firstFrame()
    {
        QFETCH(bool, dark);
        QVERIFY(installFFmpeg(
            {QStringLiteral("pelko.appearanceMode=") + QLatin1String(dark ? "dark" : "light")}));
        QVERIFY(m_program->start(*m_desktop, {}));
        const auto frame = firstFrame(dark);
        QVERIFY2(frame, "the first frame showed");
        const QRect shown = frame->first.geometry;
        QVERIFY2(shown.width() >= minimumSize.width() && shown.height() >= minimumSize.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
        saveScreenshot(
            frame->second.copy(shown),
            QStringLiteral("desktop-%1-first-frame-%2").arg(name(), dark ? "dark" : "light"));
        stopProgram();
    }

    // Alt+H opens Help, the arrows walk past "Pelko Converter Help" and "Donate /
    // Support…" to "Check for Updates…", Return asks the update site, and the panel
    // opens in a window of its own with the answer.
    void updatePanelFromTheHelpMenu()
    {
        LocalHttpServer server;
        QVERIFY(server.isListening());
        // The site's page names no newer version: the silent check at start shows nothing.
        server.setResponse("/downloads/README.md",
                           {.status = 200, .body = "# Notes\n", .headers = {}});
        QVERIFY(installFFmpeg());
        QProcessEnvironment sites;
        sites.insert(QStringLiteral("PELKO_UPDATE_SITE"), server.address().toString());
        sites.insert(QStringLiteral("PELKO_UPDATE_MIRROR"), server.address().toString());
        QVERIFY(m_program->start(*m_desktop, {}, sites));
        const auto frame = firstFrame(false);
        QVERIFY2(frame, "the first frame showed");
        const PrivateDesktop::Window window = frame->first;
        QTRY_VERIFY_WITH_TIMEOUT(server.requestedPaths().contains("/downloads/README.md"),
                                 readyTimeout);
        const qsizetype silentChecks = server.requestedPaths().size();
        QCOMPARE(m_desktop->windowsOf(m_program->pid()).size(), 1);

        // Each key changes what the window shows: the menu opens, then each item lights in
        // turn; the next key waits for that.
        QVERIFY(m_desktop->pressAndSee(window, QStringLiteral("h"), PrivateDesktop::Modifier::alt));
        for (int item = 0; item < 3; ++item)
            QVERIFY(m_desktop->pressAndSee(window, QStringLiteral("Down")));
        m_desktop->press(window.id, QStringLiteral("Return"));

        QList<PrivateDesktop::Window> windows;
        QTRY_COMPARE_WITH_TIMEOUT((windows = m_desktop->windowsOf(m_program->pid())).size(), 2,
                                  readyTimeout);
        // The panel shows before its check reaches the server.
        QTRY_VERIFY_WITH_TIMEOUT(server.requestedPaths().size() > silentChecks, readyTimeout);
        const QRect panel = windows.last().geometry;
        // The panel's up-to-date screen: its version chip, the success colour faint over
        // the card, which nothing in the main window shows.
        const QColor chip = blended(AppTheme::color(ThemeColor::success, false), 0.14,
                                    AppTheme::color(ThemeColor::cardBackground, false));
        const auto chipPixels = [&](const QImage &screen) {
            int matching = 0;
            for (int y = panel.top(); y <= panel.bottom(); ++y) {
                for (int x = panel.left(); x <= panel.right(); ++x)
                    matching += nearColor(screen.pixelColor(x, y), chip) ? 1 : 0;
            }
            return matching;
        };
        QImage screen;
        QVERIFY(QTest::qWaitFor(
            [&] {
                screen = m_desktop->screenshot();
                return screen.rect().contains(panel) && chipPixels(screen) > 300;
            },
            readyTimeout));
        saveScreenshot(screen, QStringLiteral("desktop-%1-update-panel").arg(name()));
        stopProgram();
    }

    // Files dragged from a file manager and dropped on the window join the queue, and
    // Convert converts them.
    void dropFromAFileManager()
    {
        if (!m_desktop->x11())
            QSKIP("A Wayland drag starts only from a pointer button held on the source's own "
                  "surface: the test would have to be a Wayland client with a surface and a "
                  "virtual pointer, which neither wtype nor grim gives.");
        const QStringList files = writeSources();
        QVERIFY(!files.isEmpty());
        QVERIFY(m_program->start(*m_desktop, {}));
        const auto frame = firstFrame(false);
        QVERIFY2(frame, "the first frame showed");
        QList<QUrl> urls;
        for (const QString &file : files)
            urls.append(QUrl::fromLocalFile(file));
        QVERIFY(m_desktop->x11()->drop(frame->first.id, frame->first.geometry.center(), urls));
        QVERIFY(convertsOnly(frame->first, files));
        stopProgram();
    }

    // A second start hands its files to the running window and ends at once; the window
    // converts them.
    void secondStartHandsOverItsFiles()
    {
        const QStringList files = writeSources();
        QVERIFY(!files.isEmpty());
        QVERIFY(m_program->start(*m_desktop, {}));
        const auto frame = firstFrame(false);
        QVERIFY2(frame, "the first frame showed");

        QProcess *second = m_program->start(*m_desktop, files);
        QVERIFY(second);
        QVERIFY(second->waitForFinished(readyTimeout));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(m_desktop->windowsOf(m_program->pid()).size(), 1);
        QVERIFY(convertsOnly(frame->first, files));
        stopProgram();
    }
};

PELKO_REGISTER_DESKTOP_TEST(DesktopSessionTest)
#include "tst_desktopsession.moc"
