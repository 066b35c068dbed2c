#pragma once

#include "updates/UpdateLimits.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

// The step of the installer program that replaces the installed bundle, run as the user or,
// when the user may not write there, through pkexec as root. Nothing it is given is
// trusted: the package is unpacked into a staging folder next to the target that only
// this step can write, verified there, stripped of set-user-id and set-group-id bits and
// swapped in with one rename; the old copy stays beside it until the new one has started.
namespace pelko::BundleInstaller {

// Names of the staging folders next to a target; a killed run's are removed by the next.
inline constexpr const char *stagingPrefix = ".pelko-update-";
// The program of a bundle.
inline constexpr const char *bundleProgram = "bin/pelko-converter";

struct Request {
    // The bundle to replace: an absolute path named "*.app" that is either absent or a
    // folder holding the program of a bundle.
    QString target;
    // The version the update site offered, which the signed one must equal.
    QString offeredVersion;
    // The version that asked for the update; the signed one must be newer than it and
    // than the version the installed bundle's manifest names.
    QString runningVersion;
    QByteArray publicKey;
    UpdateLimits limits;
    // Run as root (for a user, through pkexec): then only into a target that root owns, in
    // folders that nobody but root can change on the way from /, as the steps around the
    // target go by path.
    bool asAdministrator = false;
};

// A package unpacked and verified next to the target.
struct Staged {
    QString staging;
    QString bundle;
    QString version;
    // Whether a bundle was there to swap with.
    bool replacing = false;
};

// Why root may not act at `path`: a folder from / down to it, `path` included, that is a
// link, or that anyone but root owns or may write. A sticky folder such as /tmp counts:
// others may put names in it. Absent when no folder is.
[[nodiscard]] std::optional<QString> changeableByOthers(const QString &path);

// Why a signed version may not be installed; absent when it may.
[[nodiscard]] std::optional<QString> versionRefusal(const QString &signedVersion,
                                                    const QString &offeredVersion,
                                                    const QString &installedVersion);

// Unpacks the package read from `package` into a new staging folder next to the target,
// verifies the bundle in it and gives every file and folder plain permissions. On a
// refusal the staging folder is gone and the reason is returned in `failure`.
[[nodiscard]] std::optional<Staged> stage(int package, const Request &request, QString *failure);

// Swaps the staged bundle in: the target then holds the new bundle and the staging folder
// the old one. Nothing changes on a failure, whose reason is returned.
[[nodiscard]] std::optional<QString> swapIn(const Staged &staged, const QString &target);

// Puts the old bundle back in place after a swap; the new one is left in the staging folder.
[[nodiscard]] bool swapBack(const Staged &staged, const QString &target);

// Removes the staging folder and whatever it holds, links never followed.
void discard(const Staged &staged);

// How long the whole step may take, the wait for the decision included.
inline constexpr std::chrono::minutes stepDeadline{10};

// The whole step over `channel`, a socket to the hand-over: stages and swaps in, says
// "swapped", then waits up to `decisionTimeout` for "keep" (the old copy is removed,
// "kept") or "restore" (the old copy is put back, "restored"); silence, an end of the
// channel or anything else restores. A refusal says "failed " and the reason. Once `stop`
// can be read (the program's stop signals; -1 for none) or `stepDeadline` has passed, the
// step ends as on a refusal before the swap, as on silence after it; no staging folder
// stays. The exit status: 0 kept, 1 refused, 2 restored.
int serve(int package, int channel, const Request &request, int stop,
          std::chrono::milliseconds decisionTimeout = std::chrono::minutes(2));

// Protocol lines, shared with the hand-over.
inline constexpr const char *swappedLine = "swapped";
inline constexpr const char *keptLine = "kept";
inline constexpr const char *restoredLine = "restored";
inline constexpr const char *failedPrefix = "failed ";
inline constexpr const char *keepLine = "keep";
inline constexpr const char *restoreLine = "restore";

// A line from `channel` without its line break, waiting at most `timeout`; absent at the
// end of the channel, on an error, when the time is up or once `stop` can be read. Lines
// are capped at 4 KB.
[[nodiscard]] std::optional<QByteArray> readLine(int channel, std::chrono::milliseconds timeout,
                                                 int stop = -1);
bool writeLine(int channel, const QByteArray &line);

// Removes `path` and everything below it, each step relative to an open folder and no link
// followed: a link met, even one swapped in meanwhile, is removed as a link.
void removeTree(const QString &path);

} // namespace pelko::BundleInstaller
