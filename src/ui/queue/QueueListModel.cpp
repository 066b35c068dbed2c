#include "QueueListModel.h"

#include "QueueTexts.h"
#include "state/AppState.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace pelko {

namespace {

const QList<int> jobRoles = {
    QueueListModel::StatusRole,      QueueListModel::StatusTextRole,
    QueueListModel::ProgressRole,    QueueListModel::ProgressKnownRole,
    QueueListModel::SpeedRole,       QueueListModel::OutputSizeRole,
    QueueListModel::SavingRole,      QueueListModel::NoteRole,
    QueueListModel::OutlineToneRole, QueueListModel::OutlineOpacityRole,
    QueueListModel::OutputPathRole,
};

const QList<int> thumbnailRoles = {QueueListModel::HasThumbnailRole, QueueListModel::ThumbnailRole};

QString statusName(QueueTexts::RowStatus::Kind kind)
{
    using Kind = QueueTexts::RowStatus::Kind;
    switch (kind) {
    case Kind::none:
        return QStringLiteral("none");
    case Kind::pending:
        return QStringLiteral("pending");
    case Kind::running:
        return QStringLiteral("running");
    case Kind::done:
        return QStringLiteral("done");
    case Kind::failed:
        return QStringLiteral("failed");
    }
    return {};
}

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

QueueListModel::QueueListModel(AppState &state, QObject *parent)
    : QAbstractListModel(parent)
    , m_state(state)
    , m_mode(state.settings().mode)
    , m_files(state.files().cbegin(), state.files().cend())
{
    reindexRows();
    const ConversionEngine &engine = state.engine();
    for (qsizetype i = 0; i < engine.jobs().size(); ++i)
        m_jobOfFile.insert(engine.jobs()[i].file.id, i);
    for (auto it = state.thumbnails().cbegin(); it != state.thumbnails().cend(); ++it) {
        if (!it.value().isNull())
            m_thumbnailVersions.insert(it.key(), it.value().version());
    }

    connect(&state, &AppState::filesChanged, this, &QueueListModel::syncFiles);
    connect(&state, &AppState::fileUpdated, this, &QueueListModel::syncFile);
    connect(&state, &AppState::thumbnailsChanged, this, &QueueListModel::syncThumbnails);
    connect(&state, &AppState::settingsChanged, this, &QueueListModel::syncMode);
    connect(&state.engine(), &ConversionEngine::jobsReset, this, &QueueListModel::syncJobs);
    connect(&state.engine(), &ConversionEngine::jobChanged, this, &QueueListModel::syncJob);
}

int QueueListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_files.size());
}

QHash<int, QByteArray> QueueListModel::roleNames() const
{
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

QString QueueListModel::thumbnailSource(const QUuid &id, qint64 version)
{
    return QStringLiteral("image://thumbnail/%1?v=%2")
        .arg(id.toString(QUuid::WithoutBraces))
        .arg(version);
}

QVariant QueueListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MediaFile &file = m_files[index.row()];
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
        return QFileInfo(file.url).suffix().toUpper();
    case ChipsRole:
        return chipList(QueueTexts::metadataChips(file, m_mode));
    case HasThumbnailRole:
        return m_thumbnailVersions.contains(file.id);
    case ThumbnailRole: {
        const auto version = m_thumbnailVersions.constFind(file.id);
        return version == m_thumbnailVersions.cend() ? QString()
                                                     : thumbnailSource(file.id, *version);
    }
    default:
        break;
    }
    const ConversionJob *job = jobFor(file.id);
    if (role == ProgressRole)
        return job ? job->progress : 0.0;
    if (role == OutputPathRole)
        return job ? job->outputURL : QString();
    const QueueTexts::RowStatus status = QueueTexts::rowStatus(file, job);
    switch (role) {
    case StatusRole:
        return statusName(status.kind);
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

const ConversionJob *QueueListModel::jobFor(const QUuid &fileId) const
{
    const qsizetype index = m_jobOfFile.value(fileId, -1);
    const QList<ConversionJob> &jobs = m_state.engine().jobs();
    if (index < 0 || index >= jobs.size() || jobs[index].file.id != fileId)
        return nullptr;
    return &jobs[index];
}

void QueueListModel::reindexRows()
{
    m_rowOfFile.clear();
    m_rowOfFile.reserve(m_files.size());
    for (qsizetype row = 0; row < m_files.size(); ++row)
        m_rowOfFile.insert(m_files[row].id, row);
}

void QueueListModel::emitRowsChanged(const QList<qsizetype> &rows, const QList<int> &roles)
{
    // Rows arrive in ascending order; neighbours share one signal.
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype last = i;
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1)
            ++last;
        Q_EMIT dataChanged(index(static_cast<int>(rows[i])), index(static_cast<int>(rows[last])),
                           roles);
        i = last + 1;
    }
}

