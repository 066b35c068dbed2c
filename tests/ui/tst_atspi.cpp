#include "FakeExecutable.h"
#include "PrivateBus.h"
#include "RealProgram.h"
#include "TestRegistry.h"
#include "XvfbDesktop.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace pelko::test;
using namespace pelko::uitest;

namespace {

constexpr int readyTimeout = 30'000;
// AT-SPI's state bits.
constexpr uint checkedState = 4;
constexpr uint enabledState = 8;
constexpr uint focusableState = 11;
constexpr uint focusedState = 12;
constexpr uint selectedState = 23;
constexpr uint showingState = 25;

const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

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

// What the session bus's accessibility service answers: where the accessibility bus is.
class AccessibilityBus : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")

public:
    QString address;

public Q_SLOTS:
    QString GetAddress() const { return address; }
};

// The real program on a display and a bus of its own, read over AT-SPI as a screen reader
// reads it: every sidebar picker tells its choice, the disabled stay disabled, and the
// queue tells which of its rows is current.
class AtSpiTest : public QObject {
    Q_OBJECT

    PrivateBus m_bus;
    AccessibilityBus m_service;
    std::optional<QDBusConnection> m_reader;
    std::unique_ptr<XvfbDesktop> m_display;
    std::unique_ptr<RealProgram> m_program;
    QString m_application;

