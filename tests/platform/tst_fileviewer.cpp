/*
 * Checks that revealing a file reaches the file manager over D-Bus without blocking, and that the
 * folder is opened when no file manager owns the service name. initTestCase puts a private bus in
 * place of the session bus and exports a fake file manager on a second connection. Calls to the
 * fake end up in shown and URLs Qt is asked to open in urls.
 */
#include "PrivateBus.h"
#include "TestRegistry.h"
#include "platform/desktop/FreedesktopFileViewer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace pelko;
using namespace pelko::test;

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.FileManager1");
const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");

} // namespace

// A file manager that takes the call and never answers it.
class SilentFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &, const QDBusMessage &message)
    {
        // Otherwise QtDBus would send a reply as soon as the slot returned.
        message.setDelayedReply(true);
        shown = uris;
    }
};

class OpenedUrls : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

class FileViewerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    PrivateBus m_bus;
    SilentFileManager m_fileManager;
    OpenedUrls m_opened;
    // Optional because a QDBusConnection has no default constructor and this one needs the bus
    // running first.
    std::optional<QDBusConnection> m_serviceSide;

private Q_SLOTS:
    void initTestCase()
    {
        if (!m_bus.start())
            QSKIP("no D-Bus daemon to test against");
        // Read by the viewer's first use of the session bus.
        m_bus.becomeSessionBus();
        m_serviceSide =
            QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("file-manager"));
        QVERIFY(m_serviceSide->isConnected());
        // Exporting the object does not claim the service name, which lets a test choose whether a
        // file manager is present.
        QVERIFY(m_serviceSide->registerObject(objectPath, &m_fileManager,
                                              QDBusConnection::ExportAllSlots));
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // The handle goes first, because closing a named connection expects no QDBusConnection
        // objects left for it.
        m_serviceSide.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    }

    // The file manager runs on this very thread: a reveal that waited for its answer
    // would sit out the whole five-second time-out before the call could even arrive.
    void revealDoesNotWaitForTheFileManager()
    {
        QVERIFY(m_serviceSide->registerService(serviceName));
        const QString file = m_dir.filePath(QStringLiteral("clip.mp4"));
        QElapsedTimer elapsed;
        elapsed.start();
        const auto failures = std::make_shared<int>(0);
        FreedesktopFileViewer().revealItem(file, [failures] { ++*failures; });
        // Half the five-second time-out, which leaves room for a slow machine.
        QVERIFY2(elapsed.elapsed() < 2500, "the reveal waited for the file manager");
        // Waiting here runs the event loop, which delivers the call to the fake.
        QTRY_COMPARE(m_fileManager.shown, QStringList{QUrl::fromLocalFile(file).toString()});
        QVERIFY(m_opened.urls.isEmpty());
        QCOMPARE(*failures, 0);
        QVERIFY(m_serviceSide->unregisterService(serviceName));
    }

    void withoutFileManagerTheFolderOpens()
    {
        // The recorder is shared by the tests, so earlier URLs must not count.
        m_opened.urls.clear();
        const auto failures = std::make_shared<int>(0);
        FreedesktopFileViewer().revealItem(m_dir.filePath(QStringLiteral("clip.mp4")),
                                           [failures] { ++*failures; });
        QTRY_COMPARE(m_opened.urls, QList<QUrl>{QUrl::fromLocalFile(m_dir.path())});
        QCOMPARE(*failures, 0);
    }
};

PELKO_REGISTER_TEST(FileViewerTest)
#include "tst_fileviewer.moc"
