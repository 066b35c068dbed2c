#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace pelko {

// One running instance per user session. The first start listens on a local socket in
// the abstract namespace, which a crashed instance cannot leave behind; a later start
// hands it the paths it was given and quits.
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

    explicit SingleInstance(QString serverName, QObject *parent = nullptr);

    // The name for this user and session: the user id and the session's runtime folder.
    [[nodiscard]] static QString sessionServerName();

    // Hands `paths` to a running instance, or else becomes the running instance. Blocks
    // for at most `timeoutMs` while a running instance takes the paths.
    Role claim(const QStringList &paths, int timeoutMs = 5000);
    // Only hands `paths` on; true when a running instance took them.
    bool forward(const QStringList &paths, int timeoutMs = 5000);

Q_SIGNALS:
    // Another start forwarded these paths (possibly none, when it was given none).
    void pathsReceived(const QStringList &paths);

private:
    void accept();

    QString m_serverName;
    QLocalServer m_server;
};

} // namespace pelko
