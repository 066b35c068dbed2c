/*
 * Starts the real converter once, with a shell script in place of FFmpeg, works it through
 * accessibility actions and key presses, and checks what AT-SPI reports back. All the tests share
 * that one program, so each builds on the state the one before left: default choices, closed menus
 * and an empty queue. Accessible items are handled as string paths, an empty one meaning that
 * nothing of that role and name is shown. The program answers from another process, so a check
 * that follows an action mostly retries until it holds or times out.
 */
#include "AtSpiReader.h"
#include "FakeExecutable.h"
#include "RealProgram.h"
#include "TestRegistry.h"
#include "XvfbDesktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace pelko::test;
using namespace pelko::uitest;

namespace {

// In milliseconds, for starting the program and for loading many files; the plain QTRY macros give
// up after Qt's default of five seconds.
constexpr int readyTimeout = 30'000;
// Debian's ffmpeg: software encoders for every format and codec.
const QString ffmpegScript =
    QStringLiteral("case \"$1\" in\n"
                   "  -version) echo 'ffmpeg version 6.1.1' ;;\n"
                   "  -hide_banner) printf ' %s\\n' 'V....D libx264 H.264' 'V....D libx265 HEVC' "
                   "'V....D libvpx-vp9 VP9' 'V....D libsvtav1 AV1' 'V....D prores_ks ProRes' "
                   "'A....D libmp3lame MP3' 'A....D libopus Opus' 'A....D libvorbis Vorbis' "
                   "'A....D flac FLAC' 'A....D wavpack WavPack' 'A....D wmav2 WMA' ;;\n"
                   "  *) exit 1 ;;\n"
                   "esac\n");

} // namespace

// The real program on a display and a bus of its own, read over AT-SPI as a screen reader
// reads it: every sidebar picker tells its choice, the disabled stay disabled, and the
// queue tells which of its rows is current.
class AtSpiTest : public AtSpiDesktopTest {
    Q_OBJECT

    std::unique_ptr<RealProgram> m_program;

    // Presses the mode's button as a screen reader does.
    [[nodiscard]] bool switchTo(const QString &mode) const
    {
        // True says that the press was accepted, not that the sidebar has changed; a test that
        // reads the new mode's pickers has to wait for them.
        return m_atspi.pressAction(m_atspi.shownNamed(QStringLiteral("push button"), mode));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A reason in the string means that there is no desktop to test on. Skipping here, before
        // the program is made, skips the tests as well.
        if (const QString skipped = startDesktop(); !skipped.isEmpty())
            QSKIP(qPrintable(skipped));
        m_program = std::make_unique<RealProgram>();
        const QString ffmpeg =
            writeFakeExecutable(m_program->path(QStringLiteral("bin/ffmpeg")), ffmpegScript);
        // Written before the start, so the program finds the script's path in its settings when it
        // comes up.
        QVERIFY(m_program->writeSettings({QStringLiteral("customFFmpegPath=") + ffmpeg}));
        QVERIFY(m_program->start(*m_display, {}, m_atspi.session()));
        // Up once FFmpeg is found and the sidebar shows its pickers.
        bool found = false;
        // The combo box is asked for only after the application has been found, and `found` keeps
        // that result, so later tries do not search for the application again.
        QVERIFY(QTest::qWaitFor(
            [this, &found] {
                return (found || (found = m_atspi.findApplication(m_program->pid()))) &&
                       !m_atspi
                            .shownNamed(QStringLiteral("combo box"), QStringLiteral("Video Format"))
                            .isEmpty();
            },
            readyTimeout));
    }

    // Null when initTestCase() skipped, which reset() takes as well.
    void cleanupTestCase() { m_program.reset(); }

