#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QUrl>

namespace pelko::test {

// A minimal HTTP/1.1 server on 127.0.0.1 that answers each path from a table and
// records every request it was sent.
class LocalHttpServer : public QObject {
    Q_OBJECT

public:
    struct Response {
        int status = 200;
        QByteArray body;
        // Extra header lines, each without its line break.
        QList<QByteArray> headers;
    };
    struct Request {
        QByteArray path;
        // Header names lower-cased.
        QHash<QByteArray, QByteArray> headers;
    };

    LocalHttpServer();

    [[nodiscard]] bool isListening() const { return m_server.isListening(); }
    // http://127.0.0.1:<port>/ followed by `path`.
    [[nodiscard]] QUrl address(const QString &path = {}) const;
    // Paths not in the table answer 404.
    void setResponse(const QByteArray &path, Response response);
    // Announces `announcedLength` bytes, sends `body` and never sends the rest.
    void setUnfinishedResponse(const QByteArray &path, QByteArray body, qint64 announcedLength);
    // Announces `announcedLength` bytes, sends `body` and closes the connection.
    void setTruncatedResponse(const QByteArray &path, QByteArray body, qint64 announcedLength);
    // Announces no length and sends zeros until the client goes away.
    void setEndlessResponse(const QByteArray &path);
    [[nodiscard]] const QList<Request> &requests() const { return m_requests; }
    // Connections open, closed by neither side yet.
    [[nodiscard]] int openConnections() const { return m_openConnections; }
    [[nodiscard]] QList<QByteArray> requestedPaths() const;

private:
    enum class Ending { complete, stall, close, endless };

    void serve(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QByteArray, Response> m_responses;
    QHash<QByteArray, qint64> m_announcedLengths;
    QHash<QByteArray, Ending> m_endings;
    QList<Request> m_requests;
    int m_openConnections = 0;
};

} // namespace pelko::test
