/*
 * Makes one process per session the listener and lets later ones hand it their start. claim()
 * alternates between trying the file lock and forward(): whoever gets the lock listens on the
 * socket, and whoever does not sends its paths and launch data to the holder. In the listener,
 * accept() admits connections and read() gathers each message, decodes it, answers with one byte
 * and emits forwarded(). The encoding and decoding functions are the two ends of the same two wire
 * forms, so they must change together.
 */
#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko {

namespace {

// Sent only after a message has been decoded; send() counts no other answer as delivery.
constexpr char acknowledgement = '\x06';
constexpr qint64 sizeFieldLength = sizeof(quint32);
// The tag and the size: the most read before the body.
constexpr qint64 headerLength = sizeof SingleInstance::messageTag + sizeFieldLength;
constexpr char pathField = 'f';
constexpr char activationTokenField = 'w';
constexpr char startupIdField = 'x';

// The socket's folder is made private; peers are checked anyway.
bool peerIsThisUser(const QLocalSocket &socket)
{
    // The system itself recorded these ids for the connection; they are not something the peer
    // writes into its message.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                      &credentials, &length) == 0 &&
           credentials.uid == getuid();
}

// Made when missing; one of this user's that others may enter is closed to them; one of
// another user's, or a link, is refused.
bool isPrivateFolder(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // Checked after mkdir whether the folder is new or was there already. lstat does not follow a
    // link, so a link fails the directory test.
    struct stat status = {};
    if (::lstat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid())
        return false;
    // 077 selects the rights of group and others: mode 0755 leaves 055 and needs the chmod, 0700
    // leaves 0 and does not.
    return (status.st_mode & 077) == 0 || ::chmod(name.constData(), 0700) == 0;
}

// Closes at once, discarding unsent bytes, but defers the deletion, since callers may be running
// inside one of the socket's own signals.
void drop(QLocalSocket &socket)
{
    socket.abort();
    socket.deleteLater();
}

} // namespace

// Only prepares the server; nothing listens until claim() has won the lock.
SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_serverName(std::move(socketPath))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance()
{
    // The socket file goes first: a start that then finds the lock free finds no socket.
    m_server.close();
    releaseLock();
}

QString SingleInstance::sessionServerName()
{
    // An unset variable gives an empty string, which is not absolute. User 1000 then gets
    // "pelko-converter-1000/instance" in the temporary folder, the id keeping users apart in a
    // folder they share.
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    const QString folder =
        QDir::isAbsolutePath(runtime)
            ? runtime + QStringLiteral("/pelko-converter")
            : QDir::tempPath() + QStringLiteral("/pelko-converter-%1").arg(::getuid());
    return folder + QStringLiteral("/instance");
}

// The single path "/a" gives a body of 3 bytes and the message 00 00 00 03 2F 61 00. No paths give
// four zero bytes.
QByteArray SingleInstance::encodedPathsMessage(const QStringList &paths)
{
    QByteArray body;
    for (const QString &path : paths)
        body += QFile::encodeName(path) + '\0';
    QByteArray message(sizeFieldLength, '\0');
    qToBigEndian(static_cast<quint32>(body.size()), message.data());
    return message + body;
}

// The path "/a" with the token "t" makes the body 'f' "/a" 0 'w' "t" 0, 7 bytes, and with tag and
// size a message of 15. Empty launch values are left out.
QByteArray SingleInstance::encodedMessage(const ForwardedStart &start)
{
    QByteArray body;
    const auto add = [&body](char field, const QByteArray &value) { body += field + value + '\0'; };
    for (const QString &path : start.paths)
        add(pathField, QFile::encodeName(path));
    if (!start.launch.activationToken.isEmpty())
        add(activationTokenField, start.launch.activationToken);
    if (!start.launch.startupId.isEmpty())
        add(startupIdField, start.launch.startupId);
    QByteArray message(messageTag, sizeof messageTag);
    message.resize(sizeof messageTag + sizeFieldLength);
    qToBigEndian(static_cast<quint32>(body.size()), message.data() + sizeof messageTag);
    return message + body;
}

