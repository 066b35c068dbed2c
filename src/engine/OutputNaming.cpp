#include "OutputNaming.h"

#include "FileIdentity.h"
#include "model/Labels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <unistd.h>

namespace pelko {

namespace {

struct NameParts {
    QString folder;
    QString baseName;
    // With its leading dot; empty when the name has none.
    QString extension;
};

NameParts nameParts(const QString &path)
{
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    const qsizetype baseLength = Labels::withoutExtension(fileName).size();
    return {info.path(), fileName.first(baseLength), fileName.sliced(baseLength)};
}

// Counter 0 is the name itself.
QString suffix(bool isOwnSource, int counter)
{
    if (counter == 0)
        return {};
    if (!isOwnSource)
        return QStringLiteral(" (%1)").arg(counter);
    if (counter == 1)
        return QStringLiteral(" (converted)");
    return QStringLiteral(" (converted %1)").arg(counter);
}

qsizetype encodedSize(const QString &text)
{
    return QFile::encodeName(text).size();
}

// In bytes, as the folder's file system counts; a folder not made yet asks its nearest
// existing parent.
qsizetype longestFileName(const QString &folder)
{
    constexpr qsizetype usual = 255;
    QFileInfo existing(folder);
    while (!existing.isDir()) {
        const QString parent = existing.path();
        // At the root the parent is the path itself; without this test the climb would never end.
        if (parent == existing.filePath())
            return usual;
        existing.setFile(parent);
    }
    // pathconf gives -1 both for "no limit" and for an error, so either falls back to the usual
    // length.
    const long limit = ::pathconf(QFile::encodeName(existing.filePath()).constData(), _PC_NAME_MAX);
    return limit > 0 ? limit : usual;
}

// The base name is cut between characters (grapheme clusters) until the whole name fits.
QString fittedName(const QString &baseName, const QString &tail, qsizetype limit)
{
    if (encodedSize(baseName) + encodedSize(tail) <= limit)
        return baseName + tail;
    // With a limit of 255 and the tail " (2).mp4" (8 bytes), 247 bytes remain: 123 letters "é" of
    // two bytes each in UTF-8.
    const qsizetype room = limit - encodedSize(tail);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, baseName);
    qsizetype kept = 0;
    for (qsizetype next = graphemes.toNextBoundary();
         next > 0 && encodedSize(baseName.first(next)) <= room; next = graphemes.toNextBoundary())
        kept = next;
    // A cut just after a word would otherwise leave a blank before the counter or the dot.
    while (kept > 0 && baseName[kept - 1].isSpace())
        --kept;
    return baseName.first(kept) + tail;
}

// Whether `output` is a conversion of `source` no older than it. To the second: exFAT
// keeps no finer time, so an output placed there with its source's time (the metadata
// kept) reads a fraction older than a source elsewhere.
bool isUpToDate(const FileLookup::Answer &output, const FileLookup::Answer &source)
{
    using std::chrono::floor;
    using std::chrono::seconds;
    return output.isPresent() && source.isPresent() &&
           floor<seconds>(output.modified) >= floor<seconds>(source.modified);
}

} // namespace

std::optional<QString> firstFreeName(const QString &proposed, bool isOwnSource,
                                     const std::function<NameChoice(const QString &)> &choose)
{
    const NameParts parts = nameParts(proposed);
    const qsizetype limit = longestFileName(parts.folder);
    const QDir folder(parts.folder);
    // Own source counts 0, 1, 2, …; any other clash skips 1 and counts 0, 2, 3, …. The loop has no
    // bound of its own, so `choose` must end it.
    for (int counter = 0;; counter = counter == 0 && !isOwnSource ? 2 : counter + 1) {
        const QString name =
            fittedName(parts.baseName, suffix(isOwnSource, counter) + parts.extension, limit);
        // Unchanged, the path stays as it was written.
        const QString candidate = counter == 0 && name == QFileInfo(proposed).fileName()
                                      ? proposed
                                      : folder.filePath(name);
        switch (choose(candidate)) {
        case NameChoice::take:
            return candidate;
        case NameChoice::tryNext:
            break;
        case NameChoice::giveUp:
            return std::nullopt;
        }
    }
}

NamedJobs deduplicated(QList<ConversionJob> jobs, ExistingOutputs existing,
                       const ReadBudget::Stop &stop)
{
    const auto stopped = [&stop] { return stop && stop->load(); };
    FileLookup lookup;
    FileSet sources;
    QList<FileLookup::Answer> sourceOf;
    sourceOf.reserve(jobs.size());
    for (const ConversionJob &job : std::as_const(jobs)) {
        if (stopped())
            return {jobs};
        sourceOf.append(lookup(job.file.url));
        sources.add(sourceOf.last());
    }
    const auto isOwnSource = [&](qsizetype i) {
        return lookup(jobs[i].outputURL).isSameFile(sourceOf[i]);
    };

    // Their names claimed, so that no job of the batch writes over them.
    QSet<QString> claimed;
    QList<bool> convertedBefore(jobs.size(), false);
    if (existing.skipUpToDate) {
        FileSet outputs;
        for (qsizetype i = 0; i < jobs.size(); ++i) {
            if (stopped())
                return {jobs};
            const FileLookup::Answer &source = sourceOf[i];
            const QString planned =
                firstFreeName(jobs[i].outputURL, isOwnSource(i), [&](const QString &path) {
                    return lookup(path).isSameFile(source) ? NameChoice::tryNext : NameChoice::take;
                }).value();
            const FileLookup::Answer there = lookup(planned);
            if (!claimed.contains(there.entry) && isUpToDate(there, source)) {
                convertedBefore[i] = true;
                claimed.insert(there.entry);
                outputs.add(there);
            }
        }
        // Such an output given as a source too is no source: a folder converted beside
        // itself and given again.
        for (qsizetype i = 0; i < jobs.size(); ++i)
            convertedBefore[i] = convertedBefore[i] || outputs.contains(sourceOf[i]);
    }

    NamedJobs named;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        if (stopped()) {
            named.jobs.append(jobs.sliced(i));
            break;
        }
        if (convertedBefore[i]) {
            ++named.alreadyConverted;
            continue;
        }
        ConversionJob &job = jobs[i];
        const auto acceptable = [&](const QString &path) {
            const FileLookup::Answer candidate = lookup(path);
            if (sources.contains(candidate) || claimed.contains(candidate.entry))
                return NameChoice::tryNext;
            // What stands there is replaced only when it is provably none of the sources.
            const bool free = candidate.state == FileLookup::Answer::State::absent ||
                              (existing.overwrite && candidate.isPresent() && sources.isComplete());
            return free ? NameChoice::take : NameChoice::tryNext;
        };
        // Every name is eventually free, so this always takes one.
        job.outputURL = firstFreeName(job.outputURL, isOwnSource(i), acceptable).value();
        job.mayReplaceExisting = existing.overwrite;
        claimed.insert(lookup.entryKey(job.outputURL));
        named.jobs.append(std::move(job));
    }
    return named;
}

QString temporaryOutputPath(const QString &outputPath)
{
    const QFileInfo output(outputPath);
    const QString name = QStringLiteral(".pelko-tmp-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return QDir(output.path()).filePath(name + u'/' + name + u'.' + output.suffix());
}

bool isTemporaryOutputName(QStringView fileName)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(\A\.pelko-tmp-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}(\.[^/]*)?\z)"));
    return pattern.match(fileName).hasMatch();
}

} // namespace pelko
