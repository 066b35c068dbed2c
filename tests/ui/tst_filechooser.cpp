#include "DesktopProgram.h"
#include "FakeExecutable.h"
#include "PrivateBus.h"
#include "UiFixture.h"
#include "UiTest.h"
#include "platform/PortalFileChooser.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

using namespace pelko;
using namespace pelko::test;
using namespace pelko::uitest;

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// "name: pattern" for every pattern of the portal's a(sa(us)) filters.
QStringList filterPatterns(const QVariant &filters)
{
    QStringList patterns;
    const auto argument = filters.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString name;
        argument.beginStructure();
        argument >> name;
        argument.beginArray();
        while (!argument.atEnd()) {
            uint kind = 0;
            QString pattern;
            argument.beginStructure();
            argument >> kind >> pattern;
            argument.endStructure();
            patterns.append(name + QStringLiteral(": ") + pattern);
        }
        argument.endArray();
        argument.endStructure();
    }
    argument.endArray();
    return patterns;
}

} // namespace

// The file chooser portal as a desktop answers it: OpenFile returns the request's object
// at once, and the user's choice comes later as its Response signal.
class FakeFileChooserPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    struct Call {
        QString parentWindow;
        QString title;
        QVariantMap options;
        // The request's object, where its Response comes.
        QString handle;
    };
    QList<Call> calls;
    std::optional<QDBusConnection> bus;
    uint response = 0;
    QStringList uris;
    // As long as a user looks before choosing.
    int answerAfterMs = 10;

public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString &parentWindow, const QString &title,
                             const QVariantMap &options)
    {
        QString sender = message().service().mid(1);
        sender.replace(u'.', u'_');
        const QString handle = portalPath + QStringLiteral("/request/") + sender + u'/' +
                               options.value(QStringLiteral("handle_token")).toString();
        calls.append({parentWindow, title, options, handle});
        QTimer::singleShot(answerAfterMs, this, [this, handle] {
            QDBusMessage signal =
                QDBusMessage::createSignal(handle, requestInterface, QStringLiteral("Response"));
            signal << response << QVariantMap{{QStringLiteral("uris"), uris}};
            bus->send(signal);
        });
        return QDBusObjectPath(handle);
    }
};

class FileChooserTest : public QObject {
    Q_OBJECT

    PrivateBus m_bus;
    FakeFileChooserPortal m_portal;
    std::unique_ptr<UiFixture> f;
    std::unique_ptr<PortalFileChooser> m_chooser;

