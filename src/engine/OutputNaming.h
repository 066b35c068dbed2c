#pragma once

#include "ConversionJob.h"

#include <QHash>
#include <QList>

#include <functional>
#include <optional>

namespace pelko {

// Gives every job of a new batch an output that is no source of the batch and no other
// job's output; an existing file is kept as the target only when overwriting is allowed,
// which each job then carries (`mayReplaceExisting`). A clash with the job's own source
// adds " (converted)", " (converted 2)", …; any other clash adds " (2)", " (3)", …. A name
// longer than the file system takes is shortened in its base name.
[[nodiscard]] QList<ConversionJob> deduplicated(QList<ConversionJob> jobs,
                                                bool allowOverwritingNonSourceFiles);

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

// The folder entry a path names, with "." and ".." removed and the symbolic links of its
// folder resolved: two paths with the same key are one file name on disk.
[[nodiscard]] QString directoryEntryKey(const QString &path);

// directoryEntryKey for many paths at one moment: each folder is resolved once, as a
// batch of thousands of files has them in a few folders.
class EntryKeys {
public:
    [[nodiscard]] QString operator()(const QString &path);

private:
    QHash<QString, QString> m_canonicalFolders;
};

// A fresh hidden ".pelko-tmp-<UUID>.<ext>" beside `outputPath`, with its extension.
[[nodiscard]] QString temporaryOutputPath(const QString &outputPath);

// Whether `fileName` is one that temporaryOutputPath makes.
[[nodiscard]] bool isTemporaryOutputName(QStringView fileName);

} // namespace pelko
