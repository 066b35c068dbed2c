/*
 * Tests how the program asks the user for files and folders, against a fake desktop portal on a
 * private D-Bus daemon and against Qt's own dialog. The fake records each OpenFile call and
 * answers later from its fields, so a test sets the answer first, triggers the panel, then waits
 * for the queue or the destination to change. One class runs that in this process, with a fresh
 * fixture for each test; passing a null portal to the panels brings up Qt's dialog, which the
 * tests drive by typing and clicking. The other class starts the real program on a private X11 or
 * Wayland desktop and checks how the request names its parent window. There the test sends the
 * answer itself.
 */
#include "FakeExecutable.h"
#include "PrivateBus.h"
#include "PrivateDesktop.h"
#include "RealProgram.h"
#include "SwayDesktop.h"
#include "TestRegistry.h"
#include "UiFixture.h"
#include "platform/desktop/PortalFileChooser.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

using namespace pelko;
using namespace pelko::test;
using namespace pelko::uitest;

namespace {

// The fake registers under these names, and both its own answers and the ones the tests build by
// hand are addressed with them, so the two sides cannot drift apart.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// "name: pattern" for every pattern of the portal's a(sa(us)) filters.
QStringList filterPatterns(const QVariant &filters)
{
    // Nested D-Bus types inside a variant map arrive undecoded, as a QDBusArgument that is read
    // from front to back. Each begin needs its matching end, in the order of the signature, or the
    // reads after it go wrong. A filter ("All files", [(0, "*")]) comes out as "All files: *", and
    // a filter with three patterns gives three entries under the same name.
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
            // The kind is not used, but it has to be read to move on to the pattern behind it.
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
    // One OpenFile request as it arrived, kept so that a test can check what was asked after the
    // panel has been answered.
    struct Call {
        QString parentWindow;
        QString title;
        QVariantMap options;
        // The request's object, where its Response comes.
        QString handle;
    };
    // Requests in order of arrival. Tests wait on its size to know that the program has asked, so
    // it has to be emptied between tests.
    QList<Call> calls;
    // The connection the fake answers on. It is optional because it can only be made once the
    // private bus runs; it must be set before the first request, since the delayed answer uses it
    // unchecked.
    std::optional<QDBusConnection> bus;
    // The code sent in the Response signal: 0 means the user chose, 1 that they cancelled. It must
    // stay a uint, as the signal's signature is built from the C++ types.
    uint response = 0;
    QStringList uris;
    // As long as a user looks before choosing.
    int answerAfterMs = 10;

public Q_SLOTS:
    // Runs when a client calls the portal over the bus. It returns the request's object path first
    // and sends the answer from a timer, so the caller has its reply before the signal comes. The
    // fields response and uris are read when the timer fires, not here, so a test may still change
    // them while the request is open.
    QDBusObjectPath OpenFile(const QString &parentWindow, const QString &title,
                             const QVariantMap &options)
    {
        // The request path is built from the caller's unique bus name, without its colon and with
        // dots turned into underscores, and from the token it passed. A caller ":1.42" with the
        // token "t1" gets ".../request/1_42/t1", a path it can work out and listen on before it
        // calls. message() is valid only during the call, so this cannot move into the timer.
        QString sender = message().service().mid(1);
        sender.replace(u'.', u'_');
        const QString handle = portalPath + QStringLiteral("/request/") + sender + u'/' +
                               options.value(QStringLiteral("handle_token")).toString();
        calls.append({parentWindow, title, options, handle});
        // With this object as the timer's context, an answer still waiting is dropped when the
        // fake is destroyed. The handle is captured by value because the call has long returned by
        // then.
        QTimer::singleShot(answerAfterMs, this, [this, handle] {
            QDBusMessage signal =
                QDBusMessage::createSignal(handle, requestInterface, QStringLiteral("Response"));
            signal << response << QVariantMap{{QStringLiteral("uris"), uris}};
            bus->send(signal);
        });
        return QDBusObjectPath(handle);
    }
};

// The choosers inside this process. Bus and fake portal last for the whole class, while the
// fixture and the chooser are made anew for each test, so queue, settings and open panels do not
// carry over.
class FileChooserTest : public QObject {
    Q_OBJECT

    PrivateBus m_bus;
    // Shared by the tests, so init() puts its fields back, and a test that takes the service off
    // the bus has to register it again.
    FakeFileChooserPortal m_portal;
    std::unique_ptr<UiFixture> f;
    std::unique_ptr<PortalFileChooser> m_chooser;