    // Names and choices go together by position: in the video row index 5 pairs "Audio track" with
    // "Encode audio cleanly (recommended)". The choices are the ones a fresh program starts with,
    // so this runs before the tests that change them.
    void everyPickerTellsItsChoice_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("pickers");
        QTest::addColumn<QStringList>("choices");
        QTest::newRow("video") << QStringLiteral("Video → Video")
                               << QStringList{"Video Format", "Quality",      "Resolution",
                                              "Frame rate",   "Tracks",       "Audio track",
                                              "Loudness",     "Save Location"}
                               << QStringList{
                                      "MP4 (H.264)",     "High",
                                      "Keep original",   "Keep original",
                                      "Main audio only", "Encode audio cleanly (recommended)",
                                      "Keep original",   "Ask when converting"};
        QTest::newRow("audio") << QStringLiteral("Audio → Audio")
                               << QStringList{"Audio Format", "Quality",  "Sample rate",
                                              "Channels",     "Loudness", "Save Location"}
                               << QStringList{"MP3",           "Best",
                                              "Keep original", "Keep original",
                                              "Keep original", "Ask when converting"};
    }
    void everyPickerTellsItsChoice()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, pickers);
        QFETCH(QStringList, choices);
        QVERIFY(switchTo(mode));
        // Waits for the switch by counting: the video mode shows eight pickers and the audio mode
        // six. Modes with equal counts could not be told apart here, and the names below might be
        // read too early.
        QTRY_COMPARE(m_atspi.shown(QStringLiteral("combo box")).size(), pickers.size());

        // Collected in the order the reader lists the pickers, so a picker in the wrong place
        // fails as well as a wrong name.
        QStringList names;
        QStringList texts;
        for (const QString &picker : m_atspi.shown(QStringLiteral("combo box"))) {
            names.append(m_atspi.nameOf(picker));
            texts.append(m_atspi.textOf(picker));
            QVERIFY(m_atspi.hasState(picker, AtSpiReader::enabledState));
        }
        // Names first: if a picker is missing or moved, this says so before the choices fail for
        // the same reason.
        QCOMPARE(names, pickers);
        QCOMPARE(texts, choices);
    }

    // A choice made with the keyboard is what is read next; the choice back, too.
    void choiceIsReadAfterIt_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // The format comes first among each mode's rows because the other mode has no picker of
        // that name. Finding it proves that the switch is through, before "Quality", a name both
        // modes use, is looked up. The plain literals become QString from UTF-8, which keeps the
        // arrows.
        QTest::newRow("video format") << "Video → Video"
                                      << "Video Format"
                                      << "MP4 (H.264)"
                                      << "MP4 (HEVC / H.265)";
        QTest::newRow("video quality") << "Video → Video"
                                       << "Quality"
                                       << "High"
                                       << "Balanced";
        QTest::newRow("resolution") << "Video → Video"
                                    << "Resolution"
                                    << "Keep original"
                                    << "4K (2160p max)";
        QTest::newRow("frame rate") << "Video → Video"
                                    << "Frame rate"
                                    << "Keep original"
                                    << "60 fps";
        QTest::newRow("audio track") << "Video → Video"
                                     << "Audio track"
                                     << "Encode audio cleanly (recommended)"
                                     << "Copy original audio track";
        QTest::newRow("save location") << "Video → Video"
                                       << "Save Location"
                                       << "Ask when converting"
                                       << "Same folder as original";
        // From here on the rows are in the audio mode, so the mode changes once within the table
        // and not at every row.
        QTest::newRow("audio format") << "Audio → Audio"
                                      << "Audio Format"
                                      << "MP3"
                                      << "AAC (M4A)";
        QTest::newRow("audio quality") << "Audio → Audio"
                                       << "Quality"
                                       << "Best"
                                       << "Good";
        QTest::newRow("sample rate") << "Audio → Audio"
                                     << "Sample rate"
                                     << "Keep original"
                                     << "48 kHz (Video / Studio)";
        QTest::newRow("channels") << "Audio → Audio"
                                  << "Channels"
                                  << "Keep original"
                                  << "Stereo (2.0)";
    }
    void choiceIsReadAfterIt()
    {
        QFETCH(QString, mode);
        QFETCH(QString, picker);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QVERIFY(switchTo(mode));
        QString path;
        // The assignment is inside the macro on purpose: each retry looks the picker up again, and
        // `path` holds the result of the one that succeeded.
        QTRY_VERIFY(!(path = m_atspi.shownNamed(QStringLiteral("combo box"), picker)).isEmpty());
        QCOMPARE(m_atspi.textOf(path), before);
        // Keys are sent to an X window, so its id is needed next to the accessible path.
        const std::optional<PrivateDesktop::Window> window = m_display->windowOf(m_program->pid());
        QVERIFY(window);
        // An error reply has no boolean as its first argument; value(0) then converts to false and
        // the comparison fails, as it does for a refusal.
        QCOMPARE(
            m_atspi
                .call(path, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GrabFocus"))
                .arguments()
                .value(0)
                .toBool(),
            true);
        // The key goes to the window, which passes it to the item that has the focus. Sent too
        // early, Down would act on another item.
        QTRY_VERIFY(m_atspi.hasState(path, AtSpiReader::focusedState));
        m_display->press(window->id, QStringLiteral("Down"));
        QTRY_COMPARE(m_atspi.textOf(path), after);
        // Undoes the choice, so the next row and the later tests find the defaults again.
        m_display->press(window->id, QStringLiteral("Up"));
        QTRY_COMPARE(m_atspi.textOf(path), before);
    }

    // The menus as a screen reader meets them: the bar's titles and the entries are menu
    // entries read by their words that press and name their keys; with real keys, Alt and
    // a title's letter opens its menu, and an entry's letter chooses it.
    void menusOpenAndChooseByTheirLetters()
    {
        const std::optional<PrivateDesktop::Window> window = m_display->windowOf(m_program->pid());
        QVERIFY(window);
        const QString menuItem = QStringLiteral("menu item");
        // The role matters: the sidebar's or queue's push button of the same name, "Convert", is
        // not meant here.
        const QString convert = m_atspi.shownNamed(menuItem, QStringLiteral("Convert"));
        QVERIFY(!convert.isEmpty());
        QCOMPARE(m_atspi.keyBindingOf(convert), QStringLiteral("Alt+C"));
        // The entry is not shown while the menu is closed, so finding it later proves that the
        // menu has opened.
        QVERIFY(m_atspi.shownNamed(menuItem, QStringLiteral("Video → Audio")).isEmpty());

        QVERIFY(m_atspi.pressAction(convert));
        QString entry;
        QTRY_VERIFY(
            !(entry = m_atspi.shownNamed(menuItem, QStringLiteral("Video → Audio"))).isEmpty());
        // Inside the open menu the letter alone is the key, without the Alt that the title needs.
        QCOMPARE(m_atspi.keyBindingOf(entry), QStringLiteral("A"));
        QVERIFY(m_atspi.pressAction(entry));
        // The program was in a video mode without this picker, so its appearance shows that the
        // entry was carried out.
        QTRY_VERIFY(!m_atspi.shownNamed(QStringLiteral("combo box"), QStringLiteral("Audio Format"))
                         .isEmpty());
        // Waits until the menu has closed, so that the Alt+C below opens it anew and does not go
        // to a menu still open.
        QTRY_VERIFY(m_atspi.shownNamed(menuItem, QStringLiteral("Video → Audio")).isEmpty());

        // The same way again with real keys. It starts in the audio picker's mode, so choosing "v"
        // has a visible effect.
        m_display->press(window->id, QStringLiteral("c"), PrivateDesktop::Modifier::alt);
        QTRY_VERIFY(
            !(entry = m_atspi.shownNamed(menuItem, QStringLiteral("Video → Video"))).isEmpty());
        QCOMPARE(m_atspi.keyBindingOf(entry), QStringLiteral("V"));
        m_display->press(window->id, QStringLiteral("v"));
        QTRY_VERIFY(!m_atspi.shownNamed(QStringLiteral("combo box"), QStringLiteral("Video Format"))
                         .isEmpty());
        QTRY_VERIFY(m_atspi.shownNamed(menuItem, QStringLiteral("Video → Video")).isEmpty());

        // Now the other letter, from the video mode, so that "a" is proved by a change of pickers
        // too.
        m_display->press(window->id, QStringLiteral("c"), PrivateDesktop::Modifier::alt);
        QTRY_VERIFY(!m_atspi.shownNamed(menuItem, QStringLiteral("Video → Audio")).isEmpty());
        m_display->press(window->id, QStringLiteral("a"));
        QTRY_VERIFY(!m_atspi.shownNamed(QStringLiteral("combo box"), QStringLiteral("Audio Format"))
                         .isEmpty());
        // Leaves the video mode behind. presetsMenuAppliesAPreset() takes the appearing Audio
        // Format picker as proof that its preset was applied, which would hold at once if the
        // audio mode were still on.
        m_display->press(window->id, QStringLiteral("c"), PrivateDesktop::Modifier::alt);
        QTRY_VERIFY(!m_atspi.shownNamed(menuItem, QStringLiteral("Video → Video")).isEmpty());
        m_display->press(window->id, QStringLiteral("v"));
        QTRY_VERIFY(!m_atspi.shownNamed(QStringLiteral("combo box"), QStringLiteral("Video Format"))
                         .isEmpty());
    }

    // The Presets menu reads the file afresh when it opens: a preset saved elsewhere is an
    // entry of its own letter, which applies the preset's mode.
    void presetsMenuAppliesAPreset()
    {
        const QString file = m_program->path(QStringLiteral("config/pelko-converter/presets.json"));
        // open() does not create folders, so the path is made first.
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile presets(file);
        QVERIFY(presets.open(QIODevice::WriteOnly));
        // The line break in the raw string falls between two JSON members, where white space is
        // allowed. The preset names just a mode, which is enough to see it applied.
        presets.write(R"({"version": 1, "presets": [{"name": "Podcast",
            "settings": {"mode": "audioToAudio"}}]})");
        // Closing writes out what QFile still buffers, so the program reads the whole file when
        // the menu opens below.
        presets.close();

        const QString menuItem = QStringLiteral("menu item");
        const QString title = m_atspi.shownNamed(menuItem, QStringLiteral("Presets"));
        QVERIFY(!title.isEmpty());
        QCOMPARE(m_atspi.keyBindingOf(title), QStringLiteral("Alt+P"));
        QVERIFY(m_atspi.pressAction(title));
        QString entry;
        QTRY_VERIFY(!(entry = m_atspi.shownNamed(menuItem, QStringLiteral("Podcast"))).isEmpty());
        // The letter is the name's first, "P"; it does not clash with the title's key, which is
        // Alt+P.
        QCOMPARE(m_atspi.keyBindingOf(entry), QStringLiteral("P"));
        // Looked up while the menu is open: pressing the preset further down closes it, and these
        // entries with it.
        QVERIFY(!m_atspi.shownNamed(menuItem, QStringLiteral("Save Current Settings as Preset…"))
                     .isEmpty());
        QVERIFY(!m_atspi.shownNamed(menuItem, QStringLiteral("Manage Presets…")).isEmpty());
        QVERIFY(m_atspi.pressAction(entry));
        QTRY_VERIFY(!m_atspi.shownNamed(QStringLiteral("combo box"), QStringLiteral("Audio Format"))
                         .isEmpty());
        // Back to the video mode, so the preset leaves no trace in the tests that follow.
        QVERIFY(switchTo(QStringLiteral("Video → Video")));
        QTRY_VERIFY(!m_atspi.shownNamed(QStringLiteral("combo box"), QStringLiteral("Video Format"))
                         .isEmpty());
    }

    // The empty queue's Convert button.
    void disabledStaysDisabled()
    {
        const QString convert =
            m_atspi.shownNamed(QStringLiteral("push button"), QStringLiteral("Convert"));
        // Comes before the others because they check that states are absent, which says something
        // only about an item that was really found.
        QVERIFY(!convert.isEmpty());
        QVERIFY(!m_atspi.hasState(convert, AtSpiReader::enabledState));
        // A disabled button must not take the focus either, or Tab would stop at a control that
        // does nothing.
        QVERIFY(!m_atspi.hasState(convert, AtSpiReader::focusableState));
    }

    // The popover's switch that skips files already converted, as a screen reader finds it
    // behind the gear button: named and off; its toggle turns it on and its press off
    // again, as the tests after it expect, and the program keeps each in the user's settings.
    void skipSwitchIsReadAndKept()
    {
        const QString gear = m_atspi.shownNamed(QStringLiteral("push button"),
                                                QStringLiteral("Performance & FFmpeg settings"));
        QVERIFY(m_atspi.pressAction(gear));
        QString skip;
        QTRY_VERIFY(!(skip = m_atspi.shownNamed(QStringLiteral("check box"),
                                                QStringLiteral("Skip files already converted")))
                         .isEmpty());
        QVERIFY(!m_atspi.hasState(skip, AtSpiReader::checkedState));
        // Reads the file anew at each call. It returns nothing when the file cannot be opened, so
        // a retry simply goes on until the program has written it.
        const auto stored = [this] {
            QFile settings(m_program->path(QStringLiteral("config/Pelko/Pelko Converter.conf")));
            return settings.open(QIODevice::ReadOnly) ? settings.readAll() : QByteArray();
        };

        // Named here, while the call below uses the default action, so both ways of working the
        // switch are tried.
        QVERIFY(m_atspi.pressAction(skip, QStringLiteral("Toggle")));
        QTRY_VERIFY(m_atspi.hasState(skip, AtSpiReader::checkedState));
        // The state on screen may change before the file does, so the file gets a wait of its own.
        // The second argument puts the file's content into the failure message.
        QTRY_VERIFY2(stored().contains("pelko.skipExisting=true"), stored());
        QVERIFY(m_atspi.pressAction(skip));
        QTRY_VERIFY(!m_atspi.hasState(skip, AtSpiReader::checkedState));
        // The entry must be there with the value false; leaving it out of the file would not do.
        QTRY_VERIFY2(stored().contains("pelko.skipExisting=false"), stored());
        // A second press on the gear closes the popover. Without it, the popover would still be
        // open when the next test sends its keys.
        QVERIFY(m_atspi.pressAction(gear));
        QTRY_VERIFY(m_atspi
                        .shownNamed(QStringLiteral("check box"),
                                    QStringLiteral("Skip files already converted"))
                        .isEmpty());
    }

    // A long queue by keyboard: Tab reaches its current row, End makes the last of 500
    // current and Home the first again; each is on screen, focused and selected.
    void queueTellsItsCurrentRow()
    {
        QVERIFY(switchTo(QStringLiteral("Video → Video")));
        // Copies of one short valid clip, which are read without a complaint.
        QStringList files;
        for (int i = 0; i < 500; ++i) {
            // Padded to three digits: 7 gives "clip-007.ts", and the last one is "clip-499.ts".
            // The names are looked up in this form below.
            files << m_program->path(
                QStringLiteral("queue/clip-%1.ts").arg(i, 3, 10, QLatin1Char('0')));
            QVERIFY(QDir().mkpath(QFileInfo(files.last()).path()));
            // QFile::copy does not overwrite and fails on an existing file, so each name may be
            // used just once.
            QVERIFY(QFile::copy(QStringLiteral(PELKO_MEDIA_FIXTURES "/valid-3s.ts"), files.last()));
        }
        // A second start hands them to the program, as opening them from a file manager does.
        QProcess *const opener = m_program->start(*m_display, files, m_atspi.session());
        QVERIFY(opener);
        // The second process ends by itself once it has passed the files on; the first one, known
        // to m_program by its pid, keeps running.
        QVERIFY(opener->waitForFinished(readyTimeout));
        QCOMPARE(opener->exitCode(), 0);
        QString first;
        // Five hundred files have to arrive first, so this wait gets the long limit.
        QTRY_VERIFY_WITH_TIMEOUT(!(first = m_atspi.shownNamed(QStringLiteral("list item"),
                                                              QStringLiteral("clip-000.ts")))
                                      .isEmpty(),
                                 readyTimeout);
        const std::optional<PrivateDesktop::Window> window = m_display->windowOf(m_program->pid());
        QVERIFY(window);
        // The number of stops before the queue is not fixed here, so Tab is pressed until the row
        // has the focus, at most 40 times. The 50 ms let the focus move and be reported; without
        // them the loop could press once more and leave the row again.
        for (int i = 0; i < 40 && !m_atspi.hasState(first, AtSpiReader::focusedState); ++i) {
            m_display->press(window->id, QStringLiteral("Tab"));
            QTest::qWait(50);
        }
        // The loop also ends at its limit, so the focus is checked once more.
        QVERIFY(m_atspi.hasState(first, AtSpiReader::focusedState));
        QVERIFY(m_atspi.hasState(first, AtSpiReader::selectedState));
        QVERIFY(!m_atspi.shownNamed(QStringLiteral("list"), QStringLiteral("Queue")).isEmpty());

        m_display->press(window->id, QStringLiteral("End"));
        QString last;
        // The last row is found only after the list has scrolled to it, so this also proves that
        // End moved the view.
        QTRY_VERIFY(
            !(last = m_atspi.shownNamed(QStringLiteral("list item"), QStringLiteral("clip-499.ts")))
                 .isEmpty());
        QTRY_VERIFY(m_atspi.hasState(last, AtSpiReader::focusedState));
        QVERIFY(m_atspi.hasState(last, AtSpiReader::selectedState));

        m_display->press(window->id, QStringLiteral("Home"));
        // Looked up again, since the row had scrolled out of view and the old path need not name
        // it any more.
        QTRY_VERIFY(!(first = m_atspi.shownNamed(QStringLiteral("list item"),
                                                 QStringLiteral("clip-000.ts")))
                         .isEmpty());
        QTRY_VERIFY(m_atspi.hasState(first, AtSpiReader::focusedState));
        QVERIFY(m_atspi.hasState(first, AtSpiReader::selectedState));
        // Once the view is back at the top, the last row must no longer count as shown.
        QTRY_VERIFY(m_atspi.shownNamed(QStringLiteral("list item"), QStringLiteral("clip-499.ts"))
                        .isEmpty());

        // Cleared, as the tests before found it.
        m_display->press(window->id, QStringLiteral("BackSpace"),
                         PrivateDesktop::Modifier::control);
        // With no row left, the queue is empty again, which disabledStaysDisabled() relies on for
        // its Convert button.
        QTRY_VERIFY(m_atspi.shown(QStringLiteral("list item")).isEmpty());
    }
};

// The class has Q_OBJECT but is defined in a .cpp file, so the moc output has to be included below
// it.
PELKO_REGISTER_TEST(AtSpiTest)
#include "tst_atspi.moc"