namespace {

// The zero-ended entries of a body; absent when one is empty or the last has no end.
std::optional<QList<QByteArray>> entriesOf(const QByteArray &body)
{
    // With the last zero byte confirmed here, indexOf below always finds an end. An empty body is
    // well formed and has no entries: a start without files.
    if (!body.isEmpty() && !body.endsWith('\0'))
        return std::nullopt;
    QList<QByteArray> entries;
    for (qsizetype start = 0; start < body.size();) {
        const qsizetype end = body.indexOf('\0', start);
        if (end == start)
            return std::nullopt;
        entries.append(body.sliced(start, end - start));
        start = end + 1;
    }
    return entries;
}

} // namespace

std::optional<QStringList> SingleInstance::decodedPaths(const QByteArray &body)
{
    const std::optional<QList<QByteArray>> entries = entriesOf(body);
    if (!entries)
        return std::nullopt;
    QStringList paths;
    for (const QByteArray &entry : *entries)
        paths.append(QFile::decodeName(entry));
    return paths;
}

std::optional<ForwardedStart> SingleInstance::decodedMessage(const QByteArray &body)
{
    const std::optional<QList<QByteArray>> entries = entriesOf(body);
    if (!entries)
        return std::nullopt;
    ForwardedStart start;
    for (const QByteArray &entry : *entries) {
        // entriesOf() lets no empty entry through, so the naming byte is always there; the value
        // after it may be empty.
        const QByteArray value = entry.sliced(1);
        QByteArray *launchValue = nullptr;
        switch (entry.front()) {
        case pathField:
            if (value.isEmpty())
                return std::nullopt;
            start.paths.append(QFile::decodeName(value));
            // Goes on to the next entry; only the two launch fields leave the switch for the
            // shared check below it.
            continue;
        case activationTokenField:
            launchValue = &start.launch.activationToken;
            break;
        case startupIdField:
            launchValue = &start.launch.startupId;
            break;
        default:
            continue;
        }
        if (!launchValue->isEmpty() || !LaunchActivation::isValid(value))
            return std::nullopt;
        *launchValue = value;
    }
    return start;
}

SingleInstance::Delivery SingleInstance::send(const QByteArray &message,
                                              const QDeadlineTimer &deadline)
{
    // Never below 1 ms, so even an expired deadline allows one brief try, and no wait gets a
    // negative time, which would mean waiting without limit.
    const auto remaining = [&deadline] {
        return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1));
    };
    // The receiver would drop a body this large anyway.
    if (message.size() > headerLength + maximumMessageSize)
        return Delivery::failed;
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(remaining()) || !peerIsThisUser(socket))
        return Delivery::failed;
    // This only queues the bytes; the wait below sends them while it watches for the answer.
    socket.write(message);
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(remaining())) {
            // Closed unanswered: how an instance ends a message it cannot read.
            return socket.state() == QLocalSocket::UnconnectedState ? Delivery::refused
                                                                    : Delivery::failed;
        }
    }
    char reply = 0;
    return socket.getChar(&reply) && reply == acknowledgement ? Delivery::taken : Delivery::failed;
}

bool SingleInstance::forward(const ForwardedStart &start, int timeoutMs)
{
    // Both tries share this deadline, so the second has only the time the first left over.
    const QDeadlineTimer deadline(timeoutMs);
    switch (send(encodedMessage(start), deadline)) {
    case Delivery::taken:
        return true;
    case Delivery::refused:
        // An instance from before the tagged form: the paths alone.
        return send(encodedPathsMessage(start.paths), deadline) == Delivery::taken;
    case Delivery::failed:
        break;
    }
    return false;
}

