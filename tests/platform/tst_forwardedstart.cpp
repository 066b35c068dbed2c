#include "TestRegistry.h"
#include "platform/desktop/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

using namespace pelko;

Q_DECLARE_METATYPE(pelko::ForwardedStart)

namespace {

// A body of the tagged form, field by field.
QByteArray body(std::initializer_list<QByteArray> fields)
{
    QByteArray made;
    for (const QByteArray &field : fields)
        made += field + '\0';
    return made;
}

// Listens where an instance from before the tagged form listened, and answers as it did:
// the size first, a larger one than it takes is dropped unanswered, and the paths.
class OlderInstance : public QObject {
    Q_OBJECT

public:
    QStringList received;
    int refused = 0;

    explicit OlderInstance(const QString &path)
    {
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(*socket); });
        });
        m_server.listen(path);
    }
    [[nodiscard]] bool isListening() const { return m_server.isListening(); }

private:
    void read(QLocalSocket &socket)
    {
        if (socket.bytesAvailable() < 4)
            return;
        char field[4];
        socket.peek(field, 4);
        const quint32 size = qFromBigEndian<quint32>(field);
        if (size > SingleInstance::maximumMessageSize) {
            ++refused;
            socket.abort();
            return;
        }
        if (socket.bytesAvailable() < 4 + size)
            return;
        socket.skip(4);
        received += SingleInstance::decodedPaths(socket.read(size)).value_or(QStringList());
        socket.putChar('\x06');
        socket.disconnectFromServer();
    }

    QLocalServer m_server;
};

} // namespace

// What a later start hands the running instance: its files and its launcher's token or
// startup id, across versions, and nothing a hostile peer makes up.
class ForwardedStartTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    [[nodiscard]] QString socketPath() const { return m_dir.filePath(QStringLiteral("instance")); }

    // Forwarding blocks, so it runs on a thread of its own while this one answers.
    void forwardFromAnotherThread(const ForwardedStart &start, bool *taken)
    {
        QThread *sender = QThread::create(
            [this, start, taken] { *taken = SingleInstance(socketPath()).forward(start); });
        sender->start();
        QTRY_VERIFY(sender->isFinished());
        delete sender;
    }

private Q_SLOTS:
    void reachesTheRunningInstance_data()
    {
        QTest::addColumn<ForwardedStart>("start");
        const QStringList paths{QStringLiteral("/media/clip one.mp4"),
                                QStringLiteral("/media/über.mkv")};
        QTest::newRow("files, nothing to activate with") << ForwardedStart{paths, {}};
        QTest::newRow("a Wayland activation token") << ForwardedStart{
            {}, {.activationToken = "c162830819e00c67e9d08b914b641ac3", .startupId = {}}};
        QTest::newRow("an X11 startup id") << ForwardedStart{
            paths, {.activationToken = {}, .startupId = "kwin;host;1234;42_TIME1834567"}};
        QTest::newRow("both, at the longest")
            << ForwardedStart{paths,
                              {.activationToken = QByteArray(LaunchActivation::maximumLength, 't'),
                               .startupId = QByteArray(LaunchActivation::maximumLength, 's')}};
    }
    void reachesTheRunningInstance()
    {
        QFETCH(ForwardedStart, start);
        SingleInstance running(socketPath());
        QCOMPARE(running.claim({}), SingleInstance::Role::primary);
        std::optional<ForwardedStart> received;
        connect(&running, &SingleInstance::forwarded, this,
                [&received](const ForwardedStart &arrived) { received = arrived; });
        bool taken = false;
        forwardFromAnotherThread(start, &taken);
        QVERIFY(taken);
        QTRY_VERIFY(received);
        QCOMPARE(*received, start);
    }

    // Another process of this user wrote it: whatever does not fit the form is refused
    // whole, so nothing made up reaches the window system.
    void hostileMessagesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("taken");
        QTest::newRow("well formed") << body({"f/media/a.mp4", "wtoken-1"}) << true;
        QTest::newRow("a field a later version adds")
            << body({"f/media/a.mp4", "zanything"}) << true;
        QTest::newRow("a token with a space") << body({"wtoken 1"}) << false;
        QTest::newRow("a startup id that would add to the X11 message")
            << body({"xlaunch\" SCREEN=3"}) << false;
        QTest::newRow("a control character") << body({"xlaunch\n1"}) << false;
        QTest::newRow("beyond the longest")
            << body({"w" + QByteArray(LaunchActivation::maximumLength + 1, 't')}) << false;
        QTest::newRow("a token twice") << body({"wone", "wtwo"}) << false;
        QTest::newRow("an empty token") << body({"w"}) << false;
        QTest::newRow("an empty path") << body({"f"}) << false;
        QTest::newRow("without its end") << QByteArray("f/media/a.mp4") << false;
    }
    void hostileMessagesAreRefused()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, taken);
        SingleInstance running(socketPath());
        QCOMPARE(running.claim({}), SingleInstance::Role::primary);
        int arrived = 0;
        connect(&running, &SingleInstance::forwarded, this, [&arrived] { ++arrived; });
        QLocalSocket peer;
        peer.connectToServer(socketPath());
        QVERIFY(peer.waitForConnected());
        QByteArray header(SingleInstance::messageTag, sizeof SingleInstance::messageTag);
        header.resize(header.size() + 4);
        qToBigEndian(quint32(message.size()), header.data() + sizeof SingleInstance::messageTag);
        peer.write(header + message);
        // An answer, or the connection dropped.
        QTRY_VERIFY(peer.bytesAvailable() > 0 || peer.state() == QLocalSocket::UnconnectedState);
        QCOMPARE(peer.bytesAvailable() > 0, taken);
        QCOMPARE(arrived, taken ? 1 : 0);
    }

    // A start of this version hands an instance of an earlier one its files.
    void olderInstanceTakesTheFiles()
    {
        OlderInstance older(socketPath());
        QVERIFY(older.isListening());
        const ForwardedStart start{{QStringLiteral("/media/a.mp4"), QStringLiteral("/media/b.mkv")},
                                   {.activationToken = "token", .startupId = "id_TIME1"}};
        bool taken = false;
        forwardFromAnotherThread(start, &taken);
        QVERIFY(taken);
        QCOMPARE(older.refused, 1);
        QCOMPARE(older.received, start.paths);
    }

    // And a start of an earlier version hands this one its files.
    void olderStartIsRead()
    {
        SingleInstance running(socketPath());
        QCOMPARE(running.claim({}), SingleInstance::Role::primary);
        std::optional<ForwardedStart> received;
        connect(&running, &SingleInstance::forwarded, this,
                [&received](const ForwardedStart &arrived) { received = arrived; });
        QLocalSocket older;
        older.connectToServer(socketPath());
        QVERIFY(older.waitForConnected());
        older.write(SingleInstance::encodedPathsMessage({QStringLiteral("/media/a.mp4")}));
        QTRY_VERIFY(received);
        QCOMPARE(*received, (ForwardedStart{{QStringLiteral("/media/a.mp4")}, {}}));
        QTRY_COMPARE(older.bytesAvailable(), 1);
    }
};

PELKO_REGISTER_TEST(ForwardedStartTest)
#include "tst_forwardedstart.moc"
