#pragma once

#include "platform/ReadBudget.h"
#include "updates/UpdateLimits.h"

#include <QString>

#include <optional>

namespace pelko::BundleArchive {

// Unpacks the zip archive read from `archive`, an open descriptor of a regular file, into
// `folder`, an existing folder. The whole archive is refused, with the reason returned,
// when any entry would land outside the folder (an absolute name, "..", a link leading out,
// a write through a link), is neither a file, a folder nor a link, or when the archive
// holds more entries or unpacks to more bytes than `limits` allow; sizes are checked
// before anything is written. An archive that cannot be read is refused with the text of
// a missing bundle, and a set `stop` ends it between any two blocks. What was unpacked before
// a refusal stays for the caller to remove.
[[nodiscard]] std::optional<QString> unpackZip(int archive, const QString &folder,
                                               const UpdateLimits &limits,
                                               const ReadBudget::Stop &stop = {});
// The same for the archive at `path`, which must not be a link.
[[nodiscard]] std::optional<QString> unpackZip(const QString &path, const QString &folder,
                                               const UpdateLimits &limits,
                                               const ReadBudget::Stop &stop = {});

// The first folder named "*.app" in a depth-first walk of `folder` (entries in name
// order, each before its contents); links are neither taken nor followed.
[[nodiscard]] std::optional<QString> findBundle(const QString &folder);

} // namespace pelko::BundleArchive