    QString writeMedia(const QString &name)
    {
        const QString path = f->dir.filePath(name);
        writeFile(path, "not really media");
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!m_bus.start())
            QSKIP("no D-Bus daemon to test against");
        m_bus.becomeSessionBus();
        m_portal.bus = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("portal"));
        QVERIFY(
            m_portal.bus->registerObject(portalPath, &m_portal, QDBusConnection::ExportAllSlots));
        QVERIFY(m_portal.bus->registerService(portalService));
        // The session bus is chosen once per process; run alone, this class owns it.
        if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(portalService))
            QSKIP("this process already talks to another session bus");
    }

    void init()
    {
        m_portal.calls.clear();
        m_portal.answerAfterMs = 10;
        m_portal.response = 0;
        m_portal.uris.clear();
        f = std::make_unique<UiFixture>();
        f->writeFFmpeg(f->ffmpegCandidate());
        f->start();
        f->locate();
        m_chooser = std::make_unique<PortalFileChooser>(QDBusConnection::sessionBus());
        f->panels.usePortal(m_chooser.get(),
                            [] { return ExportedWindow(QStringLiteral("x11:2a00007")); });
    }
    void cleanup()
    {
        f.reset();
        m_chooser.reset();
    }

    // Add Files asks for several files with the intake's types, and they are queued.
    void addFilesQueuesEveryChosenFile()
    {
        const QStringList chosen = {writeMedia(QStringLiteral("in/one.mp4")),
                                    writeMedia(QStringLiteral("in/two clip.mkv"))};
        for (const QString &path : chosen)
            m_portal.uris.append(QUrl::fromLocalFile(path).toString());
        f->state->presentFilePicker();
        QTRY_COMPARE(f->state->files().size(), 2);
        QCOMPARE(m_portal.calls.size(), 1);
        const FakeFileChooserPortal::Call &call = m_portal.calls.first();
        QCOMPARE(call.parentWindow, "x11:2a00007");
        QCOMPARE(call.title, "Choose media files or folders to add to Pelko Converter");
        QCOMPARE(call.options.value("accept_label").toString(), "Add");
        QCOMPARE(call.options.value("multiple").toBool(), true);
        QCOMPARE(call.options.value("directory").toBool(), false);
        const QStringList patterns = filterPatterns(call.options.value("filters"));
        QVERIFY(patterns.contains("Audio and video files: *.mp4"));
        QVERIFY(patterns.contains("Audio and video files: *.flac"));
        QVERIFY(patterns.contains("All files: *"));
        QVERIFY(!patterns.contains("Audio and video files: *.txt"));
        QVERIFY(!f->panels.isPending());
    }

    // "Change…" opens in the pinned folder and the answer becomes the destination, also a
    // folder that is empty.
    void changeOpensInThePinnedFolder()
    {
        const QString pinned = f->dir.filePath(QStringLiteral("pinned"));
        const QString empty = f->dir.filePath(QStringLiteral("pinned/empty"));
        QVERIFY(QDir().mkpath(empty));
        f->state->setCustomDestinationURL(pinned);
        m_portal.uris = {QUrl::fromLocalFile(empty).toString()};
        f->state->chooseCustomOutputFolder();
        QTRY_COMPARE(f->state->customDestinationURL(), std::optional<QString>(empty));
        QCOMPARE(f->state->destinationMode(), DestinationMode::customFolder);
        const FakeFileChooserPortal::Call &call = m_portal.calls.first();
        QCOMPARE(call.options.value("directory").toBool(), true);
        QCOMPARE(call.options.value("multiple").toBool(), false);
        QCOMPARE(call.options.value("current_folder").toByteArray(),
                 QFile::encodeName(pinned) + '\0');
        QVERIFY(!call.options.contains("filters"));
    }

    // A cancelled chooser changes nothing and shows no dialog of our own.
    void cancelChangesNothing()
    {
        m_portal.response = 1;
        f->state->presentFolderPickerForAdd();
        QTRY_COMPARE(m_portal.calls.size(), 1);
        QTest::qWait(100);
        QVERIFY(f->state->files().isEmpty());
        QVERIFY(!f->panels.isPending());
    }

    // An answer sent by anyone but the portal is not taken for the user's choice.
    void onlyThePortalAnswers()
    {
        const QString planted = writeMedia(QStringLiteral("planted/evil.mp4"));
        const QString chosen = writeMedia(QStringLiteral("in/wanted.mp4"));
        m_portal.uris = {QUrl::fromLocalFile(chosen).toString()};
        m_portal.answerAfterMs = 1000;
        f->state->presentFilePicker();
        QTRY_COMPARE(m_portal.calls.size(), 1);
        QString sender = QDBusConnection::sessionBus().baseService().mid(1);
        sender.replace(u'.', u'_');
        QDBusMessage forged = QDBusMessage::createSignal(
            portalPath + QStringLiteral("/request/") + sender + u'/' +
                m_portal.calls.first().options.value("handle_token").toString(),
            requestInterface, QStringLiteral("Response"));
        forged << 0u
               << QVariantMap{{QStringLiteral("uris"),
                               QStringList{QUrl::fromLocalFile(planted).toString()}}};
        QVERIFY(QDBusConnection::sessionBus().send(forged));
        QTRY_COMPARE(f->state->files().size(), 1);
        QCOMPARE(f->state->files().first().url, chosen);
    }

    // Without a portal Qt's own dialog takes the request, in the start folder.
    void noPortalFallsBackToTheOwnDialog()
    {
        QVERIFY(m_portal.bus->unregisterService(portalService));
        const auto restore = qScopeGuard([this] { m_portal.bus->registerService(portalService); });
        const QString pinned = f->dir.filePath(QStringLiteral("pinned"));
        QVERIFY(QDir().mkpath(pinned));
        f->state->setCustomDestinationURL(pinned);
        f->state->chooseCustomOutputFolder();
        QTRY_VERIFY(f->panels.openDialog());
        QVERIFY(f->panels.choosesFolders());
        QCOMPARE(f->panels.openDialog()->directory().absolutePath(), pinned);
    }

    // Qt's folder panel chooses the folder the user is in, unless a subfolder is selected,
    // also when it is empty, and offers to make a new one.
    void ownFolderPanelChoosesWhereTheUserIs_data()
    {
        QTest::addColumn<QString>("inside");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the folder, not its first subfolder") << "picked"
                                                             << ""
                                                             << "picked";
        QTest::newRow("a subfolder selected") << "picked"
                                              << "old"
                                              << "picked/old";
        QTest::newRow("an empty folder") << "empty"
                                         << ""
                                         << "empty";
    }
    void ownFolderPanelChoosesWhereTheUserIs()
    {
        QFETCH(QString, inside);
        QFETCH(QString, selected);
        QFETCH(QString, expected);
        QVERIFY(QDir().mkpath(f->dir.filePath(QStringLiteral("picked/old"))));
        QVERIFY(QDir().mkpath(f->dir.filePath(QStringLiteral("picked/older"))));
        QVERIFY(QDir().mkpath(f->dir.filePath(QStringLiteral("empty"))));
        f->panels.usePortal(nullptr, {});
        f->state->setCustomDestinationURL(f->dir.filePath(inside));
        f->state->chooseCustomOutputFolder();
        OwnFileDialog *dialog = f->panels.openDialog();
        QVERIFY(dialog);
        QVERIFY(!dialog->testOption(QFileDialog::ReadOnly));
        if (!selected.isEmpty())
            dialog->selectFile(selected);
        QTest::qWait(200);
        if (QTest::currentDataTag() == QLatin1String("the folder, not its first subfolder"))
            dialog->grab().save(QStringLiteral(PELKO_SCREENSHOT_DIR "/panel-folder.png"));
        dialog->accept();
        QCOMPARE(f->state->customDestinationURL(), std::optional(f->dir.filePath(expected)));
        QVERIFY(!f->panels.openDialog());
    }

    // Qt's add panel takes several files and a folder at once.
    void ownAddPanelTakesFilesAndFolders()
    {
        writeMedia(QStringLiteral("in/a clip.mp4"));
        writeMedia(QStringLiteral("in/b.mkv"));
        writeMedia(QStringLiteral("in/more/c.mov"));
        writeMedia(QStringLiteral("in/notes.txt"));
        f->panels.usePortal(nullptr, {});
        // In the window's dark colours, as the window would ask.
        f->panels.setProperty("dark", true);
        f->state->presentFilePicker();
        OwnFileDialog *dialog = f->panels.openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        QVERIFY(dialog->nameFilters().first().startsWith("Audio and video files (*."));
        dialog->setDirectory(f->dir.filePath(QStringLiteral("in")));
        dialog->selectFile(QStringLiteral("\"a clip.mp4\" \"b.mkv\" \"more\""));
        QTest::qWait(200);
        dialog->grab().save(QStringLiteral(PELKO_SCREENSHOT_DIR "/panel-add-dark.png"));
        dialog->accept();
        QTRY_COMPARE(f->state->files().size(), 3);
    }
};

