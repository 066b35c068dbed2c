/*
 * Presents the store's files to QML as list rows without copying them: each value is read from the
 * store or the engine when a view asks for it. The model itself keeps only the mode and a map from
 * file id to job index, by which data() joins a file with its job. Signals from the store, the
 * engine and the settings are turned into row changes, narrowed to the roles they can affect. The
 * map or mode is updated before views are told, since they may read back at once.
 */
#include "QueueListModel.h"

#include "QueueTexts.h"
#include "engine/ConversionEngine.h"
#include "model/Labels.h"
#include "state/QueueStore.h"
#include "state/UserSettings.h"

#include <algorithm>

namespace pelko {

namespace {

// Every role data() works out from the job. A job-based role missing here would keep its old value
// on screen while the job moves on.
const QList<int> jobRoles = {
    QueueListModel::StatusRole,      QueueListModel::StatusTextRole,
    QueueListModel::ProgressRole,    QueueListModel::ProgressKnownRole,
    QueueListModel::SpeedRole,       QueueListModel::OutputSizeRole,
    QueueListModel::SavingRole,      QueueListModel::NoteRole,
    QueueListModel::OutlineToneRole, QueueListModel::OutlineOpacityRole,
    QueueListModel::OutputPathRole,
};

const QList<int> thumbnailRoles = {QueueListModel::HasThumbnailRole, QueueListModel::ThumbnailRole};

// QML sees a QVariantMap as an object, so a delegate reads a chip's text and tone by these key
// names.
QVariantList chipList(const QList<QueueTexts::Chip> &chips)
{
    QVariantList list;
    list.reserve(chips.size());
    for (const QueueTexts::Chip &chip : chips)
        list.append(
            QVariantMap{{QStringLiteral("text"), chip.text}, {QStringLiteral("tone"), chip.tone}});
    return list;
}

} // namespace

QueueListModel::QueueListModel(const QueueStore &queue, const UserSettings &settings,
                               const ConversionEngine &engine, QObject *parent)
    : QAbstractListModel(parent)
    , m_queue(queue)
    , m_settings(settings)
    , m_engine(engine)
    , m_mode(settings.settings().mode)
{
    // The engine may already hold jobs when the model is built, and their jobsReset has then gone
    // by unheard.
    for (qsizetype i = 0; i < engine.jobs().size(); ++i)
        m_jobOfFile.insert(engine.jobs()[i].file.id, i);

    const auto toInt = [](qsizetype row) { return static_cast<int>(row); };
    // rowCount() reads the store itself, so Qt must be told before the store changes and again
    // after it. The slots therefore have to run directly inside the store's signals. The last row
    // is inclusive: three files added to five are rows 5 to 7.
    connect(&queue, &QueueStore::aboutToAppend, this,
            [this, toInt](qsizetype first, qsizetype last) {
                beginInsertRows({}, toInt(first), toInt(last));
            });
    connect(&queue, &QueueStore::appended, this, &QueueListModel::endInsertRows);
    connect(&queue, &QueueStore::aboutToRemove, this,
            [this, toInt](qsizetype first, qsizetype last) {
                beginRemoveRows({}, toInt(first), toInt(last));
            });
    connect(&queue, &QueueStore::removed, this, &QueueListModel::endRemoveRows);
    connect(&queue, &QueueStore::aboutToClear, this, &QueueListModel::beginResetModel);
    connect(&queue, &QueueStore::cleared, this, &QueueListModel::endResetModel);
    // An empty role list means that any role may have changed.
    connect(&queue, &QueueStore::updated, this,
            [this](qsizetype first, qsizetype last) { emitRowsChanged(first, last, {}); });
    connect(&queue, &QueueStore::thumbnailsChanged, this, &QueueListModel::syncThumbnails);
    connect(&settings, &UserSettings::settingsChanged, this, &QueueListModel::syncMode);
    connect(&engine, &ConversionEngine::jobsReset, this, &QueueListModel::syncJobs);
    connect(&engine, &ConversionEngine::jobChanged, this, &QueueListModel::syncJob);
}

int QueueListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows, so a valid parent reports none.
    return parent.isValid() ? 0 : static_cast<int>(m_queue.files().size());
}

QHash<int, QByteArray> QueueListModel::roleNames() const
{
    // QML finds the values by these names. A role added to the enum needs an entry here and a case
    // in data().
    return {
        {FileIdRole, "fileId"},
        {NameRole, "name"},
        {RelativePathRole, "relativePath"},
        {IsVideoRole, "isVideo"},
        {ExtensionRole, "extension"},
        {ChipsRole, "chips"},
        {HasThumbnailRole, "hasThumbnail"},
        {ThumbnailRole, "thumbnail"},
        {StatusRole, "status"},
        {StatusTextRole, "statusText"},
        {ProgressRole, "progress"},
        {ProgressKnownRole, "progressKnown"},
        {SpeedRole, "speed"},
        {OutputSizeRole, "outputSize"},
        {SavingRole, "saving"},
        {NoteRole, "note"},
        {OutlineToneRole, "outlineTone"},
        {OutlineOpacityRole, "outlineOpacity"},
        {OutputPathRole, "outputPath"},
    };
}

// The version is part of the address because QML's Image caches by URL: going from v=1 to v=2
// makes it ask the provider again.
QString QueueListModel::thumbnailSource(const QUuid &id, qint64 version)
{
    return QStringLiteral("image://thumbnail/%1?v=%2")
        .arg(id.toString(QUuid::WithoutBraces))
        .arg(version);
}

