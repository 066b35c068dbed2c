/*
 * Drives an AppController through a UiFixture, whose preferences, file panel, temporary folder and
 * record of opened addresses stand in for the desktop. A test first writes the files and
 * preferences it needs, then calls start, and where the outcome of the first search matters it
 * calls locate or waits for it. It then acts through the controller and checks both what the
 * controller shows and what reached the state, preferences or clipboard behind it. Steps that
 * finish in a later turn of the event loop are awaited with the QTRY macros; the rest are compared
 * at once.
 */
#include "TestRegistry.h"
#include "UiFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace pelko;
using namespace pelko::uitest;

class ControllerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiFixture> f;

private Q_SLOTS:
    // QTest runs this before each test function and again before each data row, so no preference
    // or file carries over. It leaves the start to the tests, since some must store preferences
    // first.
    void init() { f = std::make_unique<UiFixture>(); }
    void cleanup() { f.reset(); }

    void selectScreen_data()
    {
        QTest::addColumn<bool>("probing");
        QTest::addColumn<bool>("installation");
        QTest::addColumn<AppController::Screen>("screen");
        QTest::newRow("first search") << true << false << AppController::Screen::Probing;
        // A known installation outranks a running search: the probing flag decides between screens
        // only while nothing has been found.
        QTest::newRow("re-check with one known") << true << true << AppController::Screen::Working;
        QTest::newRow("found") << false << true << AppController::Screen::Working;
        QTest::newRow("none found") << false << false << AppController::Screen::MissingFFmpeg;
    }
    void selectScreen()
    {
        QFETCH(bool, probing);
        QFETCH(bool, installation);
        QFETCH(AppController::Screen, screen);
        QCOMPARE(AppController::selectScreen(probing, installation), screen);
    }

    // Launch without FFmpeg, then a located binary brings the working layout.
    void screensFollowTheSearch()
    {
        f->start();
        QCOMPARE(f->controller->screen(), AppController::Screen::Probing);
        // Recording begins after the start, so the first Probing screen is checked directly above
        // and is missing from the expected list below.
        QList<AppController::Screen> screens;
        connect(f->controller.get(), &AppController::screenChanged, this,
                [&] { screens.append(f->controller->screen()); });
        f->locate();
        QCOMPARE(f->controller->screen(), AppController::Screen::MissingFFmpeg);
        QVERIFY(!f->controller->hasInstallation());
        QCOMPARE(f->controller->statusLine(), QString());
        QCOMPARE(f->controller->ffmpegPathText(), "Not detected");

        // The binary is written only after the first search has come up empty, and the path handed
        // to the panel is what leads to it.
        const QString chosen = f->writeFFmpeg(f->dir.filePath(QStringLiteral("elsewhere/ffmpeg")));
        f->controller->chooseCustomFFmpegBinary();
        // The request for a file appears in a later turn, and accept needs one pending to answer.
        QTRY_VERIFY(f->panels.isPending());
        QVERIFY(!f->panels.choosesFolders());
        f->panels.accept({QUrl::fromLocalFile(chosen)});
        QTRY_COMPARE(f->controller->screen(), AppController::Screen::Working);
        QCOMPARE(f->controller->statusLine(), "FFmpeg 6.1.1");
        QCOMPARE(f->controller->ffmpegPathText(), chosen);
        QVERIFY(f->controller->showsResetToAuto());
        // The search for the chosen binary shows the probing screen meanwhile.
        QCOMPARE(screens, (QList<AppController::Screen>{AppController::Screen::MissingFFmpeg,
                                                        AppController::Screen::Probing,
                                                        AppController::Screen::Working}));
    }

    // A re-check while an installation is known keeps the working layout.
    void recheckKeepsWorkingLayout()
    {
        f->writeFFmpeg(f->ffmpegCandidate());
        f->start();
        f->locate();
        QCOMPARE(f->controller->screen(), AppController::Screen::Working);
        // The spy is made after the first search has settled, so it counts only screen changes
        // caused by the re-check.
        QSignalSpy screens(f->controller.get(), &AppController::screenChanged);
        f->controller->recheckFFmpeg();
        // Waiting for the search to begin keeps the next wait honest: without it, that wait could
        // pass before the re-check had started, and the count of 0 would prove nothing.
        QTRY_VERIFY(f->state->ffmpeg().isSearching());
        QCOMPARE(f->controller->screen(), AppController::Screen::Working);
        QTRY_VERIFY(!f->state->ffmpeg().isSearching());
        QCOMPARE(screens.count(), 0);
    }

    void resetToAutoForgetsTheCustomPath()
    {
        f->writeFFmpeg(f->ffmpegCandidate());
        // Nothing is ever written at this path. The reset is offered all the same, because it
        // follows from the stored choice and not from a binary being there.
        f->preferences.setValue(QStringLiteral("customFFmpegPath"),
                                f->dir.filePath(QStringLiteral("gone/ffmpeg")));
        f->start();
        QVERIFY(f->controller->showsResetToAuto());
        QSignalSpy changed(f->controller.get(), &AppController::customPathChanged);
        f->controller->resetToAuto();
        QVERIFY(!f->preferences.values.contains(QStringLiteral("customFFmpegPath")));
        QVERIFY(!f->controller->showsResetToAuto());
        QVERIFY(changed.count() >= 1);
        // With the stored path gone, a new search falls back to the candidate written at the top.
        QTRY_COMPARE(f->controller->ffmpegPathText(), f->ffmpegCandidate());
    }

    void appearanceIsStoredAndApplied()
    {
        f->start();
        QSignalSpy dark(&f->appearance, &WindowAppearance::darkChanged);
        f->controller->setAppearanceMode(qml::AppearanceMode::Case::Dark);
        QCOMPARE(f->preferences.values.value(QStringLiteral("pelko.appearanceMode")), "dark");
        QVERIFY(f->appearance.isDark());
        f->controller->setAppearanceMode(qml::AppearanceMode::Case::Light);
        QCOMPARE(f->preferences.values.value(QStringLiteral("pelko.appearanceMode")), "light");
        QVERIFY(!f->appearance.isDark());
        // One change to dark and one back to light make two signals, which also shows that the
        // window did not start out dark.
        QCOMPARE(dark.count(), 2);
        // The cast gets a bare number past the enum's type check; the mode must stay at Light, the
        // last one chosen.
        f->controller->setAppearanceMode(static_cast<qml::AppearanceMode::Case>(7));
        QCOMPARE(f->controller->appearanceMode(), qml::AppearanceMode::Case::Light);
    }

    // Choosing a job count changes the setting but not what the note says of Auto.
    void concurrencyChoiceLeavesTheNote()
    {
        f->start();
        const QString note = f->controller->concurrencyNote();
        QCOMPARE(note, "Auto runs up to 2 concurrent jobs for Video → Video.");
        f->controller->setMaxConcurrentJobs(8);
        QCOMPARE(f->state->userSettings().settings().maxConcurrentJobs, 8);
        QCOMPARE(f->controller->maxConcurrentJobs(), 8);
        // The index is a place in the list of choices, not a job count: place 5 holds 8 jobs,
        // while place 1 below holds 1.
        QCOMPARE(f->controller->concurrencyIndex(), 5);
        QCOMPARE(f->controller->concurrencyNote(), note);
        f->controller->setConcurrencyIndex(1);
        QCOMPARE(f->state->userSettings().settings().maxConcurrentJobs, 1);
        // The note depends on the mode, so switching it moves the figure from 2 to 6 although the
        // chosen count stays at 1.
        f->controller->switchMode(qml::ConversionMode::Case::AudioToAudio);
        QCOMPARE(f->controller->mode(), qml::ConversionMode::Case::AudioToAudio);
        QCOMPARE(f->controller->concurrencyNote(),
                 "Auto runs up to 6 concurrent jobs for Audio → Audio.");
    }

    void copiesTheInstallCommand()
    {
        f->osRelease = QStringLiteral("ID=fedora\n");
        f->start();
        QCOMPARE(f->controller->installCommand(), "sudo dnf install ffmpeg");
        f->controller->copyInstallCommand();
        QCOMPARE(QGuiApplication::clipboard()->text(), "sudo dnf install ffmpeg");
    }

    void linksOpenTheStoredAddresses()
    {
        // Only the support address is stored; the home page has no entry here and opens its
        // default.
        f->preferences.setValue(QStringLiteral("pelko.supportPageAddress"),
                                QStringLiteral("https://example.org/give"));
        f->start();
        f->controller->openSupportPage();
        f->controller->openHomePage();
        QCOMPARE(f->openedAddresses,
                 (QList<QUrl>{QUrl("https://example.org/give"), QUrl("https://pelko.app")}));
        QCOMPARE(f->controller->donateTooltip(), "Support development at https://example.org/give");
        QCOMPARE(f->controller->homeLabel(), "pelko.app");
    }

    void openedFilesReachTheQueue()
    {
        f->start();
        const QString clip = f->dir.filePath(QStringLiteral("clip.mp4"));
        QFile file(clip);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        // Only the clip exists on disk, and notes.txt has no media extension either, so the queue
        // must end up with one file of the two.
        f->controller->openFiles({clip, f->dir.filePath(QStringLiteral("notes.txt"))});
        QTRY_COMPARE(f->state->queue().files().size(), 1);
        QCOMPARE(f->state->queue().files().first().url, clip);
    }
};

// The generated moc code has to be included after the class, because a Q_OBJECT class defined in a
// source file has no header to carry it.
PELKO_REGISTER_TEST(ControllerTest)
#include "tst_controller.moc"
