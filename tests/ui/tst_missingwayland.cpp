#include "RealProgram.h"
#include "XvfbDesktop.h"

#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

using namespace pelko::uitest;

namespace {

constexpr int readyTimeout = 30'000;

// Runs the rest of the command with a folder mounted over another, in a mount namespace
// of its own (and a user namespace, so no root is needed).
const QString mountOver = QStringLiteral("mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"");

} // namespace

// The real program where Qt's Wayland plugin is not installed, hidden from it by a folder
// of Qt's other platform plugins mounted over Qt's own: in a Wayland session with an X11
// display beside it the window opens there, and without one the program says in one line
// which package is missing and ends with status 1, where Qt would abort.
class MissingWaylandPluginTest : public QObject {
    Q_OBJECT

    std::unique_ptr<XvfbDesktop> m_x11;
    QTemporaryDir m_plugins;
    QString m_platforms;

    [[nodiscard]] QStringList withoutWayland(const QStringList &command) const
    {
        return QStringList{QStringLiteral("--user"),
                           QStringLiteral("--map-root-user"),
                           QStringLiteral("--mount"),
                           QStringLiteral("--propagation"),
                           QStringLiteral("private"),
                           QStringLiteral("--"),
                           QStringLiteral("sh"),
                           QStringLiteral("-c"),
                           mountOver,
                           QStringLiteral("sh"),
                           m_plugins.path(),
                           m_platforms} +
               command;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_platforms = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
        const QDir installed(m_platforms);
        for (const QString &plugin : installed.entryList(QDir::Files)) {
            if (!plugin.startsWith(QLatin1String("libqwayland")))
                QVERIFY(QFile::copy(installed.filePath(plugin), m_plugins.filePath(plugin)));
        }
        QProcess probe;
        probe.start(QStandardPaths::findExecutable(QStringLiteral("unshare")),
                    withoutWayland({QStringLiteral("true")}));
        if (!probe.waitForFinished() || probe.exitCode() != 0)
            QSKIP("Needs unshare (Debian package util-linux) and user namespaces, to hide the "
                  "Wayland plugin in a mount namespace.");
        m_x11 = std::make_unique<XvfbDesktop>();
        if (!m_x11->isRunning())
            QSKIP(qPrintable(PrivateDesktop::needs(PrivateDesktop::Kind::x11)));
    }
    void cleanupTestCase() { m_x11.reset(); }

    void starts_data()
    {
        QTest::addColumn<bool>("x11Display");
        // QT_QPA_PLATFORM; unset when empty.
        QTest::addColumn<QString>("platform");
        QTest::newRow("Wayland session, X11 beside") << true << QString();
        QTest::newRow("Wayland asked for, X11 beside") << true << QStringLiteral("wayland");
        QTest::newRow("Wayland's EGL plugin asked for, X11 beside")
            << true << QStringLiteral("wayland-egl");
        QTest::newRow("Wayland session alone") << false << QString();
        QTest::newRow("Wayland asked for alone") << false << QStringLiteral("wayland");
    }
    void starts()
    {
        QFETCH(bool, x11Display);
        QFETCH(QString, platform);
        RealProgram program;
        QProcessEnvironment environment = program.environment(*m_x11);
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        // No compositor needs to answer: without its plugin Qt never calls.
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"),
                           program.path(QStringLiteral("wayland-0")));
        if (!x11Display)
            environment.remove(QStringLiteral("DISPLAY"));
        if (!platform.isEmpty())
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        process.start(QStandardPaths::findExecutable(QStringLiteral("unshare")),
                      withoutWayland({QStringLiteral(PELKO_APP_EXECUTABLE)}));
        QVERIFY(process.waitForStarted());

        if (x11Display) {
            // The namespace's commands end in the program's own process.
            std::optional<PrivateDesktop::Window> window;
            QTRY_VERIFY_WITH_TIMEOUT((window = m_x11->windowOf(process.processId())) ||
                                         process.state() == QProcess::NotRunning,
                                     readyTimeout);
            QVERIFY2(window, "the window opened on X11");
            QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
            QVERIFY(process.waitForFinished(readyTimeout));
            QCOMPARE(process.exitCode(), 128 + SIGTERM);
            return;
        }
        QVERIFY(process.waitForFinished(readyTimeout));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        const QString said = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(said.count(u'\n'), 1);
        QVERIFY2(said.contains(QLatin1String("qt6-wayland")), qPrintable(said));
    }
};

PELKO_REGISTER_TEST(MissingWaylandPluginTest)
#include "tst_missingwayland.moc"