    // Writes a small file under the fixture's folder and returns its full path. The content is no
    // media; these tests look only at which paths arrive. The name may hold folders, as in
    // "in/more/c.mov", without making them first.
    QString writeMedia(const QString &name)
    {
        const QString path = f->dir.filePath(name);
        writeFile(path, "not really media");
        return path;
    }

    // Qt's own dialog of the panel the name stands for, once it shows.
    OwnFileDialog *openOwnPanel(const QString &panel)
    {
        // Taking the portal away makes the panels open Qt's dialog straight away, so it can be
        // fetched right after the request. The portal stays away for the rest of the test. Names
        // other than the two add panels stand for the output folder.
        f->panels.usePortal(nullptr, {});
        if (panel == QLatin1String("add files"))
            f->state->presentFilePicker();
        else if (panel == QLatin1String("add folder"))
            f->state->presentFolderPickerForAdd();
        else
            f->state->chooseCustomOutputFolder();
        // Keys and clicks need a window that is really on screen, so a dialog that does not show
        // in time counts as none and the caller's QVERIFY fails there.
        OwnFileDialog *dialog = f->panels.openDialog();
        if (dialog && !QTest::qWaitForWindowExposed(dialog))
            return nullptr;
        return dialog;
    }

    // The name field, button box and file list are found by the object names Qt's widget dialog
    // gives them. This works only while the dialog is drawn by Qt and not by the platform.
    static QLineEdit *nameField(OwnFileDialog *dialog)
    {
        return dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    }
    static QPushButton *acceptButton(OwnFileDialog *dialog)
    {
        // Looked up by its standard role and not by its text, because the label changes between
        // "Open" and the panel's own wording.
        return dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Open);
    }

    // Types into the name field and ends it with Enter or the accept button, as a user.
    static void typeAndConfirm(OwnFileDialog *dialog, const QString &typed, const QString &how)
    {
        // Text goes in key by key so that the dialog reacts to each change as it would to a user.
        // With nothing typed only the confirmation happens. A value of how other than "Enter"
        // means the button.
        QLineEdit *field = nameField(dialog);
        field->setFocus();
        QTest::keyClicks(field, typed);
        if (how == QLatin1String("Enter"))
            QTest::keyClick(field, Qt::Key_Return);
        else
            QTest::mouseClick(acceptButton(dialog), Qt::LeftButton);
    }

