#pragma once

#include "ConversionJob.h"

#include <QList>

namespace pelko {

// Gives every job of a new batch an output that is no source of the batch and no other
// job's output; an existing file is kept as the target only when overwriting is allowed.
// A clash with the job's own source adds " (converted)", " (converted 2)", …; any other
// clash adds " (2)", " (3)", ….
[[nodiscard]] QList<ConversionJob> deduplicated(QList<ConversionJob> jobs,
                                                bool allowOverwritingNonSourceFiles);

// The folder entry a path names, with "." and ".." removed and the symbolic links of its
// folder resolved: two paths with the same key are one file name on disk.
[[nodiscard]] QString directoryEntryKey(const QString &path);

// A fresh hidden ".pelko-tmp-<UUID>.<ext>" beside `outputPath`, with its extension.
[[nodiscard]] QString temporaryOutputPath(const QString &outputPath);

} // namespace pelko
