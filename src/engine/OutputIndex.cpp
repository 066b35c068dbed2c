/*
 * Two hashes mirror each other, job to entry and entry to jobs, so a move finds and clears the
 * job's old entry without a scan.
 */
#include "OutputIndex.h"

namespace pelko {

OutputIndex::OutputIndex(const QList<ConversionJob> &jobs)
{
    m_entryOf.reserve(jobs.size());
    m_jobsAt.reserve(jobs.size());
    for (const ConversionJob &job : jobs)
        move(job.id, job.outputURL);
}

void OutputIndex::move(const QUuid &id, const QString &path)
{
    const QString entry = m_lookup.entryKey(path);
    const auto known = m_entryOf.find(id);
    if (known != m_entryOf.end()) {
        if (*known == entry)
            return;
        const auto previous = m_jobsAt.find(*known);
        previous->remove(id);
        // An empty set left here would make isOutputOfAnotherJob() answer true for a name no job
        // holds.
        if (previous->isEmpty())
            m_jobsAt.erase(previous);
        *known = entry;
    } else {
        m_entryOf.insert(id, entry);
    }
    m_jobsAt[entry].insert(id);
}

bool OutputIndex::isOutputOfAnotherJob(const QString &path, const QUuid &id)
{
    const auto jobs = m_jobsAt.constFind(m_lookup.entryKey(path));
    // For job A, {A} gives false; {B} and {A, B} give true.
    return jobs != m_jobsAt.cend() && (jobs->size() > 1 || !jobs->contains(id));
}

} // namespace pelko