QVariant QueueListModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid indexes, those of another model and rows out of range, so the unchecked
    // list access below stays within the store's files.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MediaFile &file = m_queue.files()[index.row()];
    // Roles that need only the file are answered first; the rest fall through to the job lookup.
    switch (role) {
    case FileIdRole:
        return file.id.toString(QUuid::WithoutBraces);
    case NameRole:
        return QueueTexts::fileName(file);
    case RelativePathRole:
        return QueueTexts::shownRelativePath(file);
    case IsVideoRole:
        return file.kind == MediaKind::video;
    case ExtensionRole:
        return Labels::extension(file.url).toString().toUpper();
    case ChipsRole:
        return chipList(QueueTexts::metadataChips(file, m_mode));
    case HasThumbnailRole:
        return !m_queue.thumbnails().value(file.id).isNull();
    case ThumbnailRole: {
        const QueueThumbnail thumbnail = m_queue.thumbnails().value(file.id);
        return thumbnail.isNull() ? QString() : thumbnailSource(file.id, thumbnail.version());
    }
    default:
        break;
    }
    const ConversionJob *job = jobFor(file.id);
    // Progress and output path come straight from the job, which spares building the row's texts.
    // Each role after this builds a whole RowStatus and returns one field of it.
    if (role == ProgressRole)
        return job ? job->progress : 0.0;
    if (role == OutputPathRole)
        return job ? job->outputURL : QString();
    const QueueTexts::RowStatus status = QueueTexts::rowStatus(file, job);
    switch (role) {
    case StatusRole:
        return QVariant::fromValue(status.kind);
    case StatusTextRole:
        return status.text;
    case ProgressKnownRole:
        return status.progressKnown;
    case SpeedRole:
        return status.speed;
    case OutputSizeRole:
        return status.outputSize;
    case SavingRole:
        return status.saving;
    case NoteRole:
        return status.note;
    case OutlineToneRole:
        return status.outlineTone;
    case OutlineOpacityRole:
        return status.outlineOpacity;
    default:
        return {};
    }
}

// The map can lag behind the engine's list until syncJobs() has run, so the index is checked
// against the size and the id found there. A stale one then reads as no job instead of showing
// another file's status. The pointer leads into the engine's list and must not be kept past a
// change to it.
const ConversionJob *QueueListModel::jobFor(const QUuid &fileId) const
{
    const qsizetype index = m_jobOfFile.value(fileId, -1);
    const QList<ConversionJob> &jobs = m_engine.jobs();
    if (index < 0 || index >= jobs.size() || jobs[index].file.id != fileId)
        return nullptr;
    return &jobs[index];
}

void QueueListModel::emitRowsChanged(qsizetype first, qsizetype last, const QList<int> &roles)
{
    Q_EMIT dataChanged(index(static_cast<int>(first)), index(static_cast<int>(last)), roles);
}

// Every row is redrawn, not just those with a job, because rows whose job went must lose their
// status too. An empty queue is skipped, as it would give the range 0 to -1.
void QueueListModel::syncJobs()
{
    m_jobOfFile.clear();
    const QList<ConversionJob> &jobs = m_engine.jobs();
    m_jobOfFile.reserve(jobs.size());
    for (qsizetype i = 0; i < jobs.size(); ++i)
        m_jobOfFile.insert(jobs[i].file.id, i);
    if (rowCount() > 0)
        emitRowsChanged(0, rowCount() - 1, jobRoles);
}

// A job's index is not its row: job 0 may belong to the file in row 3, so the file id links them.
// A file no longer queued has no row, and nothing is emitted.
void QueueListModel::syncJob(qsizetype jobIndex)
{
    const QList<ConversionJob> &jobs = m_engine.jobs();
    if (jobIndex < 0 || jobIndex >= jobs.size())
        return;
    if (const qsizetype row = m_queue.indexOf(jobs[jobIndex].file.id); row >= 0)
        emitRowsChanged(row, row, jobRoles);
}

void QueueListModel::syncThumbnails(const QList<QUuid> &fileIDs)
{
    // The pictures of files that went have no row left to redraw.
    QList<qsizetype> changed;
    for (const QUuid &id : fileIDs) {
        if (const qsizetype row = m_queue.indexOf(id); row >= 0)
            changed.append(row);
    }
    std::sort(changed.begin(), changed.end());
    // Neighbours share one signal.
    for (qsizetype i = 0; i < changed.size();) {
        // Runs can be found only in ascending rows, hence the sort. Rows 7, 2, 3, 4 become 2 to 4
        // and 7, two signals instead of four. A row listed twice merely ends a run early.
        qsizetype last = i;
        while (last + 1 < changed.size() && changed[last + 1] == changed[last] + 1)
            ++last;
        emitRowsChanged(changed[i], changed[last], thumbnailRoles);
        i = last + 1;
    }
}

// Other settings raise the same signal and are ignored. Of all roles only the chips depend on the
// mode, through metadataChips().
void QueueListModel::syncMode()
{
    const ConversionMode mode = m_settings.settings().mode;
    if (mode == m_mode)
        return;
    m_mode = mode;
    if (rowCount() > 0)
        emitRowsChanged(0, rowCount() - 1, {ChipsRole});
}

} // namespace pelko
