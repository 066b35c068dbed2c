#pragma once

#include "ConversionJob.h"
#include "platform/ReadBudget.h"

#include <QList>

#include <functional>
#include <optional>

namespace pelko {

// What a new batch does with a file that already stands at a job's output name.
struct ExistingOutputs {
    // Replace it when it is provably no source; otherwise the job takes the next free name.
    bool overwrite = false;
    // Leave the job out when the file at its planned name is not older than the job's
    // source: it was converted before. Wins over `overwrite` for such a file. A job whose
    // source is such a file is left out too: it is an output, given again.
    bool skipUpToDate = false;

    friend bool operator==(const ExistingOutputs &, const ExistingOutputs &) = default;
};

// A new batch's jobs with their outputs.
struct NamedJobs {
    QList<ConversionJob> jobs;
    // The jobs left out, their outputs already there and up to date.
    qsizetype alreadyConverted = 0;
};

// Gives every job of a new batch an output that is no source of the batch and no other
// job's output, as the file system tells files apart (FileLookup); an existing file is
// kept as the target only when overwriting is allowed and it is provably no source, which
// each job then carries (`mayReplaceExisting`). A clash with the job's own source
// adds " (converted)", " (converted 2)", …; any other clash adds " (2)", " (3)", …. A name
// longer than the file system takes is shortened in its base name. The planned name of a
// job, which an up-to-date output is looked for at, is the first of these names that is
// not its own source. A set `stop` ends it between two files, the jobs not reached keeping
// their proposed outputs: a list for the caller that stopped it to drop.
[[nodiscard]] NamedJobs deduplicated(QList<ConversionJob> jobs, ExistingOutputs existing,
                                     const ReadBudget::Stop &stop = {});

enum class NameChoice {
    take,
    tryNext,
    giveUp,
};

// Offers the names of the rule above for `proposed` to `choose`, in order, until it takes
// one (returned) or gives up (absent): `proposed` itself, then with the counter. Every name
// fits the file system of its folder.
[[nodiscard]] std::optional<QString>
firstFreeName(const QString &proposed, bool isOwnSource,
              const std::function<NameChoice(const QString &)> &choose);

// A fresh hidden ".pelko-tmp-<UUID>.<ext>", with the extension of `outputPath`, in a hidden
// folder ".pelko-tmp-<UUID>" of its own beside `outputPath`.
[[nodiscard]] QString temporaryOutputPath(const QString &outputPath);

// Whether `fileName` is one that temporaryOutputPath makes, of the file or its folder.
[[nodiscard]] bool isTemporaryOutputName(QStringView fileName);

} // namespace pelko
