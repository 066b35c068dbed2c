#pragma once

#include "model/ConversionOptions.h"
#include "model/MediaFile.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace pelko {

class ConversionEngine;
class QueueStore;
class UserSettings;
struct ConversionJob;

// The queue joined with the engine's jobs, one row per queued file, read from the store
// itself. The store's ranges become the rows' insertions, removals and changes, the
// engine's changes those of its jobs' rows, so a progress tick redraws one row and costs
// no pass over the queue.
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

    // The parts must outlive the model.
    QueueListModel(const QueueStore &queue, const UserSettings &settings,
                   const ConversionEngine &engine, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The provider's address of a thumbnail; a new picture gets a new address.
    [[nodiscard]] static QString thumbnailSource(const QUuid &id, qint64 version);

private:
    void syncJobs();
    void syncJob(qsizetype index);
    void syncThumbnails(const QList<QUuid> &fileIDs);
    void syncMode();
    void emitRowsChanged(qsizetype first, qsizetype last, const QList<int> &roles);
    [[nodiscard]] const ConversionJob *jobFor(const QUuid &fileId) const;

    const QueueStore &m_queue;
    const UserSettings &m_settings;
    const ConversionEngine &m_engine;
    ConversionMode m_mode;
    QHash<QUuid, qsizetype> m_jobOfFile;
};

} // namespace pelko