    // Clicks the entry of the folder shown, once the dialog lists it.
    static bool clickEntry(OwnFileDialog *dialog, const QString &name,
                           Qt::KeyboardModifiers modifiers = {})
    {
        // The dialog's file model loads folders in the background, and the view shows it through a
        // proxy. So the path is looked up in the source model, mapped through the proxy, and tried
        // again until the view has a place for the entry. Returns false if it is not listed in
        // time.
        auto *files = dialog->findChild<QFileSystemModel *>();
        auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("treeView"));
        const QString path = dialog->directory().absoluteFilePath(name);
        QModelIndex index;
        if (!files || !view || !QTest::qWaitFor([&] {
                index = dialog->proxyModel()->mapFromSource(files->index(path));
                return index.isValid() && view->visualRect(index).isValid();
            }))
            return false;
        // visualRect() is in the viewport's coordinates, so the click has to go to the viewport;
        // sent to the view itself it could land beside the entry.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                          view->visualRect(index).center());
        return true;
    }

    // What the panel's answer did: the queued files, or the destination chosen.
    [[nodiscard]] QStringList answered(const QString &panel) const
    {
        // An output folder gives one entry, empty when no destination is set. The add panels give
        // the queued paths, sorted so that a comparison does not depend on the order of intake;
        // expected lists must be sorted as well.
        QStringList result;
        if (panel == QLatin1String("output folder")) {
            result.append(f->state->userSettings().customDestinationURL().value_or(QString()));
        } else {
            for (const MediaFile &file : f->state->queue().files())
                result.append(file.url);
            result.sort();
        }
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!m_bus.start())
            QSKIP("no D-Bus daemon to test against");
        // Has to come before the first use of QDBusConnection::sessionBus() in the process: Qt
        // connects then and keeps that connection, whatever the environment says later.
        m_bus.becomeSessionBus();
        // The fake gets a connection of its own, so its messages carry another sender than the
        // chooser's, as they would from another process. onlyThePortalAnswers() depends on that
        // difference.
        m_portal.bus = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("portal"));
        // The object is exported before the service name is taken, so whoever finds the name also
        // finds the object behind it.
        QVERIFY(
            m_portal.bus->registerObject(portalPath, &m_portal, QDBusConnection::ExportAllSlots));
        QVERIFY(m_portal.bus->registerService(portalService));
        // The session bus is chosen once per process; run alone, this class owns it.
        if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(portalService))
            QSKIP("this process already talks to another session bus");
    }

    void init()
    {
        // The fake outlives the single test. Without this a cancelled answer or a long delay set
        // by one test would decide the next one.
        m_portal.calls.clear();
        m_portal.answerAfterMs = 10;
        m_portal.response = 0;
        m_portal.uris.clear();
        f = std::make_unique<UiFixture>();
        f->writeFFmpeg(f->ffmpegCandidate());
        f->start();
        f->locate();
        m_chooser = std::make_unique<PortalFileChooser>(QDBusConnection::sessionBus());
        // The window handle is fixed here, so that a test can check that it reaches the portal
        // unchanged.
        f->panels.usePortal(m_chooser.get(),
                            [] { return ExportedWindow(QStringLiteral("x11:2a00007")); });
    }
    void cleanup()
    {
        // The fixture goes first, because its panels were given a plain pointer to the chooser.
        f.reset();
        m_chooser.reset();
    }

    // Add Files asks for several files with the intake's types, and they are queued.
    void addFilesQueuesEveryChosenFile()
    {
        // The space in the second name checks that a path comes through the trip as a URI
        // unchanged.
        const QStringList chosen = {writeMedia(QStringLiteral("in/one.mp4")),
                                    writeMedia(QStringLiteral("in/two clip.mkv"))};
        for (const QString &path : chosen)
            m_portal.uris.append(QUrl::fromLocalFile(path).toString());
        f->state->presentFilePicker();
        // The answer comes through the event loop, so the queue has to be waited for. Both files
        // must come from the single request checked next.
        QTRY_COMPARE(f->state->queue().files().size(), 2);
        QCOMPARE(m_portal.calls.size(), 1);
        const FakeFileChooserPortal::Call &call = m_portal.calls.first();
        QCOMPARE(call.parentWindow, "x11:2a00007");
        QCOMPARE(call.title, "Choose media files or folders to add to Pelko Converter");
        QCOMPARE(call.options.value("accept_label").toString(), "Add");
        QCOMPARE(call.options.value("multiple").toBool(), true);
        QCOMPARE(call.options.value("directory").toBool(), false);
        // Known audio and video types must be offered and a text file's must not, while "All
        // files" still lets the user reach the rest.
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
        // Makes the pinned folder as well, as the parent of the empty one.
        QVERIFY(QDir().mkpath(empty));
        f->state->setCustomDestinationURL(pinned);
        m_portal.uris = {QUrl::fromLocalFile(empty).toString()};
        f->state->chooseCustomOutputFolder();
        QTRY_COMPARE(f->state->userSettings().customDestinationURL(),
                     std::optional<QString>(empty));
        QCOMPARE(f->state->userSettings().destinationMode(), DestinationMode::customFolder);
        const FakeFileChooserPortal::Call &call = m_portal.calls.first();
        QCOMPARE(call.options.value("directory").toBool(), true);
        QCOMPARE(call.options.value("multiple").toBool(), false);
        // The portal takes the folder as bytes in the file system's encoding with a closing zero,
        // not as a string. A path "/tmp/x/pinned" is therefore 14 bytes long: 13 characters and
        // the zero.
        QCOMPARE(call.options.value("current_folder").toByteArray(),
                 QFile::encodeName(pinned) + '\0');
        QVERIFY(!call.options.contains("filters"));
    }

    // A cancelled chooser changes nothing and shows no dialog of our own.
    void cancelChangesNothing()
    {
        m_portal.response = 1;
        f->state->presentFolderPickerForAdd();
        // This is reached when the request arrives, 10 ms before the cancel is sent. As a cancel
        // changes nothing that could be waited for, a fixed 100 ms gives it time to arrive and to
        // do something wrong.
        QTRY_COMPARE(m_portal.calls.size(), 1);
        QTest::qWait(100);
        QVERIFY(f->state->queue().files().isEmpty());
        QVERIFY(!f->panels.isPending());
    }

    // An answer sent by anyone but the portal is not taken for the user's choice.
    void onlyThePortalAnswers()
    {
        const QString planted = writeMedia(QStringLiteral("planted/evil.mp4"));
        const QString chosen = writeMedia(QStringLiteral("in/wanted.mp4"));
        m_portal.uris = {QUrl::fromLocalFile(chosen).toString()};
        // The real answer waits a second, which leaves time to send the other one first.
        m_portal.answerAfterMs = 1000;
        f->state->presentFilePicker();
        QTRY_COMPARE(m_portal.calls.size(), 1);
        // Builds the very path the chooser listens on, from the session connection's own name and
        // the token of the open request. Path, interface, member and arguments then match a real
        // answer, and only the sender differs.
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
        // The queue is empty until the portal's own answer comes. Had the earlier one been taken,
        // the first file would be the planted one.
        QTRY_COMPARE(f->state->queue().files().size(), 1);
        QCOMPARE(f->state->queue().files().first().url, chosen);
    }

    // Without a portal Qt's own dialog takes the request, in the start folder.
    void noPortalFallsBackToTheOwnDialog()
    {
        QVERIFY(m_portal.bus->unregisterService(portalService));
        // A failed check returns from the test at once, so the service is put back by a guard;
        // otherwise the tests after this one would find no portal.
        const auto restore = qScopeGuard([this] { m_portal.bus->registerService(portalService); });
        const QString pinned = f->dir.filePath(QStringLiteral("pinned"));
        QVERIFY(QDir().mkpath(pinned));
        f->state->setCustomDestinationURL(pinned);
        f->state->chooseCustomOutputFolder();
        // Waited for, since the dialog need not be open yet when the request returns.
        QTRY_VERIFY(f->panels.openDialog());
        QVERIFY(f->panels.choosesFolders());
        QCOMPARE(f->panels.openDialog()->directory().absolutePath(), pinned);
    }

    // Qt's folder panel chooses the folder the user is in, unless a subfolder is selected,
    // also when it is empty, and offers to make a new one.
    void ownFolderPanelChoosesWhereTheUserIs_data()
    {
        // The first column is the folder the panel opens in, the second the entry to select in it,
        // empty for none, and the third the destination expected. All are relative to the
        // fixture's folder.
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
        // The panel opens in the pinned folder, so this puts the user in the folder of the test
        // row.
        f->state->setCustomDestinationURL(f->dir.filePath(inside));
        f->state->chooseCustomOutputFolder();
        OwnFileDialog *dialog = f->panels.openDialog();
        QVERIFY(dialog);
        // Qt offers to make a new folder only in a dialog that is not read-only.
        QVERIFY(!dialog->testOption(QFileDialog::ReadOnly));
        if (!selected.isEmpty())
            dialog->selectFile(selected);
        // Lets the list fill before accepting, so that the subfolders are there and could wrongly
        // be taken in place of the folder itself.
        QTest::qWait(200);
        if (QTest::currentDataTag() == QLatin1String("the folder, not its first subfolder"))
            dialog->grab().save(QStringLiteral(PELKO_SCREENSHOT_DIR "/panel-folder.png"));
        dialog->accept();
        // The result is compared without waiting: accept() has to set the destination before it
        // returns.
        QCOMPARE(f->state->userSettings().customDestinationURL(),
                 std::optional(f->dir.filePath(expected)));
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
        // Several names are written the way Qt's name field takes them, each in quotes; without
        // them the space in "a clip.mp4" would split it.
        dialog->selectFile(QStringLiteral("\"a clip.mp4\" \"b.mkv\" \"more\""));
        QTest::qWait(200);
        dialog->grab().save(QStringLiteral(PELKO_SCREENSHOT_DIR "/panel-add-dark.png"));
        dialog->accept();
        // Three files from three entries: two chosen directly, and c.mov through the folder
        // "more". The text file was not selected.
        QTRY_COMPARE(f->state->queue().files().size(), 3);
    }

    // A folder typed into the name field, whichever way it is written, is gone into with
    // Enter and chosen by nothing; the add panel's button, then labelled "Open", goes there
    // too. A typed file is added, and a folder panel's button chooses the typed folder or,
    // with nothing typed, the one shown.
    void ownDialogGoesIntoTypedFolders_data()
    {
        // The dialog stands in "start" when the text is typed, and "@" stands for the fixture's
        // folder with its slash. A folder in shownAfter means that the panel stays open and shows
        // it; an empty one means that the panel closes. The answer is what the queue or the
        // destination must hold in the end, so a row that only moves about expects it unchanged.
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("shownAfter");
        QTest::addColumn<QStringList>("answer");
        const QStringList none;
        // Rows that only move about in the output panel expect the destination set beforehand, not
        // an empty one.
        const QString pinned = QStringLiteral("@pinned");
        QTest::newRow("add files: absolute with a slash, Enter") << "add files"
                                                                 << "@start/videos/"
                                                                 << "Enter"
                                                                 << "start/videos" << none;
        QTest::newRow("add files: absolute with a slash, Open") << "add files"
                                                                << "@start/videos/"
                                                                << "button"
                                                                << "start/videos" << none;
        QTest::newRow("add files: absolute, Open") << "add files"
                                                   << "@start/videos"
                                                   << "button"
                                                   << "start/videos" << none;
        QTest::newRow("add files: relative, Enter") << "add files"
                                                    << "videos/sub"
                                                    << "Enter"
                                                    << "start/videos/sub" << none;
        QTest::newRow("add files: relative with a slash, Open") << "add files"
                                                                << "videos/"
                                                                << "button"
                                                                << "start/videos" << none;
        QTest::newRow("add files: up and down, Enter") << "add files"
                                                       << "../home/Films"
                                                       << "Enter"
                                                       << "home/Films" << none;
        QTest::newRow("add files: home, Enter") << "add files"
                                                << "~/Films"
                                                << "Enter"
                                                << "home/Films" << none;
        QTest::newRow("add files: home with a slash, Open") << "add files"
                                                            << "~/Films/"
                                                            << "button"
                                                            << "home/Films" << none;
        QTest::newRow("add files: the home folder, Enter") << "add files"
                                                           << "~"
                                                           << "Enter"
                                                           << "home" << none;
        // An empty shownAfter marks a row whose text is a choice: the file is queued and the panel
        // closes.
        QTest::newRow("add files: a file, Enter") << "add files"
                                                  << "videos/clip.mp4"
                                                  << "Enter"
                                                  << "" << QStringList{"@start/videos/clip.mp4"};
        QTest::newRow("add files: a file by its path, Add")
            << "add files"
            << "@start/videos/sub/deep.mp4"
            << "button"
            << "" << QStringList{"@start/videos/sub/deep.mp4"};
        QTest::newRow("add folder: absolute with a slash, Enter") << "add folder"
                                                                  << "@start/videos/"
                                                                  << "Enter"
                                                                  << "start/videos" << none;
        QTest::newRow("add folder: relative, Enter") << "add folder"
                                                     << "videos"
                                                     << "Enter"
                                                     << "start/videos" << none;
        QTest::newRow("add folder: home, Enter") << "add folder"
                                                 << "~/Films/"
                                                 << "Enter"
                                                 << "home/Films" << none;
        QTest::newRow("add folder: a typed folder, Add Folder")
            << "add folder"
            << "videos"
            << "button"
            << "" << QStringList{"@start/videos/clip.mp4", "@start/videos/sub/deep.mp4"};
        // With nothing typed the folder shown, "start", is added. It gives the same two files as
        // "videos" because it holds nothing else.
        QTest::newRow("add folder: nothing typed, Add Folder")
            << "add folder"
            << ""
            << "button"
            << "" << QStringList{"@start/videos/clip.mp4", "@start/videos/sub/deep.mp4"};
        QTest::newRow("output folder: relative, Enter")
            << "output folder"
            << "videos/sub/"
            << "Enter"
            << "start/videos/sub" << QStringList{pinned};
        QTest::newRow("output folder: home, Enter") << "output folder"
                                                    << "~/Films"
                                                    << "Enter"
                                                    << "home/Films" << QStringList{pinned};
        // The slash typed at the end must not reach the stored destination.
        QTest::newRow("output folder: a typed folder, Select Folder")
            << "output folder"
            << "videos/sub/"
            << "button"
            << "" << QStringList{"@start/videos/sub"};
    }
    void ownDialogGoesIntoTypedFolders()
    {
        QFETCH(QString, panel);
        QFETCH(QString, typed);
        QFETCH(QString, how);
        QFETCH(QString, shownAfter);
        QFETCH(QStringList, answer);
        // Ends in a slash, so "@start/videos" becomes a full path such as "/tmp/x/start/videos".
        const QString root = f->dir.path() + u'/';
        writeMedia(QStringLiteral("start/videos/clip.mp4"));
        writeMedia(QStringLiteral("start/videos/sub/deep.mp4"));
        writeMedia(QStringLiteral("home/Films/film.mkv"));
        QVERIFY(QDir().mkpath(f->dir.filePath(QStringLiteral("pinned"))));
        f->state->setCustomDestinationURL(f->dir.filePath(QStringLiteral("pinned")));
        // "~" has to lead into the fixture and not into the home of whoever runs the tests. The
        // guard puts the old value back on an early return too; it may hold home by reference
        // because home is declared first and so outlives it.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(f->dir.filePath(QStringLiteral("home"))));
        const auto restoreHome = qScopeGuard([&home] { qputenv("HOME", home); });

        // The folder panel in the window's dark colours, for its picture.
        f->panels.setProperty("dark", panel == QLatin1String("add folder"));
        OwnFileDialog *dialog = openOwnPanel(panel);
        QVERIFY(dialog);
        dialog->setDirectory(f->dir.filePath(QStringLiteral("start")));
        typeAndConfirm(dialog, typed.replace(u'@', root), how);
        // The expected paths carry the same "@" as the typed text and have to be expanded before
        // they are compared.
        for (QString &expected : answer)
            expected.replace(u'@', root);

        // From here the row has one of two outcomes: the text was a choice and the panel is gone,
        // or it was a folder to go into and the checks below apply.
        if (shownAfter.isEmpty()) {
            QTRY_COMPARE(answered(panel), answer);
            QVERIFY(!f->panels.openDialog());
            return;
        }
        // Comparing with the first pointer also catches a panel that closed and opened again.
        QCOMPARE(f->panels.openDialog(), dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->directory().absolutePath(), f->dir.filePath(shownAfter));
        // The field must be empty again, or a second Enter would apply the same text in the new
        // folder.
        QVERIFY(nameField(dialog)->text().isEmpty());
        // Nothing the typing selected on the way is left to choose.
        QCOMPARE(acceptButton(dialog)->text(), f->panels.acceptLabel());
        // With several files as its mode, the add panel has nothing to choose right after going
        // into a folder. The folder panels are left out, since they can choose the folder shown.
        if (panel == QLatin1String("add files"))
            QVERIFY(!acceptButton(dialog)->isEnabled());
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // One row of each panel ends like this, so three pictures are saved, the first as
        // "panel-typed-folder-add-files.png".
        if (tag.endsWith(QLatin1String(": home, Enter"))) {
            QTest::qWait(200);
            dialog->grab().save(QStringLiteral(PELKO_SCREENSHOT_DIR "/panel-typed-folder-%1.png")
                                    .arg(QString(panel).replace(u' ', u'-')));
        }
        // Nothing comes later either: no intake, no destination.
        QTest::qWait(100);
        // Compared once after the wait and not retried, because the point is that nothing has
        // changed: the queue is still empty, or the destination still the pinned folder.
        QCOMPARE(answered(panel), answer);
        QVERIFY(f->panels.isPending());
    }

    // The add panel's button says what it does: "Open" while one folder is chosen alone,
    // its own label while several items are, folders among them.
    void ownAddPanelLabelsItsButton()
    {
        writeMedia(QStringLiteral("in/a.mp4"));
        writeMedia(QStringLiteral("in/more/b.mp4"));
        OwnFileDialog *dialog = openOwnPanel(QStringLiteral("add files"));
        QVERIFY(dialog);
        dialog->setDirectory(f->dir.filePath(QStringLiteral("in")));
        QVERIFY(clickEntry(dialog, QStringLiteral("more")));
        // The ampersand that marks a button's shortcut key is taken out, so the comparison looks
        // at the visible word alone.
        QTRY_COMPARE(acceptButton(dialog)->text().remove(u'&'), "Open");
        // Control adds the file to the selection, which then holds a folder and a file. The same
        // click further down takes the file out again and leaves the folder alone.
        QVERIFY(clickEntry(dialog, QStringLiteral("a.mp4"), Qt::ControlModifier));
        QTRY_COMPARE(acceptButton(dialog)->text(), "Add");
        dialog->grab().save(QStringLiteral(PELKO_SCREENSHOT_DIR "/panel-add-several.png"));
        QVERIFY(clickEntry(dialog, QStringLiteral("a.mp4"), Qt::ControlModifier));
        QTRY_COMPARE(acceptButton(dialog)->text().remove(u'&'), "Open");
        QTest::mouseClick(acceptButton(dialog), Qt::LeftButton);
        // Pressing "Open" moves into the folder and must not answer the request, which stays
        // pending.
        QCOMPARE(dialog->directory().absolutePath(), f->dir.filePath(QStringLiteral("in/more")));
        QVERIFY(f->panels.isPending());
    }

    // The panels open where the user last was (where the last choice lies, when it was
    // typed as a path), across panels and starts; "Change…" opens in the pinned folder
    // while it exists.
    void ownDialogOpensWhereTheUserLastWas()
    {
        writeMedia(QStringLiteral("in/a.mp4"));
        const QString in = f->dir.filePath(QStringLiteral("in"));
        const QString pinned = f->dir.filePath(QStringLiteral("pinned"));
        QVERIFY(QDir().mkpath(pinned + QStringLiteral("/out")));

        OwnFileDialog *dialog = openOwnPanel(QStringLiteral("add files"));
        QVERIFY(dialog);
        dialog->setDirectory(f->dir.path());
        // The dialog stands one folder above the file. What is remembered must be "in", where the
        // file lies, and not the folder shown while typing; the next two panels check this.
        typeAndConfirm(dialog, QStringLiteral("in/a.mp4"), QStringLiteral("Enter"));
        QTRY_COMPARE(f->state->queue().files().size(), 1);

        QVERIFY((dialog = openOwnPanel(QStringLiteral("add folder"))));
        // Another panel than the one used before, so the place is shared between them. Closing
        // with reject() must leave it as it was.
        QCOMPARE(dialog->directory().absolutePath(), in);
        dialog->reject();
        QVERIFY((dialog = openOwnPanel(QStringLiteral("add files"))));
        QCOMPARE(dialog->directory().absolutePath(), in);
        dialog->reject();

        f->state->setCustomDestinationURL(pinned);
        QVERIFY((dialog = openOwnPanel(QStringLiteral("output folder"))));
        QCOMPARE(dialog->directory().absolutePath(), pinned);
        // Chooses "out" while the dialog shows "pinned". From here the two places differ: the
        // destination is "pinned/out", the place last visited is "pinned".
        typeAndConfirm(dialog, QStringLiteral("out"), QStringLiteral("button"));
        QCOMPARE(f->state->userSettings().customDestinationURL(),
                 std::optional(pinned + QStringLiteral("/out")));
        // The user was in the pinned folder, and chose a folder in it.
        QVERIFY((dialog = openOwnPanel(QStringLiteral("add files"))));
        QCOMPARE(dialog->directory().absolutePath(), pinned);
        dialog->reject();
        QVERIFY((dialog = openOwnPanel(QStringLiteral("output folder"))));
        // The output panel goes by the destination and not by the last place. Looking in here and
        // cancelling must not change the last place either, as the next start still expects
        // "pinned".
        QCOMPARE(dialog->directory().absolutePath(), pinned + QStringLiteral("/out"));
        dialog->reject();

        // The next start opens where this one last was.
        UiFixture next;
        // A second fixture with the same stored values stands for a new start of the program. They
        // have to be copied before start(), so that it finds them there.
        next.preferences.values = f->preferences.values;
        next.start();
        next.panels.usePortal(nullptr, {});
        next.state->presentFilePicker();
        QVERIFY(next.panels.openDialog());
        QCOMPARE(next.panels.openDialog()->directory().absolutePath(), pinned);
        // A pinned folder that is gone gives way to where the user last was.
        QVERIFY(QDir(pinned + QStringLiteral("/out")).removeRecursively());
        // The stored destination is still "pinned/out", which no longer exists, so the panel has
        // to open in the last place, "pinned".
        next.state->chooseCustomOutputFolder();
        QVERIFY(next.panels.openDialog());
        QCOMPARE(next.panels.openDialog()->directory().absolutePath(), pinned);
    }
};

