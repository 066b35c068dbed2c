#pragma once

#include <QString>

#include <optional>

namespace pelko::BundleArchive {

// Unpacks a zip archive into `folder`, an existing folder. Entries that would land
// outside it are skipped: absolute names, names with "..", writes through a link, links
// whose target lies outside. An archive that cannot be read leaves what was unpacked
// so far; the caller looks for the bundle either way.
void unpackZip(const QString &archive, const QString &folder);

// The first folder named "*.app" in a depth-first walk of `folder` (entries in name
// order, each before its contents); links are neither taken nor followed.
[[nodiscard]] std::optional<QString> findBundle(const QString &folder);

} // namespace pelko::BundleArchive
