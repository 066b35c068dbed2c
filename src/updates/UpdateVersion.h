#pragma once

#include <QString>

namespace pelko::UpdateChecker {

// True when `version` is strictly newer than `other`. Each dot-separated piece counts
// by its leading digits; a piece without them is dropped and missing places count as 0.
[[nodiscard]] bool isVersion(const QString &version, const QString &other);

} // namespace pelko::UpdateChecker
