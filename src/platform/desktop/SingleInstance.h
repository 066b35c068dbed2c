#pragma once

#include "LaunchActivation.h"

#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <optional>

class QDeadlineTimer;
class QLocalSocket;

namespace pelko {

// What a later start hands the running instance: the files it was given (possibly none)
// and what its launcher gave it to bring a window forward with.
struct ForwardedStart {
    QStringList paths;
    LaunchActivation launch;

    friend bool operator==(const ForwardedStart &, const ForwardedStart &) = default;
};

// One running instance per user session. The first start listens on a socket file in a
// folder only this user may enter, and holds a lock beside it for as long as it runs (the
// system lets go of it when the process dies, so a crashed instance blocks nothing); a
// later start hands it what it was started with and quits.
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

    // A message is `messageTag`, its body's size (4 bytes, big-endian) and the body: fields
    // of one byte naming them and their value, ended by a zero byte: 'f' a path in the file
    // system's encoding, 'w' the Wayland activation token, 'x' the X11 startup id. Fields
    // of other names are passed over, for later versions to add. Instances from before the
    // tag take only the paths form: the body's size and the paths, each ended by a zero
    // byte; they read the tag as a size beyond the largest and drop the connection
    // unanswered, whereupon a later start sends them that form. Both are read. A body
    // larger than `maximumMessageSize` is refused before it is read.
    static constexpr char messageTag[4] = {'P', 'K', 'C', '\x02'};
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

    // Hands `start` to a running instance, or else becomes the running instance. Blocks for
    // at most `timeoutMs` while a running instance takes it.
    Role claim(const ForwardedStart &start, int timeoutMs = 5000);
    // Only hands `start` on; true when a running instance took it.
    bool forward(const ForwardedStart &start, int timeoutMs = 5000);

    [[nodiscard]] static QByteArray encodedMessage(const ForwardedStart &start);
    // The paths form, for instances from before the tagged one.
    [[nodiscard]] static QByteArray encodedPathsMessage(const QStringList &paths);
    // What a tagged message's body (without tag and size) holds; absent when it is
    // malformed: a path that is empty, a token or startup id that is not valid or comes
    // twice, a field without its end.
    [[nodiscard]] static std::optional<ForwardedStart> decodedMessage(const QByteArray &body);
    // The paths of a paths form's body; absent when it is malformed.
    [[nodiscard]] static std::optional<QStringList> decodedPaths(const QByteArray &body);

Q_SIGNALS:
    // Another start handed this over.
    void forwarded(const ForwardedStart &start);

private:
    enum class Delivery { taken, refused, failed };
    Delivery send(const QByteArray &message, const QDeadlineTimer &deadline);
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
