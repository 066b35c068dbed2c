#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pelko {

// Small files read and written whole.

// The bytes of the regular file at `path`, opened without following a link, at most one byte
// beyond `limit` (a larger file is refused unread); absent with the reason in `error`.
[[nodiscard]] std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit,
                                                        QString &error);

// Writes all of `bytes` to the descriptor, again after an interrupted write; false on an error.
[[nodiscard]] bool writeAll(int fd, const QByteArray &bytes);

// Writes `bytes` to `path` through a new file in the same folder, synced and renamed into
// place, then syncs the folder; a link at `path` is replaced, never followed. Without
// `replace` an existing entry at `path` is left and the write fails with EEXIST in `error`.
[[nodiscard]] bool writeFileAtomically(const QString &path, const QByteArray &bytes, bool replace,
                                       QString &error);

} // namespace pelko
