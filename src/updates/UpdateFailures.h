#pragma once

#include <QString>

// The texts the update panel shows when an update cannot be installed, shared by the
// application and the installer program, which reports them at the next start.
namespace pelko::UpdateFailures {

[[nodiscard]] QString notFound();
// "Auto-update failed: " and the reason.
[[nodiscard]] QString autoUpdateFailed(const QString &reason);
// What the panel shows for a reason: a missing bundle as it is, anything else as a failed
// auto-update.
[[nodiscard]] QString shown(const QString &reason);
[[nodiscard]] QString signatureFailed();
[[nodiscard]] QString unsignedVersion();
[[nodiscard]] QString otherVersion(const QString &signedVersion, const QString &offered);
[[nodiscard]] QString notNewer(const QString &signedVersion, const QString &installed);
[[nodiscard]] QString noKey();
// A write that failed with `error` (an errno value); a full disk says so.
[[nodiscard]] QString writeFailed(int error);
[[nodiscard]] QString diskFull();
// The install step ended, or was ended, before its work was done.
[[nodiscard]] QString installerStopped();
[[nodiscard]] QString installerTooSlow();
// The application stopped its own check of a package: it quits, or the update was dropped.
[[nodiscard]] QString stopped();

} // namespace pelko::UpdateFailures
