#pragma once

#include "QueueThumbnail.h"
#include "model/MediaFile.h"
#include "toolchain/LibavThumbnail.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace pelko {

class MediaProbeService;
class ChainedRun;

// The queued files, their probed facts and thumbnails: the one list that the window's rows
// and the CLI read. Each change is announced around it by the indexes it touches, so a
// list model can follow it row by row. Each intake is probed after the ones before it;
// dropping files cancels the probing that is left for them. Main thread only.
class QueueStore : public QObject {
    Q_OBJECT

public:
    // `probeService` must outlive the store. `showsQueue` false (a front end that shows no
    // queue) skips the still pictures and reads at once, with no rows to draw first.
    QueueStore(MediaProbeService *probeService, bool showsQueue, QObject *parent = nullptr);

    [[nodiscard]] const QList<MediaFile> &files() const { return m_files; }
    [[nodiscard]] const QHash<QUuid, QueueThumbnail> &thumbnails() const { return m_thumbnails; }
    [[nodiscard]] bool isProbing() const { return m_isProbing; }
    // The index of the file with this id, -1 when it is not queued.
    [[nodiscard]] qsizetype indexOf(const QUuid &id) const;

    // Appends the files whose location is not queued yet and probes them with these
    // binaries (absent: the platform framework alone). Returns how many were added.
    qsizetype add(const QList<MediaFile> &files, const std::optional<QString> &ffprobePath,
                  const std::optional<QString> &ffmpegPath);
    // The size pictures are made for, such as the screen's pixels of the tile that shows
    // them. A change makes the pictures again (with `ffmpegPath` where the libraries and the
    // framework cannot), after the intakes under way; each shown one stays until its new
    // one comes, and none made for the earlier size is taken after the change.
    void setThumbnailTarget(QSize box, LibavThumbnail::Fit fit,
                            const std::optional<QString> &ffmpegPath);
    // Drops the files `drop` holds true for, with their thumbnails; returns how many. Each
    // run of neighbours goes as one range, the last run first.
    qsizetype removeIf(const std::function<bool(const MediaFile &)> &drop);
    void clear();
    // Resolves once the probes and thumbnails of every intake so far have finished.
    QCoro::Task<> waitForProbing() const;

    [[nodiscard]] double totalDuration() const;
    [[nodiscard]] QString totalSizeLabel() const;
    [[nodiscard]] static QString durationLabel(double totalSeconds, bool isProbing);

Q_SIGNALS:
    // Around appending the files at first..last: before, the list does not hold them yet.
    void aboutToAppend(qsizetype first, qsizetype last);
    void appended();
    // Around removing the files at first..last: before, the list still holds them.
    void aboutToRemove(qsizetype first, qsizetype last);
    void removed();
    // Around emptying the list.
    void aboutToClear();
    void cleared();
    // The files at first..last changed in place (their probed facts).
    void updated(qsizetype first, qsizetype last);
    // Files came or went: once per add, removal or clear, after its ranges, for those that
    // follow the count and the totals rather than the rows.
    void filesChanged();
    // The pictures of these files came or went.
    void thumbnailsChanged(const QList<QUuid> &fileIDs);
    void isProbingChanged();

private:
    // Indexes the files from `first` on by id.
    void indexFrom(qsizetype first);
    void setProbing(bool probing);
    // Queues a run behind the one before: reading the files' facts, when asked, then their
    // pictures.
    void chainRun(QList<MediaFile> files, bool probe, const std::optional<QString> &ffprobePath,
                  const std::optional<QString> &ffmpegPath);
    QCoro::Task<> runProbe(std::shared_ptr<ChainedRun> run, std::shared_ptr<ChainedRun> previous,
                           QList<MediaFile> added, bool probe, std::optional<QString> ffprobePath,
                           std::optional<QString> ffmpegPath);

    MediaProbeService *m_probeService;
    bool m_showsQueue;
    QList<MediaFile> m_files;
    QHash<QUuid, qsizetype> m_indexOfFile;
    QSet<QString> m_queuedUrls;
    QHash<QUuid, QueueThumbnail> m_thumbnails;
    bool m_isProbing = false;
    std::shared_ptr<ChainedRun> m_probeTask;
    std::optional<std::pair<QSize, LibavThumbnail::Fit>> m_thumbnailTarget;
    // Counts the target's changes: a picture started before the last one is not taken.
    quint64 m_targetChanges = 0;
};

} // namespace pelko