PELKO_REGISTER_TEST(FileChooserTest)

// The real program asks the portal for its chooser as a modal dialog of its window, and
// names that window so that the desktop puts the dialog above it: on Wayland by a handle
// that names the window for as long as the dialog is open.
class PortalParentTest : public QObject {
    Q_OBJECT

    PrivateBus m_bus;
    // Unlike in the class above, the client is another process. It reaches this fake only through
    // the bus address put into its environment.
    FakeFileChooserPortal m_portal;
    // Declared before the program, so that on destruction too the program goes first and does not
    // lose its desktop while it runs.
    std::unique_ptr<PrivateDesktop> m_desktop;
    std::unique_ptr<RealProgram> m_program;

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
        // Should the timer fire after its hour after all, it counts as a cancel and adds no files.
        m_portal.response = 1;
    }
    void init() { m_portal.calls.clear(); }
    // The program before its desktop: Qt's Wayland plugin ends it at once without one.
    void cleanup()
    {
        m_program.reset();
        m_desktop.reset();
    }

    void namesTheWindow_data()
    {
        QTest::addColumn<PrivateDesktop::Kind>("desktop");
        QTest::newRow("X11") << PrivateDesktop::Kind::x11;
        QTest::newRow("Wayland") << PrivateDesktop::Kind::wayland;
    }
    void namesTheWindow()
    {
        QFETCH(PrivateDesktop::Kind, desktop);
        m_desktop = PrivateDesktop::start(desktop);
        // start() hands back an object even when the desktop could not come up, for instance
        // because a tool is not installed. The row is then skipped with a note of what it needs.
        if (!m_desktop->isRunning())
            QSKIP(qPrintable(PrivateDesktop::needs(desktop)));
        m_program = std::make_unique<RealProgram>();
        QProcessEnvironment bus;
        // Points the program's session bus at the private one, so its request reaches the fake and
        // not the desktop of whoever runs the tests.
        bus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        QVERIFY(m_program->start(*m_desktop, {}, bus));

        // Ctrl+O, Add Files, once the window is up.
        std::optional<PrivateDesktop::Window> window;
        // A key pressed before the window takes input is lost, so Ctrl+O is pressed again after
        // each second without a request, for up to 30 seconds. The inner wait also runs the event
        // loop, which the fake needs to receive the call at all. Once a request is there the key
        // is not pressed again, and window is set, since no request comes without a press.
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (const auto shown = m_desktop->windowOf(m_program->pid())) {
                    window = shown;
                    m_desktop->press(window->id, QStringLiteral("o"),
                                     PrivateDesktop::Modifier::control);
                }
                return QTest::qWaitFor([this] { return !m_portal.calls.isEmpty(); }, 1'000);
            },
            30'000));
        // A copy, so that it stays valid if another request is added to the list.
        const FakeFileChooserPortal::Call call = m_portal.calls.first();
        QCOMPARE(call.options.value("modal").toBool(), true);
        // Null on an X11 desktop, which is how the two cases are told apart.
        SwayDesktop *const sway = m_desktop->wayland();
        if (!sway) {
            // On X11 the handle is the window's number in hexadecimal without a prefix: window
            // 44040199 is "x11:2a00007".
            QCOMPARE(call.parentWindow, QStringLiteral("x11:") + QString::number(window->id, 16));
            return;
        }
        // "wayland:" is eight characters long, so a longer string has a handle behind it, which
        // mid(8) then takes out.
        QVERIFY2(call.parentWindow.startsWith(QStringLiteral("wayland:")) &&
                     call.parentWindow.size() > 8,
                 qPrintable(call.parentWindow));
        // Another program, the desktop's dialog, finds the window by it while the dialog is
        // open, and no longer once it has answered.
        const QString handle = call.parentWindow.mid(8);
        QVERIFY(sway->isExported(handle));
        // Stands in for the user closing the dialog: code 1 with no results, sent to the request's
        // own path over the connection that owns the portal's name.
        QDBusMessage answer =
            QDBusMessage::createSignal(call.handle, requestInterface, QStringLiteral("Response"));
        answer << 1u << QVariantMap();
        QVERIFY(m_portal.bus->send(answer));
        // The program gets the answer in its own time and then withdraws the handle, so this is
        // waited for.
        QTRY_VERIFY(!sway->isExported(handle));
        // A handle would vanish with its program too, so this makes sure that it was withdrawn by
        // a program that is still running.
        QCOMPARE(m_program->process().state(), QProcess::Running);
    }
};

PELKO_REGISTER_TEST(PortalParentTest)
#include "tst_filechooser.moc"
