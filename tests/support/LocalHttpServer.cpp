/*
 * Serves canned HTTP answers to tests over the loopback interface. Tests fill tables keyed by
 * request path, and each readable socket leads to serve(), which records the request, looks up its
 * answer and ends the connection as the path's Ending says. Everything runs through Qt signals
 * without a thread of its own, so the thread that owns the server must run an event loop.
 */
#include "LocalHttpServer.h"

#include <QTcpSocket>

namespace pelko::test {

LocalHttpServer::LocalHttpServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_openConnections;
            connect(socket, &QTcpSocket::disconnected, this, [this] { --m_openConnections; });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
    // No port is given, so the system picks a free one and address() asks the server for it.
    m_server.listen(QHostAddress::LocalHost);
}

QUrl LocalHttpServer::address(const QString &path) const
{
    // The slash is added here, so pass "a.txt". The response tables use the path as requested,
    // "/a.txt".
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path));
}

void LocalHttpServer::setResponse(const QByteArray &path, Response response)
{
    m_responses.insert(path, std::move(response));
}

void LocalHttpServer::setUnfinishedResponse(const QByteArray &path, QByteArray body,
                                            qint64 announcedLength)
{
    m_responses.insert(path, Response{.status = 200, .body = std::move(body), .headers = {}});
    m_announcedLengths.insert(path, announcedLength);
    m_endings.insert(path, Ending::stall);
}

void LocalHttpServer::setTruncatedResponse(const QByteArray &path, QByteArray body,
                                           qint64 announcedLength)
{
    // This fills all three tables with the ending `stall`, which the next line must then replace.
    setUnfinishedResponse(path, std::move(body), announcedLength);
    m_endings.insert(path, Ending::close);
}

void LocalHttpServer::setEndlessResponse(const QByteArray &path)
{
    m_responses.insert(path, Response{.status = 200, .body = {}, .headers = {}});
    m_endings.insert(path, Ending::endless);
}

QList<QByteArray> LocalHttpServer::requestedPaths() const
{
    QList<QByteArray> paths;
    for (const Request &request : m_requests)
        paths.append(request.path);
    return paths;
}

void LocalHttpServer::serve(QTcpSocket *socket)
{
    // GET requests carry no body: the head is everything up to the blank line.
    const QByteArray head = socket->peek(socket->bytesAvailable());
    if (!head.contains("\r\n\r\n"))
        return;
    socket->readAll();

    const QList<QByteArray> lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
    Request request;
    // "GET /a.txt HTTP/1.1" gives "/a.txt"; value() returns an empty path for a malformed line
    // instead of failing.
    request.path = lines.value(0).split(' ').value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Splitting at '\n' leaves a '\r' on each line, which trimming removes.
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(),
                                   line.mid(colon + 1).trimmed());
    }
    m_requests.append(request);

    const Response response =
        m_responses.value(request.path, Response{.status = 404, .body = {}, .headers = {}});
    const Ending ending = m_endings.value(request.path, Ending::complete);
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    answer += "Content-Type: text/plain\r\nConnection: close\r\n";
    // Without an announced length the body's real size is sent, so the client can tell that the
    // answer is whole.
    const qint64 length = m_announcedLengths.value(request.path, response.body.size());
    if (ending != Ending::endless)
        answer += "Content-Length: " + QByteArray::number(length) + "\r\n";
    for (const QByteArray &header : response.headers)
        answer += header + "\r\n";
    answer += "\r\n" + response.body;
    socket->write(answer);
    if (ending == Ending::complete || ending == Ending::close) {
        // Closes only after the pending bytes are written. A stalled answer reaches neither
        // branch, so its connection stays open and the client keeps waiting.
        socket->disconnectFromHost();
    } else if (ending == Ending::endless) {
        // A block whenever the last one is on its way, until the client goes away.
        const QByteArray block(64 * 1024, '\0');
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket, block] {
            // Refilling only below one block keeps less than two blocks, 128 KiB, queued however
            // slowly the client reads.
            if (socket->bytesToWrite() < block.size())
                socket->write(block);
        });
        // This first block sets off the bytesWritten signals that keep the stream going.
        socket->write(block);
    }
}

} // namespace pelko::test
