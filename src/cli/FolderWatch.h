#pragma once

#include "WatchState.h"
#include "model/ConversionOptions.h"
#include "model/MediaFile.h"
#include "platform/ReadBudget.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QThreadPool>

#include <chrono>
#include <optional>

class QSocketNotifier;

namespace pelko {

// The media files below a watch's folders that have come to rest. Each rescan takes the
// folders in as convert's intake does (hidden items, linked folders and the destination
// left out); a file has come to rest once its size and modification time have stayed the
// same for the settle time and, as far as inotify tells, no process has it open for
// writing: written to since a writer last closed it. Where inotify says nothing (a network
// file system, a file written through a link), the rescans still see it change. Main thread
// only.
class FolderWatch : public QObject {
    Q_OBJECT

public:
    struct Found {
        MediaFile file;
        FileStamp stamp;
    };
    // What a watch takes in.
    struct Scope {
        // Absolute and canonical.
        QStringList folders;
        std::optional<QString> destination;
        // Absent: files of every kind.
        std::optional<ConversionMode> mode;
    };

    FolderWatch(Scope scope, std::chrono::milliseconds settle, QObject *parent = nullptr);
    ~FolderWatch() override;

    // Searches the folders again, watching every folder it enters; resolves with the files
    // come to rest that `state` has not handled as they are now. A stopped rescan resolves
    // with none.
    QCoro::Task<QList<Found>> rescan(const WatchState &state, ReadBudget::Stop stop);

Q_SIGNALS:
    // Said once: where inotify cannot watch, rescans alone see the changes.
    void problem(const QString &text);

private:
    struct Scanned;
    struct Tracked {
        FileStamp stamp;
        // When the stamp was first seen, on m_clock.
        qint64 since = 0;
    };

    void readEvents();
    void watchFolder(const QString &folder);
    void watchNewFolder(const QString &folder);
    // Ends the watch of a folder; inotify ends it itself when the folder goes.
    void unwatch(int watch);
    void forget(int watch);
    void reportOnce(const QString &folder, const QString &reason);

    Scope m_scope;
    qint64 m_settle;
    QElapsedTimer m_clock;
    int m_inotify = -1;
    QString m_inotifyError;
    QSocketNotifier *m_notifier = nullptr;
    QHash<int, QString> m_folderOf;
    QHash<QString, int> m_watchOf;
    // Files written to since a writer last closed them.
    QSet<QString> m_writing;
    QHash<QString, qint64> m_lastEvent;
    QHash<QString, Tracked> m_tracked;
    bool m_reported = false;
    // The rescans, at background priority. Last, so that it is the first to go and waits for
    // a rescan while the rest is still there.
    QThreadPool m_scanner;
};

} // namespace pelko