PELKO_REGISTER_UI_TEST(FileChooserTest)

// The real program asks the portal for its chooser as a modal dialog of its window, and
// names that window so that the desktop puts the dialog above it: on Wayland by a handle
// that names the window for as long as the dialog is open.
class PortalParentTest : public QObject {
    Q_OBJECT

    PrivateBus m_bus;
    FakeFileChooserPortal m_portal;
    std::unique_ptr<QTemporaryDir> m_dir;
    TestDesktop m_desktop;
    std::unique_ptr<QProcess> m_program;

private Q_SLOTS:
    void initTestCase()
    {
        if (!m_bus.start())
            QSKIP("no D-Bus daemon to test against");
        m_portal.bus = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("portal"));
        QVERIFY(
            m_portal.bus->registerObject(portalPath, &m_portal, QDBusConnection::ExportAllSlots));
        QVERIFY(m_portal.bus->registerService(portalService));
        // The user takes their time: the test answers.
        m_portal.answerAfterMs = 3'600'000;
        m_portal.response = 1;
    }
    void init()
    {
        m_portal.calls.clear();
        m_dir = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        endDesktopProgram(m_program);
        m_desktop = {};
        m_dir.reset();
    }

    void namesTheWindow_data()
    {
        QTest::addColumn<Desktop>("desktop");
        QTest::newRow("X11") << Desktop::x11;
        QTest::newRow("Wayland") << Desktop::wayland;
    }
    void namesTheWindow()
    {
        QFETCH(Desktop, desktop);
        if (const QString missing = m_desktop.start(desktop); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        QProcessEnvironment environment = m_desktop.programEnvironment(m_dir->path());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        m_program = startDesktopProgram(environment);
        const qint64 pid = m_program->processId();

        // Ctrl+O, Add Files, once the window is up.
        constexpr std::uint32_t oKeysym = 0x6f;
        std::optional<PrivateDisplay::WindowId> x11Window;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (m_desktop.wayland) {
                    if (m_desktop.wayland->windowOf(pid))
                        m_desktop.wayland->type({QStringLiteral("-M"), QStringLiteral("ctrl"),
                                                 QStringLiteral("-k"), QStringLiteral("o"),
                                                 QStringLiteral("-m"), QStringLiteral("ctrl")});
                } else if ((x11Window = m_desktop.x11->windowOf(pid))) {
                    m_desktop.x11->pressWithControl(*x11Window, oKeysym);
                }
                return QTest::qWaitFor([this] { return !m_portal.calls.isEmpty(); }, 1'000);
            },
            30'000));
        const FakeFileChooserPortal::Call call = m_portal.calls.first();
        QCOMPARE(call.options.value("modal").toBool(), true);
        if (m_desktop.x11) {
            QCOMPARE(call.parentWindow, QStringLiteral("x11:") + QString::number(*x11Window, 16));
            return;
        }
        QVERIFY2(call.parentWindow.startsWith(QStringLiteral("wayland:")) &&
                     call.parentWindow.size() > 8,
                 qPrintable(call.parentWindow));
        // Another program, the desktop's dialog, finds the window by it while the dialog is
        // open, and no longer once it has answered.
        const QString handle = call.parentWindow.mid(8);
        QVERIFY(m_desktop.wayland->isExported(handle));
        QDBusMessage answer =
            QDBusMessage::createSignal(call.handle, requestInterface, QStringLiteral("Response"));
        answer << 1u << QVariantMap();
        QVERIFY(m_portal.bus->send(answer));
        QTRY_VERIFY(!m_desktop.wayland->isExported(handle));
        QCOMPARE(m_program->state(), QProcess::Running);
    }
};

PELKO_REGISTER_UI_TEST(PortalParentTest)
#include "tst_filechooser.moc"
