#include "TestRegistry.h"
#include "platform/desktop/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <cerrno>
#include <functional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace pelko;

namespace {

// Generous: the window starts slowly on a busy machine.
constexpr int readyTimeout = 30'000;

// A connection of the test's own, with nothing of Qt's between it and the socket.
class RawConnection {
public:
    explicit RawConnection(const QString &path)
    {
        m_descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (name.size() >= qsizetype(sizeof address.sun_path))
            return;
        std::copy(name.cbegin(), name.cend(), address.sun_path);
        // A full backlog refuses for a moment; the server takes them as it goes.
        const QDeadlineTimer deadline(readyTimeout);
        while (::connect(m_descriptor, reinterpret_cast<const sockaddr *>(&address),
                         sizeof address) != 0) {
            if (errno != EAGAIN || deadline.hasExpired()) {
                ::close(m_descriptor);
                m_descriptor = -1;
                return;
            }
            QThread::msleep(5);
        }
    }
    ~RawConnection()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    [[nodiscard]] bool isOpen() const { return m_descriptor >= 0; }

    // Sends until `total` bytes went or the other side let go; how much went.
    qint64 send(const QByteArray &head, qint64 total, int timeoutMs)
    {
        const QByteArray chunk(64 * 1024, 'x');
        qint64 sent = 0;
        const QDeadlineTimer deadline(timeoutMs);
        while (sent < total && !deadline.hasExpired()) {
            const QByteArray &data = sent < head.size() ? head : chunk;
            const qint64 offset = sent < head.size() ? sent : 0;
            const ssize_t count = ::send(m_descriptor, data.constData() + offset,
                                         static_cast<size_t>(data.size() - offset), MSG_NOSIGNAL);
            if (count > 0) {
                sent += count;
            } else if (errno == EAGAIN) {
                pollfd writable = {m_descriptor, POLLOUT, 0};
                ::poll(&writable, 1, 50);
            } else {
                return sent;
            }
        }
        return sent;
    }

    // Whether the other side has closed: end of stream or a reset, within `timeoutMs`.
    bool closedByPeer(int timeoutMs)
    {
        pollfd readable = {m_descriptor, POLLIN, 0};
        if (::poll(&readable, 1, timeoutMs) <= 0)
            return false;
        char byte = 0;
        return ::recv(m_descriptor, &byte, 1, 0) <= 0;
    }

private:
    int m_descriptor = -1;
};

ino_t inodeOf(const QString &path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

// The window's single instance, through the real program: names taken by others, a huge
// message, a flood of connections that never speak.
class SingleInstanceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_session;
    QTemporaryDir m_config;
    QByteArray m_savedRuntimeDir;
    std::unique_ptr<QProcess> m_running;

    [[nodiscard]] static QString socketPath() { return SingleInstance::sessionServerName(); }

    std::unique_ptr<QProcess> startProgram(const QStringList &arguments, int fileLimit = 0)
    {
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_session->path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::ForwardedChannels);
        program->setStandardInputFile(QProcess::nullDevice());
        if (fileLimit > 0) {
            // As a desktop session sets it; the test's own may be far higher.
            program->setChildProcessModifier([fileLimit] {
                const rlimit limit = {rlim_t(fileLimit), rlim_t(fileLimit)};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            });
        }
        program->start(QStringLiteral(PELKO_APP_EXECUTABLE), arguments);
        return program;
    }

