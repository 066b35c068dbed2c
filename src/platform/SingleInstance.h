#pragma once

#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <optional>

class QLocalSocket;

namespace pelko {

// One running instance per user session. The first start listens on a socket file in a
// folder only this user may enter, and holds a lock beside it for as long as it runs (the
// system lets go of it when the process dies, so a crashed instance blocks nothing); a
// later start hands it the paths it was given and quits.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        // This process now answers later starts.
        primary,
        // A running instance took the paths; this process should quit.
        forwarded,
        // Neither listening nor forwarding worked: run on as a window of its own.
        alone,
    };

    // A message is its size (4 bytes, big-endian) and then each path in the file system's
    // encoding, ended by a zero byte. A larger one is refused before it is read.
    static constexpr qint64 maximumMessageSize = 4 * 1024 * 1024;
    // A connection that has not delivered its whole message by then is dropped.
    static constexpr std::chrono::milliseconds connectionTimeLimit{3000};
    // Connections held at once; a new one beyond them drops the oldest.
    static constexpr qsizetype maximumConnections = 32;

    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket for this user and session: "pelko-converter/instance" in the session's
    // runtime folder ($XDG_RUNTIME_DIR), else in a folder of this user's in the temporary
    // folder.
    [[nodiscard]] static QString sessionServerName();

    // Hands `paths` to a running instance, or else becomes the running instance. Blocks
    // for at most `timeoutMs` while a running instance takes the paths.
    Role claim(const QStringList &paths, int timeoutMs = 5000);
    // Only hands `paths` on; true when a running instance took them.
    bool forward(const QStringList &paths, int timeoutMs = 5000);

    [[nodiscard]] static QByteArray encodedMessage(const QStringList &paths);
    // The paths of a message's body (without its size); absent when it is malformed.
    [[nodiscard]] static std::optional<QStringList> decodedPaths(const QByteArray &body);

Q_SIGNALS:
    // Another start forwarded these paths (possibly none, when it was given none).
    void pathsReceived(const QStringList &paths);

private:
    void accept();
    void read(QLocalSocket &socket);
    void releaseLock();

    QString m_serverName;
    QLocalServer m_server;
    int m_lock = -1;
    // Oldest first.
    QList<QPointer<QLocalSocket>> m_connections;
};

} // namespace pelko