void QueueListModel::syncFiles()
{
    const QList<MediaFile> &next = m_state.files();
    if (next.isEmpty()) {
        if (m_files.isEmpty())
            return;
        beginResetModel();
        m_files.clear();
        m_rowOfFile.clear();
        endResetModel();
        return;
    }

    const auto sameId = [](const MediaFile &a, const MediaFile &b) { return a.id == b.id; };
    const qsizetype shown = m_files.size();
    if (next.size() > shown &&
        std::equal(m_files.cbegin(), m_files.cend(), next.cbegin(), sameId)) {
        // Files appended, the common case of an intake arriving in batches: the rows shown
        // are left alone, as the state edits them in place only through fileUpdated.
        beginInsertRows({}, static_cast<int>(shown), static_cast<int>(next.size() - 1));
        m_files.append(next.sliced(shown));
        m_rowOfFile.reserve(next.size());
        for (qsizetype row = shown; row < next.size(); ++row)
            m_rowOfFile.insert(next[row].id, row);
        endInsertRows();
        return;
    }
    const bool sameRows =
        next.size() == shown && std::equal(next.cbegin(), next.cend(), m_files.cbegin(), sameId);
    if (!sameRows) {
        // The state removes, appends and filters but never reorders; anything else is
        // shown as a new list.
        QHash<QUuid, qsizetype> nextRow;
        nextRow.reserve(next.size());
        for (qsizetype row = 0; row < next.size(); ++row)
            nextRow.insert(next[row].id, row);
        qsizetype previous = -1;
        for (const MediaFile &file : std::as_const(m_files)) {
            const qsizetype row = nextRow.value(file.id, -1);
            if (row < 0)
                continue;
            if (row < previous) {
                beginResetModel();
                m_files = QList<MediaFile>(next.cbegin(), next.cend());
                reindexRows();
                endResetModel();
                return;
            }
            previous = row;
        }
        for (qsizetype last = m_files.size() - 1; last >= 0;) {
            if (nextRow.contains(m_files[last].id)) {
                --last;
                continue;
            }
            qsizetype first = last;
            while (first > 0 && !nextRow.contains(m_files[first - 1].id))
                --first;
            beginRemoveRows({}, static_cast<int>(first), static_cast<int>(last));
            m_files.remove(first, last - first + 1);
            endRemoveRows();
            last = first - 1;
        }
        QSet<QUuid> kept;
        kept.reserve(m_files.size());
        for (const MediaFile &file : std::as_const(m_files))
            kept.insert(file.id);
        for (qsizetype first = 0; first < next.size();) {
            if (kept.contains(next[first].id)) {
                ++first;
                continue;
            }
            qsizetype last = first;
            while (last + 1 < next.size() && !kept.contains(next[last + 1].id))
                ++last;
            beginInsertRows({}, static_cast<int>(first), static_cast<int>(last));
            m_files.insert(first, last - first + 1, MediaFile{});
            std::copy(next.cbegin() + first, next.cbegin() + last + 1, m_files.begin() + first);
            endInsertRows();
            first = last + 1;
        }
        reindexRows();
    }

    // What is left are edits of rows in place, taken row by row: were the two lists to
    // share their data, the state's next edit would copy the whole queue.
    QList<qsizetype> changed;
    for (qsizetype row = 0; row < next.size(); ++row) {
        if (!(m_files[row] == next[row])) {
            m_files[row] = next[row];
            changed.append(row);
        }
    }
    emitRowsChanged(changed, {});
}

void QueueListModel::syncFile(qsizetype index)
{
    // Rows mirror the state's list between its structural changes.
    m_files[index] = m_state.files()[index];
    emitRowsChanged({index}, {});
}

void QueueListModel::syncJobs()
{
    m_jobOfFile.clear();
    const QList<ConversionJob> &jobs = m_state.engine().jobs();
    m_jobOfFile.reserve(jobs.size());
    for (qsizetype i = 0; i < jobs.size(); ++i)
        m_jobOfFile.insert(jobs[i].file.id, i);
    if (!m_files.isEmpty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), jobRoles);
}

void QueueListModel::syncJob(qsizetype jobIndex)
{
    const QList<ConversionJob> &jobs = m_state.engine().jobs();
    if (jobIndex < 0 || jobIndex >= jobs.size())
        return;
    const qsizetype row = m_rowOfFile.value(jobs[jobIndex].file.id, -1);
    if (row < 0)
        return;
    const QModelIndex changed = index(static_cast<int>(row));
    Q_EMIT dataChanged(changed, changed, jobRoles);
}

void QueueListModel::syncThumbnails(const QList<QUuid> &fileIDs)
{
    const QHash<QUuid, QueueThumbnail> &thumbnails = m_state.thumbnails();
    QList<qsizetype> changed;
    for (const QUuid &id : fileIDs) {
        const auto shown = thumbnails.constFind(id);
        if (shown == thumbnails.cend() || shown->isNull()) {
            if (m_thumbnailVersions.remove(id) == 0)
                continue;
        } else {
            qint64 &version = m_thumbnailVersions[id];
            if (version == shown->version())
                continue;
            version = shown->version();
        }
        if (const qsizetype row = m_rowOfFile.value(id, -1); row >= 0)
            changed.append(row);
    }
    std::sort(changed.begin(), changed.end());
    emitRowsChanged(changed, thumbnailRoles);
}

void QueueListModel::syncMode()
{
    const ConversionMode mode = m_state.settings().mode;
    if (mode == m_mode)
        return;
    m_mode = mode;
    if (!m_files.isEmpty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {ChipsRole});
}

} // namespace pelko
