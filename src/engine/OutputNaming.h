#pragma once

#include "ConversionJob.h"
#include "platform/ReadBudget.h"

#include <QList>

#include <functional>
#include <optional>

namespace pelko {

// Gives every job of a new batch an output that is no source of the batch and no other
// job's output, as the file system tells files apart (FileLookup); an existing file is
// kept as the target only when overwriting is allowed and it is provably no source, which
// each job then carries (`mayReplaceExisting`). A clash with the job's own source
// adds " (converted)", " (converted 2)", …; any other clash adds " (2)", " (3)", …. A name
// longer than the file system takes is shortened in its base name. A set `stop` ends it
// between two files, the jobs not reached keeping their proposed outputs: a list for the
// caller that stopped it to drop.
[[nodiscard]] QList<ConversionJob> deduplicated(QList<ConversionJob> jobs,
                                                bool allowOverwritingNonSourceFiles,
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
