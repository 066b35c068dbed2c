/*
 * Lets a later start of the program pass its paths to the one already running, over an abstract
 * local socket. claim tries forward first and listens only when that fails; accept then takes the
 * connections, reads a list of paths from each, answers with a single byte and emits
 * pathsReceived. Both sides must agree on the server name, the abstract option, the QDataStream
 * format and that byte.
 */
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QLocalSocket>
#include <QStringList>

#include <sys/socket.h>
#include <unistd.h>

namespace pelko {

namespace {

constexpr char acknowledgement = '\x06';

// Abstract sockets have no file permissions, so each side checks who is at the other end.
bool peerIsThisUser(const QLocalSocket &socket)
{
    // The kernel supplies these credentials, not the peer; a failed query counts as another user.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                      &credentials, &length) == 0 &&
           credentials.uid == getuid();
}

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
{
    m_server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

QString SingleInstance::sessionServerName()
{
    const QByteArray session = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray digest = QCryptographicHash::hash(session, QCryptographicHash::Sha256);
    return QStringLiteral("pelko-converter-%1-%2")
        .arg(getuid())
        .arg(QString::fromLatin1(digest.toHex().left(16)));
}

bool SingleInstance::forward(const QStringList &paths, int timeoutMs)
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs) || !peerIsThisUser(socket))
        return false;
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream << paths;
    socket.write(message);
    // A finished write does not show that anyone read it; only the reply byte tells that the whole
    // list arrived.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    char reply = 0;
    return socket.getChar(&reply) && reply == acknowledgement;
}

SingleInstance::Role SingleInstance::claim(const QStringList &paths, int timeoutMs)
{
    // Two starts at the same moment: the one that loses the listen forwards after all.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (forward(paths, timeoutMs))
            return Role::forwarded;
        if (m_server.listen(m_serverName))
            return Role::primary;
        // An address in use means another start began listening after forward failed, so a second
        // round can reach it. Other errors end in Role::alone.
        if (m_server.serverError() != QAbstractSocket::AddressInUseError)
            break;
    }
    return Role::alone;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        // Connected before the check below, so that abort also gets the socket deleted.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            continue;
        }
        const auto read = [this, socket] {
            QDataStream stream(socket);
            stream.startTransaction();
            QStringList paths;
            stream >> paths;
            // A list that has arrived only in part is rolled back and read again from its start at
            // the next readyRead.
            if (!stream.commitTransaction())
                return;
            socket->putChar(acknowledgement);
            socket->disconnectFromServer();
            Q_EMIT pathsReceived(paths);
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        // Bytes that came before the connect above may not be announced again, so they are read
        // here.
        if (socket->bytesAvailable() > 0)
            read();
    }
}

} // namespace pelko
