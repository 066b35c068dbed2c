#pragma once

#include "updates/UpdateInfo.h"
#include "updates/UpdateVersion.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <optional>

// The pure rules of the update check: comparing versions and finding the newest
// package in a fetched document. Safe on any thread.
namespace pelko::UpdateChecker {

// The primary update site's downloads folder at its default address: the last resort
// when no package address can be resolved.
[[nodiscard]] QUrl defaultDownloadURL();

// The absolute address of a package name: an http(s) address as it stands, anything
// else percent-encoded as a path and resolved inside `baseURL` (taken as a folder).
[[nodiscard]] std::optional<QUrl> addressOfName(const QString &name, const QUrl &baseURL);

// The package patterns (group 1: name or link, 2: version, 3: extension) and the
// version-only patterns (group 1: version), in order of use; each runs in linear time.
[[nodiscard]] const QList<QRegularExpression> &packagePatterns();
[[nodiscard]] const QList<QRegularExpression> &versionPatterns();

// The highest version in `text` newer than `currentVersion`, with its package address;
// nothing when there is none.
[[nodiscard]] std::optional<UpdateInfo>
extractNewerVersion(const QString &text, const QString &currentVersion, const QUrl &baseURL);

} // namespace pelko::UpdateChecker
