/*
 * Finds files below a set of folders that have stopped changing. rescan walks the folders on a
 * pool thread and compares each file's stamp with that of the search before, while readEvents
 * drains inotify from the event loop, noting when a file was last touched and whether it awaits a
 * writer's close. Once the walk is back, rescan joins the two and brings the inotify watches in
 * line with the folders entered. Events alone report no file, so rescan has to be called again and
 * again.
 */
#include "FolderWatch.h"

#include "platform/ThreadPriority.h"
#include "state/FileIntakeService.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace pelko {

namespace {

// Each of these moves a file's rest on: its content or times changed, or it arrived or went.
constexpr uint32_t fileEvents =
    IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
// A path may have changed since it was listed, so a plain file or link now there is refused. A
// deleted file that is still open sends nothing more, or its writes would put its name back into
// m_writing after IN_DELETE took it out.
constexpr uint32_t watchMask = fileEvents | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

// What the pool thread hands back. The walk works on copies of the scope and the stop flag and
// touches no member, so the members need no lock.
struct FolderWatch::Scanned {
    QList<Found> found;
    QStringList folders;
    bool stopped = false;
};

FolderWatch::FolderWatch(Scope scope, std::chrono::milliseconds settle, QObject *parent)
    : QObject(parent)
    , m_scope(std::move(scope))
    , m_settle(settle.count())
{
    m_clock.start();
    m_scanner.setObjectName(QStringLiteral("watchScanner"));
    // Non-blocking, because readEvents reads until nothing is left and would otherwise hang the
    // event loop on its last read.
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) {
        // Kept for watchFolder to report later: nobody can be connected to the signal during
        // construction.
        m_inotifyError = systemError(errno);
        return;
    }
    m_notifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FolderWatch::readEvents);
}

FolderWatch::~FolderWatch()
{
    // The notifier goes before its descriptor is closed, as it must not watch a number the system
    // may give to another file.
    delete m_notifier;
    if (m_inotify >= 0)
        ::close(m_inotify);
}

// `state` is held by reference across the wait, so the caller must keep it alive until the task is
// done.
QCoro::Task<QList<FolderWatch::Found>> FolderWatch::rescan(const WatchState &state,
                                                           ReadBudget::Stop stop)
{
    QPointer<FolderWatch> self(this);
    QFuture<Scanned> scanning = ThreadPriority::inBackground(&m_scanner, [scope = m_scope, stop] {
        Scanned scanned;
        FileIntakeService::ScanSink sink;
        sink.stop = stop;
        sink.entered = [&scanned](const QString &folder) { scanned.folders.append(folder); };
        const IntakeScanResult result = FileIntakeService::scan(
            scope.folders, scope.mode.value_or(ConversionMode::videoToVideo), scope.destination,
            sink);
        // Without a mode the scan still needs one, so the video and audio files it skipped for
        // that mode are added back.
        QList<MediaFile> files = result.acceptedFiles;
        if (!scope.mode)
            files += result.skippedVideoFiles + result.skippedAudioFiles;
        // A file that went after the scan listed it has no stamp and is left out.
        for (MediaFile &file : files) {
            if (const std::optional<FileStamp> stamp = FileStamp::of(file.url))
                scanned.found.append({std::move(file), *stamp});
        }
        scanned.stopped = stop && stop->load();
        return scanned;
    });
    // The event loop runs during this wait: the watch may be destroyed, and events read meanwhile
    // count below. A stopped walk is dropped whole, since the folders it did not reach would look
    // gone and lose their watches.
    const Scanned scanned = co_await scanning;
    if (!self || scanned.stopped)
        co_return {};

    // New folders are watched, and those no longer entered (gone, moved away, made hidden)
    // no longer.
    for (const QString &folder : scanned.folders)
        watchFolder(folder);
    const QSet<QString> entered(scanned.folders.cbegin(), scanned.folders.cend());
    // keys() is a copy, so unwatch may change the hash inside the loop. The folders were watched
    // first, which gives a renamed one its new path and spares its watch here.
    for (const int watch : m_folderOf.keys()) {
        if (!entered.contains(m_folderOf.value(watch)))
            unwatch(watch);
    }

    const qint64 now = m_clock.elapsed();
    QHash<QString, Tracked> tracked;
    QList<Found> rested;
    for (const Found &found : scanned.found) {
        const QString &path = found.file.url;
        if (state.handled(path, found.stamp))
            continue;
        // A file seen for the first time starts its quiet time now, however old it is, so with a
        // settle time above zero it needs a later rescan to come to rest.
        Tracked entry = m_tracked.value(path, Tracked{found.stamp, now});
        if (entry.stamp != found.stamp)
            entry = Tracked{found.stamp, now};
        tracked.insert(path, entry);
        // The later of the two times counts. With a settle time of 2000 ms, a stamp first seen at
        // 1000 and an event at 2500, a rescan at 3200 finds 700 ms of quiet and waits; one at 4600
        // finds 2100 and reports the file, unless it is in m_writing.
        const qint64 quietSince = std::max(entry.since, m_lastEvent.value(path, entry.since));
        if (!m_writing.contains(path) && now - quietSince >= m_settle)
            rested.append(found);
    }
    // Built anew each time, so files that are gone or handled drop out; a handled file that
    // changes later starts afresh.
    m_tracked = std::move(tracked);
    // An event this old can no longer hold a file back, and dropping it keeps the hash from
    // growing.
    m_lastEvent.removeIf([this, now](QHash<QString, qint64>::iterator event) {
        return now - event.value() >= m_settle;
    });
    co_return rested;
}

