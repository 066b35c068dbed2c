#pragma once

#include "model/ConversionOptions.h"
#include "model/MediaFile.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace pelko {

class AppState;
struct ConversionJob;

// The queue joined with the engine's jobs, one row per queued file. Changes arrive as
// whole lists from the state and per job from the engine; both are turned into the
// smallest model signals, so a progress tick redraws one row and costs no pass over the
// queue.
class QueueListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the queue controller")

public:
    enum Role {
        FileIdRole = Qt::UserRole + 1,
        NameRole,
        RelativePathRole,
        IsVideoRole,
        ExtensionRole,
        ChipsRole,
        HasThumbnailRole,
        ThumbnailRole,
        StatusRole,
        StatusTextRole,
        ProgressRole,
        ProgressKnownRole,
        SpeedRole,
        OutputSizeRole,
        SavingRole,
        NoteRole,
        OutlineToneRole,
        OutlineOpacityRole,
        OutputPathRole,
    };
    Q_ENUM(Role)

    explicit QueueListModel(AppState &state, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The provider's address of a thumbnail; a new picture gets a new address.
    [[nodiscard]] static QString thumbnailSource(const QUuid &id, qint64 version);

private:
    void syncFiles();
    void syncFile(qsizetype index);
    void syncJobs();
    void syncJob(qsizetype index);
    void syncThumbnails(const QList<QUuid> &fileIDs);
    void syncMode();
    void reindexRows();
    void emitRowsChanged(const QList<qsizetype> &rows, const QList<int> &roles);
    [[nodiscard]] const ConversionJob *jobFor(const QUuid &fileId) const;

    AppState &m_state;
    ConversionMode m_mode;
    QList<MediaFile> m_files;
    QHash<QUuid, qsizetype> m_rowOfFile;
    QHash<QUuid, qsizetype> m_jobOfFile;
    // The cache key of each thumbnail shown, to find the ones that changed.
    QHash<QUuid, qint64> m_thumbnailVersions;
};

} // namespace pelko