    // The program's session bus is the reader's, and its accessibility on.
    [[nodiscard]] QProcessEnvironment readerSession() const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        return environment;
    }

    [[nodiscard]] QDBusMessage call(const QString &path, const QString &interface,
                                    const QString &method, const QVariantList &arguments = {}) const
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(m_application, path, interface, method);
        message.setArguments(arguments);
        return m_reader->call(message);
    }

    [[nodiscard]] QVariant property(const QString &path, const QString &interface,
                                    const QString &name) const
    {
        const QDBusMessage reply = call(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, name});
        return reply.arguments().isEmpty()
                   ? QVariant()
                   : reply.arguments().first().value<QDBusVariant>().variant();
    }

    [[nodiscard]] QString nameOf(const QString &path) const
    {
        return property(path, accessibleInterface, QStringLiteral("Name")).toString();
    }

    [[nodiscard]] QString roleOf(const QString &path) const
    {
        const QDBusMessage reply = call(path, accessibleInterface, QStringLiteral("GetRoleName"));
        return reply.arguments().value(0).toString();
    }

    [[nodiscard]] bool hasState(const QString &path, uint state) const
    {
        const QDBusMessage reply = call(path, accessibleInterface, QStringLiteral("GetState"));
        const auto words = qdbus_cast<QList<uint>>(reply.arguments().value(0));
        return words.size() == 2 && (words[int(state / 32)] & (1u << (state % 32))) != 0;
    }

    // What a screen reader reads out as the item's text: its Text interface, else nothing.
    [[nodiscard]] QString textOf(const QString &path) const
    {
        const QDBusMessage reply =
            call(path, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString()
                                                          : QString();
    }

    [[nodiscard]] QStringList childrenOf(const QString &path) const
    {
        const QDBusMessage reply = call(path, accessibleInterface, QStringLiteral("GetChildren"));
        QStringList children;
        if (reply.arguments().isEmpty())
            return children;
        const auto array = reply.arguments().first().value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            QString service;
            QDBusObjectPath child;
            array.beginStructure();
            array >> service >> child;
            array.endStructure();
            children.append(child.path());
        }
        array.endArray();
        return children;
    }

    // The items on screen with the role, below the path.
    [[nodiscard]] QStringList shown(const QString &role, const QString &below = rootPath) const
    {
        QStringList found;
        for (const QString &child : childrenOf(below)) {
            if (!hasState(child, showingState))
                continue;
            if (roleOf(child) == role)
                found.append(child);
            found.append(shown(role, child));
        }
        return found;
    }

    [[nodiscard]] QString shownNamed(const QString &role, const QString &name) const
    {
        for (const QString &path : shown(role)) {
            if (nameOf(path) == name)
                return path;
        }
        return {};
    }

    // The index of the item's action of that name (its press unless named), -1 where it has
    // none.
    [[nodiscard]] int pressIndex(const QString &path,
                                 const QString &action = QStringLiteral("Press")) const
    {
        for (int i = 0; i < 4; ++i) {
            const QDBusMessage name =
                call(path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetName"), {i});
            if (name.type() != QDBusMessage::ReplyMessage)
                break;
            if (name.arguments().value(0).toString() == action)
                return i;
        }
        return -1;
    }

    // The key a screen reader names for the item's press.
    [[nodiscard]] QString keyBindingOf(const QString &path) const
    {
        return call(path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetKeyBinding"),
                    {pressIndex(path)})
            .arguments()
            .value(0)
            .toString();
    }

    // Presses the item, or does its action of that name, as a screen reader does.
    [[nodiscard]] bool pressAction(const QString &path,
                                   const QString &action = QStringLiteral("Press")) const
    {
        const int press = path.isEmpty() ? -1 : pressIndex(path, action);
        return press >= 0 && call(path, QStringLiteral("org.a11y.atspi.Action"),
                                  QStringLiteral("DoAction"), {press})
                                     .type() == QDBusMessage::ReplyMessage;
    }

    // Presses the mode's button as a screen reader does.
    [[nodiscard]] bool switchTo(const QString &mode) const
    {
        return pressAction(shownNamed(QStringLiteral("push button"), mode));
    }

    // The program's connection to the accessibility bus: the one of its process that
    // holds the accessible root.
    [[nodiscard]] bool findApplication()
    {
        const QDBusMessage names = m_reader->call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames")));
        for (const QString &name : names.arguments().value(0).toStringList()) {
            const QDBusMessage pid = m_reader->call(
                QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                               QStringLiteral("/org/freedesktop/DBus"),
                                               QStringLiteral("org.freedesktop.DBus"),
                                               QStringLiteral("GetConnectionUnixProcessID"))
                << name);
            if (pid.arguments().value(0).toLongLong() != m_program->pid())
                continue;
            m_application = name;
            if (call(rootPath, accessibleInterface, QStringLiteral("GetChildCount")).type() ==
                QDBusMessage::ReplyMessage)
                return true;
        }
        m_application.clear();
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!m_bus.start())
            QSKIP("no D-Bus daemon to test against");
        m_display = std::make_unique<XvfbDesktop>();
        if (!m_display->isRunning())
            QSKIP(qPrintable(PrivateDesktop::needs(PrivateDesktop::Kind::x11)));
        // One bus is both the session's and the accessibility bus.
        m_service.address = m_bus.address();
        m_reader = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("atspi"));
        QVERIFY(m_reader->registerObject(QStringLiteral("/org/a11y/bus"), &m_service,
                                         QDBusConnection::ExportAllSlots));
        QVERIFY(m_reader->registerService(QStringLiteral("org.a11y.Bus")));

        m_program = std::make_unique<RealProgram>();
        const QString ffmpeg =
            writeFakeExecutable(m_program->path(QStringLiteral("bin/ffmpeg")), ffmpegScript);
        QVERIFY(m_program->writeSettings({QStringLiteral("customFFmpegPath=") + ffmpeg}));
        QVERIFY(m_program->start(*m_display, {}, readerSession()));
        // Up once FFmpeg is found and the sidebar shows its pickers.
        QVERIFY(QTest::qWaitFor(
            [this] {
                return (!m_application.isEmpty() || findApplication()) &&
                       !shownNamed(QStringLiteral("combo box"), QStringLiteral("Video Format"))
                            .isEmpty();
            },
            readyTimeout));
    }

    void cleanupTestCase()
    {
        m_program.reset();
        m_reader.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("atspi"));
    }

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
        QTRY_COMPARE(shown(QStringLiteral("combo box")).size(), pickers.size());

        QStringList names;
        QStringList texts;
        for (const QString &picker : shown(QStringLiteral("combo box"))) {
            names.append(nameOf(picker));
            texts.append(textOf(picker));
            QVERIFY(hasState(picker, enabledState));
        }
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
        QTRY_VERIFY(!(path = shownNamed(QStringLiteral("combo box"), picker)).isEmpty());
        QCOMPARE(textOf(path), before);
        const std::optional<PrivateDesktop::Window> window = m_display->windowOf(m_program->pid());
        QVERIFY(window);
        QCOMPARE(call(path, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GrabFocus"))
                     .arguments()
                     .value(0)
                     .toBool(),
                 true);
        QTRY_VERIFY(hasState(path, focusedState));
        m_display->press(window->id, QStringLiteral("Down"));
        QTRY_COMPARE(textOf(path), after);
        m_display->press(window->id, QStringLiteral("Up"));
        QTRY_COMPARE(textOf(path), before);
    }

    // The menus as a screen reader meets them: the bar's titles and the entries are menu
    // entries read by their words that press and name their keys; with real keys, Alt and
    // a title's letter opens its menu, and an entry's letter chooses it.
    void menusOpenAndChooseByTheirLetters()
    {
        const std::optional<PrivateDesktop::Window> window = m_display->windowOf(m_program->pid());
        QVERIFY(window);
        const QString menuItem = QStringLiteral("menu item");
        const QString convert = shownNamed(menuItem, QStringLiteral("Convert"));
        QVERIFY(!convert.isEmpty());
        QCOMPARE(keyBindingOf(convert), QStringLiteral("Alt+C"));
        QVERIFY(shownNamed(menuItem, QStringLiteral("Video → Audio")).isEmpty());

        QVERIFY(pressAction(convert));
        QString entry;
        QTRY_VERIFY(!(entry = shownNamed(menuItem, QStringLiteral("Video → Audio"))).isEmpty());
        QCOMPARE(keyBindingOf(entry), QStringLiteral("A"));
        QVERIFY(pressAction(entry));
        QTRY_VERIFY(
            !shownNamed(QStringLiteral("combo box"), QStringLiteral("Audio Format")).isEmpty());
        QTRY_VERIFY(shownNamed(menuItem, QStringLiteral("Video → Audio")).isEmpty());

        m_display->press(window->id, QStringLiteral("c"), PrivateDesktop::Modifier::alt);
        QTRY_VERIFY(!(entry = shownNamed(menuItem, QStringLiteral("Video → Video"))).isEmpty());
        QCOMPARE(keyBindingOf(entry), QStringLiteral("V"));
        m_display->press(window->id, QStringLiteral("v"));
        QTRY_VERIFY(
            !shownNamed(QStringLiteral("combo box"), QStringLiteral("Video Format")).isEmpty());
        QTRY_VERIFY(shownNamed(menuItem, QStringLiteral("Video → Video")).isEmpty());

        m_display->press(window->id, QStringLiteral("c"), PrivateDesktop::Modifier::alt);
        QTRY_VERIFY(!shownNamed(menuItem, QStringLiteral("Video → Audio")).isEmpty());
        m_display->press(window->id, QStringLiteral("a"));
        QTRY_VERIFY(
            !shownNamed(QStringLiteral("combo box"), QStringLiteral("Audio Format")).isEmpty());
        m_display->press(window->id, QStringLiteral("c"), PrivateDesktop::Modifier::alt);
        QTRY_VERIFY(!shownNamed(menuItem, QStringLiteral("Video → Video")).isEmpty());
        m_display->press(window->id, QStringLiteral("v"));
        QTRY_VERIFY(
            !shownNamed(QStringLiteral("combo box"), QStringLiteral("Video Format")).isEmpty());
    }

    // The Presets menu reads the file afresh when it opens: a preset saved elsewhere is an
    // entry of its own letter, which applies the preset's mode.
    void presetsMenuAppliesAPreset()
    {
        const QString file = m_program->path(QStringLiteral("config/pelko-converter/presets.json"));
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile presets(file);
        QVERIFY(presets.open(QIODevice::WriteOnly));
        presets.write(R"({"version": 1, "presets": [{"name": "Podcast",
            "settings": {"mode": "audioToAudio"}}]})");
        presets.close();

        const QString menuItem = QStringLiteral("menu item");
        const QString title = shownNamed(menuItem, QStringLiteral("Presets"));
        QVERIFY(!title.isEmpty());
        QCOMPARE(keyBindingOf(title), QStringLiteral("Alt+P"));
        QVERIFY(pressAction(title));
        QString entry;
        QTRY_VERIFY(!(entry = shownNamed(menuItem, QStringLiteral("Podcast"))).isEmpty());
        QCOMPARE(keyBindingOf(entry), QStringLiteral("P"));
        QVERIFY(
            !shownNamed(menuItem, QStringLiteral("Save Current Settings as Preset…")).isEmpty());
        QVERIFY(!shownNamed(menuItem, QStringLiteral("Manage Presets…")).isEmpty());
        QVERIFY(pressAction(entry));
        QTRY_VERIFY(
            !shownNamed(QStringLiteral("combo box"), QStringLiteral("Audio Format")).isEmpty());
        QVERIFY(switchTo(QStringLiteral("Video → Video")));
        QTRY_VERIFY(
            !shownNamed(QStringLiteral("combo box"), QStringLiteral("Video Format")).isEmpty());
    }

    // The empty queue's Convert button.
    void disabledStaysDisabled()
    {
        const QString convert =
            shownNamed(QStringLiteral("push button"), QStringLiteral("Convert"));
        QVERIFY(!convert.isEmpty());
        QVERIFY(!hasState(convert, enabledState));
        QVERIFY(!hasState(convert, focusableState));
    }

    // The popover's switch that skips files already converted, as a screen reader finds it
    // behind the gear button: named and off; its toggle turns it on and its press off
    // again, as the tests after it expect, and the program keeps each in the user's settings.
    void skipSwitchIsReadAndKept()
    {
        const QString gear = shownNamed(QStringLiteral("push button"),
                                        QStringLiteral("Performance & FFmpeg settings"));
        QVERIFY(pressAction(gear));
        QString skip;
        QTRY_VERIFY(!(skip = shownNamed(QStringLiteral("check box"),
                                        QStringLiteral("Skip files already converted")))
                         .isEmpty());
        QVERIFY(!hasState(skip, checkedState));
        const auto stored = [this] {
            QFile settings(m_program->path(QStringLiteral("config/Pelko/Pelko Converter.conf")));
            return settings.open(QIODevice::ReadOnly) ? settings.readAll() : QByteArray();
        };

        QVERIFY(pressAction(skip, QStringLiteral("Toggle")));
        QTRY_VERIFY(hasState(skip, checkedState));
        QTRY_VERIFY2(stored().contains("pelko.skipExisting=true"), stored());
        QVERIFY(pressAction(skip));
        QTRY_VERIFY(!hasState(skip, checkedState));
        QTRY_VERIFY2(stored().contains("pelko.skipExisting=false"), stored());
        QVERIFY(pressAction(gear));
        QTRY_VERIFY(
            shownNamed(QStringLiteral("check box"), QStringLiteral("Skip files already converted"))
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
            files << m_program->path(
                QStringLiteral("queue/clip-%1.ts").arg(i, 3, 10, QLatin1Char('0')));
            QVERIFY(QDir().mkpath(QFileInfo(files.last()).path()));
            QVERIFY(QFile::copy(QStringLiteral(PELKO_MEDIA_FIXTURES "/valid-3s.ts"), files.last()));
        }
        // A second start hands them to the program, as opening them from a file manager does.
        QProcess *const opener = m_program->start(*m_display, files, readerSession());
        QVERIFY(opener);
        QVERIFY(opener->waitForFinished(readyTimeout));
        QCOMPARE(opener->exitCode(), 0);
        QString first;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(first = shownNamed(QStringLiteral("list item"), QStringLiteral("clip-000.ts")))
                 .isEmpty(),
            readyTimeout);
        const std::optional<PrivateDesktop::Window> window = m_display->windowOf(m_program->pid());
        QVERIFY(window);
        for (int i = 0; i < 40 && !hasState(first, focusedState); ++i) {
            m_display->press(window->id, QStringLiteral("Tab"));
            QTest::qWait(50);
        }
        QVERIFY(hasState(first, focusedState));
        QVERIFY(hasState(first, selectedState));
        QVERIFY(!shownNamed(QStringLiteral("list"), QStringLiteral("Queue")).isEmpty());

        m_display->press(window->id, QStringLiteral("End"));
        QString last;
        QTRY_VERIFY(!(last = shownNamed(QStringLiteral("list item"), QStringLiteral("clip-499.ts")))
                         .isEmpty());
        QTRY_VERIFY(hasState(last, focusedState));
        QVERIFY(hasState(last, selectedState));

        m_display->press(window->id, QStringLiteral("Home"));
        QTRY_VERIFY(
            !(first = shownNamed(QStringLiteral("list item"), QStringLiteral("clip-000.ts")))
                 .isEmpty());
        QTRY_VERIFY(hasState(first, focusedState));
        QVERIFY(hasState(first, selectedState));
        QTRY_VERIFY(
            shownNamed(QStringLiteral("list item"), QStringLiteral("clip-499.ts")).isEmpty());

        // Cleared, as the tests before found it.
        m_display->press(window->id, QStringLiteral("BackSpace"),
                         PrivateDesktop::Modifier::control);
        QTRY_VERIFY(shown(QStringLiteral("list item")).isEmpty());
    }
};

PELKO_REGISTER_TEST(AtSpiTest)
#include "tst_atspi.moc"