    // The first start, once it answers later ones. `notBefore` holds while a socket of
    // this test's own is still at the path: forwarding blocks this thread, which also
    // answers for that socket.
    void startRunningInstance(
        int fileLimit = 0, const std::function<bool()> &notBefore = [] { return true; })
    {
        m_running = startProgram({}, fileLimit);
        QVERIFY(m_running->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(notBefore(), readyTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(SingleInstance(socketPath()).forward({}, 1000), readyTimeout);
    }

    // A later start with a file: it hands it over and ends with status 0.
    void verifyLaterStartForwards()
    {
        const std::unique_ptr<QProcess> later = startProgram({QStringLiteral("/media/clip.mp4")});
        QVERIFY(later->waitForFinished(readyTimeout));
        QCOMPARE(later->exitStatus(), QProcess::NormalExit);
        QCOMPARE(later->exitCode(), 0);
        QCOMPARE(m_running->state(), QProcess::Running);
    }

private Q_SLOTS:
    void init()
    {
        m_session = std::make_unique<QTemporaryDir>();
        m_savedRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_session->path().toLocal8Bit());
    }
    void cleanup()
    {
        if (m_running && m_running->state() != QProcess::NotRunning) {
            m_running->kill();
            m_running->waitForFinished();
        }
        m_running.reset();
        qputenv("XDG_RUNTIME_DIR", m_savedRuntimeDir);
        m_session.reset();
    }

    // Another program, even another user, may hold any name it can guess; none keeps the
    // first start from answering later ones. The socket lives in a folder only this user
    // enters, and the lock beside it, not the socket, says whether an instance runs.
    void namesTakenByOthers_data()
    {
        QTest::addColumn<QString>("taken");
        QTest::newRow("a socket file no one listens on") << "stale file";
        QTest::newRow("a socket file another program listens on") << "foreign file";
        QTest::newRow("an abstract name, as earlier versions used") << "abstract name";
    }
    void namesTakenByOthers()
    {
        QFETCH(QString, taken);
        ino_t squatted = 0;
        // Takes every connection and drops it at once, as a program that speaks another
        // protocol would.
        QLocalServer squatter;
        connect(&squatter, &QLocalServer::newConnection, this, [&squatter] {
            while (QLocalSocket *socket = squatter.nextPendingConnection()) {
                socket->abort();
                socket->deleteLater();
            }
        });
        if (taken == QLatin1String("abstract name")) {
            const QByteArray digest = QCryptographicHash::hash(m_session->path().toLocal8Bit(),
                                                               QCryptographicHash::Sha256);
            squatter.setSocketOptions(QLocalServer::AbstractNamespaceOption);
            QVERIFY(squatter.listen(QStringLiteral("pelko-converter-%1-%2")
                                        .arg(::getuid())
                                        .arg(QString::fromLatin1(digest.toHex().left(16)))));
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(socketPath()).path()));
            QVERIFY(squatter.listen(socketPath()));
            squatted = inodeOf(socketPath());
            // Held by a second name, the squatter's inode is not freed when the socket's
            // name is taken over, so the new socket cannot be given the same number.
            const QByteArray held =
                QFile::encodeName(m_config.filePath(QStringLiteral("held ") + taken));
            QVERIFY(::link(QFile::encodeName(socketPath()).constData(), held.constData()) == 0);
            if (taken == QLatin1String("stale file")) {
                // Closing removes the file; a crash would not.
                const QByteArray name = QFile::encodeName(socketPath());
                QVERIFY(::link(name.constData(), (name + ".kept").constData()) == 0);
                squatter.close();
                QVERIFY(::rename((name + ".kept").constData(), name.constData()) == 0);
            }
        }

        startRunningInstance(0, [&] { return inodeOf(socketPath()) != squatted; });
        verifyLaterStartForwards();
    }

    // The message's size comes first and is checked before anything is read: a huge one
    // is refused at once and the instance goes on answering.
    void hugeMessageIsRefused()
    {
        startRunningInstance();
        RawConnection connection(socketPath());
        QVERIFY(connection.isOpen());
        QByteArray head(4, '\0');
        qToBigEndian(quint32(0x7ffffff0), head.data());
        const qint64 total = 200 * 1024 * 1024;
        QVERIFY(connection.send(head, total, 20'000) < total);
        QVERIFY(connection.closedByPeer(5'000));
        QVERIFY(SingleInstance(socketPath())
                    .forward({.paths = {QStringLiteral("/media/clip.mp4")}, .launch = {}}));
        QCOMPARE(m_running->state(), QProcess::Running);
    }

    // Connections that never send: beyond a few they push out the oldest, and each is
    // dropped after a few seconds, so they never use up the instance's files.
    void idleConnectionsAreDropped()
    {
        constexpr int fileLimit = 256;
        startRunningInstance(fileLimit);
        std::vector<std::unique_ptr<RawConnection>> idle;
        for (int i = 0; i < 2 * fileLimit; ++i) {
            idle.push_back(std::make_unique<RawConnection>(socketPath()));
            QVERIFY(idle.back()->isOpen());
        }
        verifyLaterStartForwards();
        QDeadlineTimer deadline(SingleInstance::connectionTimeLimit + std::chrono::seconds(10));
        for (const std::unique_ptr<RawConnection> &connection : idle)
            QVERIFY(connection->closedByPeer(static_cast<int>(deadline.remainingTime())));
    }
};

PELKO_REGISTER_TEST(SingleInstanceTest)
#include "tst_singleinstance.moc"