SingleInstance::Role SingleInstance::claim(const ForwardedStart &start, int timeoutMs)
{
    // Comes before the lock is opened, since lock and socket both rely on nobody else reaching
    // into the folder.
    if (!isPrivateFolder(QFileInfo(m_serverName).path()))
        return Role::alone;
    // The lock is a file of its own because the socket file is removed and made anew. O_CLOEXEC
    // keeps programs started from here from inheriting the descriptor and so holding the lock
    // after this process has ended.
    m_lock = ::open(QFile::encodeName(m_serverName + QStringLiteral(".lock")).constData(),
                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lock < 0)
        return Role::alone;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Does not wait: a lock held elsewhere means there is an instance to forward to.
        if (::flock(m_lock, LOCK_EX | LOCK_NB) == 0) {
            // The lock holder alone listens: a socket file still there is a dead one's.
            QLocalServer::removeServer(m_serverName);
            if (m_server.listen(m_serverName))
                return Role::primary;
            releaseLock();
            return Role::alone;
        }
        // The running instance may still be about to listen.
        if (forward(start, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
            releaseLock();
            return Role::forwarded;
        }
        if (deadline.hasExpired()) {
            releaseLock();
            return Role::alone;
        }
        // The next round tries the lock again too, so if the holder quits meanwhile, this process
        // takes its place.
        QThread::msleep(20);
    }
}

void SingleInstance::releaseLock()
{
    // Closing the descriptor gives up the lock. The -1 afterwards makes a further call, such as
    // the destructor's, do nothing.
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            drop(*socket);
            continue;
        }
        // Bounded: bytes beyond the largest message stay with the system.
        socket->setReadBufferSize(headerLength + maximumMessageSize);
        // The socket is the timer's context, so a connection that ends earlier takes its timer
        // with it.
        QTimer::singleShot(connectionTimeLimit, socket, [socket] { drop(*socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(*socket); });
        // Pointers to sockets already deleted have become null; clearing them first makes the
        // limit count only those that still exist. With 33 left, the first is dropped.
        m_connections.removeAll(nullptr);
        m_connections.append(socket);
        while (m_connections.size() > maximumConnections)
            drop(*m_connections.takeFirst());
        // Bytes may have arrived before readyRead was connected, and no signal would announce
        // those again.
        read(*socket);
    }
}

void SingleInstance::read(QLocalSocket &socket)
{
    // Counted, never parsed, until the whole message is there.
    char header[headerLength];
    // peek leaves the bytes in the socket, so each later readyRead starts again from the beginning
    // of the message.
    const qint64 peeked = socket.peek(header, headerLength);
    if (peeked < sizeFieldLength)
        return;
    // A paths message cannot be taken for a tagged one: its size is at most 4 MiB, 00 40 00 00, so
    // it begins with a zero byte where the tag has 'P'.
    const bool tagged =
        QByteArrayView(header, sizeof messageTag) == QByteArrayView(messageTag, sizeof messageTag);
    const qint64 length = tagged ? headerLength : sizeFieldLength;
    if (peeked < length)
        return;
    // The size is the last four bytes of either header: offset 4 after the tag, offset 0 in the
    // paths form.
    const quint32 size = qFromBigEndian<quint32>(header + length - sizeFieldLength);
    if (size > maximumMessageSize) {
        drop(socket);
        return;
    }
    if (socket.bytesAvailable() < length + size)
        return;
    socket.skip(length);
    const QByteArray body = socket.read(size);
    // One message per connection: whatever follows is not parsed.
    disconnect(&socket, &QLocalSocket::readyRead, this, nullptr);
    std::optional<ForwardedStart> start;
    if (tagged) {
        start = decodedMessage(body);
    } else if (std::optional<QStringList> paths = decodedPaths(body)) {
        start = ForwardedStart{.paths = *paths, .launch = {}};
    }
    if (!start) {
        // Closing without an answer is what send() reports as refused.
        drop(socket);
        return;
    }
    // The answer goes out before the signal, so the sender does not wait for whatever the
    // receivers of forwarded() do. disconnectFromServer() still sends the queued byte before it
    // closes.
    socket.putChar(acknowledgement);
    socket.disconnectFromServer();
    Q_EMIT forwarded(*start);
}

} // namespace pelko
