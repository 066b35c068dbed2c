#pragma once

#include "ConversionJob.h"
#include "FileIdentity.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace pelko {

// The outputs of a batch's jobs by the folder entry each names (FileLookup::entryKey), as
// planned and then as placed, so that whether a name is another job's output is one look-up
// however large the batch is. The folders are answered as the batch starts and keep those
// answers: a folder made while it runs keeps the entries its planned outputs were given,
// and a name in it is compared with them alike.
class OutputIndex {
public:
    OutputIndex() = default;
    explicit OutputIndex(const QList<ConversionJob> &jobs);

    // The job's output is now at `path`.
    void move(const QUuid &id, const QString &path);
    // Whether `path` names the output of a job other than `id`.
    [[nodiscard]] bool isOutputOfAnotherJob(const QString &path, const QUuid &id);

private:
    FileLookup m_lookup;
    QHash<QUuid, QString> m_entryOf;
    // Several jobs may be given one name (job lines are taken as they come).
    QHash<QString, QSet<QUuid>> m_jobsAt;
};

} // namespace pelko