void FolderWatch::readEvents()
{
    alignas(inotify_event) char buffer[16 * 1024];
    const qint64 now = m_clock.elapsed();
    ssize_t length = 0;
    while ((length = ::read(m_inotify, buffer, sizeof buffer)) > 0) {
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Closes may be among the events lost: none may hold a file back for good.
            if (event->mask & IN_Q_OVERFLOW) {
                m_writing.clear();
                continue;
            }
            if (event->mask & IN_IGNORED) {
                forget(event->wd);
                continue;
            }
            // An event without a name concerns the watched folder itself, and an unknown watch is
            // one already forgotten with events still queued.
            const auto folder = m_folderOf.constFind(event->wd);
            if (folder == m_folderOf.cend() || event->len == 0 || event->name[0] == '.')
                continue;
            const QString path = *folder + u'/' + QFile::decodeName(event->name);
            if (event->mask & IN_ISDIR) {
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    watchNewFolder(path);
                continue;
            }
            if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                m_writing.remove(path);
                m_lastEvent.remove(path);
                continue;
            }
            // IN_CREATE and IN_ATTRIB restart the quiet time but do not mark the file as written
            // to: a new hard link, for one, brings no close that would clear the mark.
            m_lastEvent.insert(path, now);
            if (event->mask & IN_MODIFY)
                m_writing.insert(path);
            else if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))
                m_writing.remove(path);
        }
    }
}

void FolderWatch::watchNewFolder(const QString &folder)
{
    // Watched at once, without waiting for the next rescan, so that what is written there
    // next is seen being written; its subfolders too, made with it before it was watched.
    // The rescan corrects what this takes in beyond the intake's rules.
    QStringList pending = {folder};
    while (!pending.isEmpty()) {
        const QString next = pending.takeLast();
        // Watched before it is listed: a subfolder made in between shows up in the listing or as
        // an event, where the other order could miss it.
        watchFolder(next);
        for (const QString &name :
             QDir(next).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
            pending.append(next + u'/' + name);
    }
}

void FolderWatch::watchFolder(const QString &folder)
{
    if (m_inotify < 0) {
        reportOnce(folder, m_inotifyError);
        return;
    }
    // For a folder already watched inotify returns the same number, so calling this again is
    // harmless.
    const int watch =
        ::inotify_add_watch(m_inotify, QFile::encodeName(folder).constData(), watchMask);
    if (watch < 0) {
        if (errno == ENOSPC)
            reportOnce(folder, QStringLiteral("no more watches: see fs.inotify.max_user_watches"));
        return;
    }
    // A folder renamed keeps its watch under its new path; a path that leads to another
    // folder now has another watch.
    if (const auto before = m_folderOf.constFind(watch);
        before != m_folderOf.cend() && *before != folder)
        m_watchOf.remove(*before);
    // The two hashes must stay inverse. If /a/x with watch 3 becomes /a/y, adding /a/y returns 3
    // and the entry for /a/x goes; if a new folder then takes the path /a/x and gets 5, a leftover
    // 3 under that path would be ended here.
    if (const int before = m_watchOf.value(folder, watch); before != watch)
        unwatch(before);
    m_folderOf.insert(watch, folder);
    m_watchOf.insert(folder, watch);
}

void FolderWatch::unwatch(int watch)
{
    ::inotify_rm_watch(m_inotify, watch);
    forget(watch);
}

void FolderWatch::forget(int watch)
{
    // Runs twice for a watch ended by unwatch, as IN_IGNORED follows; the second time finds no
    // folder and changes nothing.
    const QString folder = m_folderOf.take(watch);
    if (m_watchOf.value(folder, -1) == watch)
        m_watchOf.remove(folder);
}

void FolderWatch::reportOnce(const QString &folder, const QString &reason)
{
    // One message stands for all folders, or each rescan would repeat it for every folder that
    // fails.
    if (m_reported)
        return;
    m_reported = true;
    Q_EMIT problem(QStringLiteral("inotify cannot watch %1 (%2): changes there are seen only by "
                                  "the searches every %3 s")
                       .arg(folder, reason, QString::number(double(m_settle) / 1000.0)));
}

} // namespace pelko
