#include "ShellFixture.h"
#include "TestRegistry.h"
#include "platform/desktop/SingleInstance.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

using namespace pelko;
using namespace pelko::uitest;

// Files opened with the application: before the window appears, during a batch, and
// forwarded by a second start of the real program.
class OpenWithTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellFixture> f;
    // Each test gets a session of its own, so no instance outside the test answers.
    std::unique_ptr<QTemporaryDir> m_session;
    QByteArray m_savedRuntimeDir;
    std::unique_ptr<QProcess> m_program;

    // The real executable, off screen, in this test's session and with its own settings.
    void startProgram(const QStringList &arguments)
    {
        m_program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_session->path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), f->path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), f->path(QStringLiteral("state")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_program->setProcessEnvironment(environment);
        m_program->setWorkingDirectory(f->app.dir.path());
        m_program->setProcessChannelMode(QProcess::ForwardedChannels);
        m_program->start(QStringLiteral(PELKO_APP_EXECUTABLE), arguments);
        QVERIFY(m_program->waitForStarted());
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<ShellFixture>();
        m_session = std::make_unique<QTemporaryDir>();
        m_savedRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_session->path().toLocal8Bit());
    }
    void cleanup()
    {
        if (m_program && m_program->state() != QProcess::NotRunning) {
            m_program->kill();
            m_program->waitForFinished();
        }
        m_program.reset();
        qputenv("XDG_RUNTIME_DIR", m_savedRuntimeDir);
        f->hold(false);
        f.reset();
    }

    // Opened while the program starts: they wait, in order, and join the queue once
    // the window has appeared.
    void beforeTheWindowAppears()
    {
        const QString first = f->writeMedia("b-first.mp4");
        const QString second = f->writeMedia("a-second.mkv");
        f->delegate.openURLs({QUrl::fromLocalFile(first)});
        f->delegate.openURLs({QUrl::fromLocalFile(second)});
        QCOMPARE(f->delegate.pendingURLs(),
                 (QList<QUrl>{QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}));
        QVERIFY(!f->delegate.hasOpenURLs());
        QVERIFY(f->state().queue().files().isEmpty());

        f->load();
        QVERIFY(f->delegate.hasOpenURLs());
        QVERIFY(f->delegate.pendingURLs().isEmpty());
        QTRY_COMPARE(f->queuedPaths(), (QStringList{first, second}));

        // Later ones go straight to the queue.
        const QString third = f->writeMedia("c-third.mov");
        f->delegate.openURLs({QUrl::fromLocalFile(third)});
        QVERIFY(f->delegate.pendingURLs().isEmpty());
        QTRY_COMPARE(f->queuedPaths(), (QStringList{first, second, third}));
    }

    void whileABatchRuns()
    {
        f->load();
        const QString running = f->writeMedia("running.mp4");
        f->add({running});
        f->startHeldBatch();
        QTRY_VERIFY(f->state().batch().engine().isRunning());
        f->delegate.openURLs({QUrl::fromLocalFile(f->writeMedia("late.mp4"))});
        QTRY_COMPARE(f->state().intakeNotice().value_or(QString()),
                     "Finish or cancel the current conversion before adding files.");
        QCOMPARE(f->queuedPaths(), QStringList{running});
    }

    // A second start hands its files, made absolute, to the running window, brings that
    // window to the front and ends at once with status 0.
    void forwardedBySecondStart()
    {
        SingleInstance instance(SingleInstance::sessionServerName());
        QCOMPARE(instance.claim({}), SingleInstance::Role::primary);
        f->delegate.takeForwardedFiles(instance);
        QQuickWindow *window = f->load();
        f->app.controller->showAboutWindow();
        auto *about = window->property("aboutWindow").value<QQuickWindow *>();
        QVERIFY(about);
        QTRY_COMPARE(QGuiApplication::focusWindow(), about);

        const QString clip = f->writeMedia("clip.mp4");
        const QString trip = f->writeMedia("holiday/trip.mkv");
        startProgram({QStringLiteral("clip.mp4"), QStringLiteral("holiday/trip.mkv")});
        // This thread answers the second start, so it waits in the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(m_program->state(), QProcess::NotRunning, 30'000);
        QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program->exitCode(), 0);
        QTRY_COMPARE(f->queuedPaths(), (QStringList{clip, trip}));
        QTRY_COMPARE(QGuiApplication::focusWindow(), window);
    }

    // An instance killed outright leaves nothing that stops the next start from
    // becoming the running instance.
    void crashedInstanceDoesNotBlock()
    {
        startProgram({});
        SingleInstance probe(SingleInstance::sessionServerName());
        QTRY_VERIFY_WITH_TIMEOUT(probe.forward({}, 1000), 30'000);
        m_program->kill();
        QVERIFY(m_program->waitForFinished());
        QVERIFY(!probe.forward({}, 1000));

        SingleInstance next(SingleInstance::sessionServerName());
        QCOMPARE(next.claim({}), SingleInstance::Role::primary);
        QStringList received;
        connect(&next, &SingleInstance::forwarded, this,
                [&received](const ForwardedStart &start) { received = start.paths; });
        // Forwarding blocks, so it runs on a thread of its own while this one answers.
        QThread *sender = QThread::create([] {
            SingleInstance(SingleInstance::sessionServerName())
                .forward({.paths = {"/media/x.mp4"}, .launch = {}});
        });
        sender->start();
        QTRY_COMPARE(received, QStringList{"/media/x.mp4"});
        QVERIFY(sender->wait(5000));
        delete sender;
    }
};

PELKO_REGISTER_TEST(OpenWithTest)
#include "tst_openwith.moc"
