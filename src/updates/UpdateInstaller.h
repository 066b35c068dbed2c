#pragma once

#include "updates/InstallerHandOver.h"
#include "updates/UpdateLimits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>

class QThreadPool;

namespace pelko {
class CancelToken;
}

// The application's side of installing a downloaded package: it checks the package as
// far as the user's own folders allow, so a bad one is reported at once, then starts the
// installer program, which installs it again from the package alone once the
// application has quit; and, at the next start, it tells the installer that the start
// happened and cleans up after updates that were killed.
namespace pelko::UpdateInstaller {

inline constexpr const char *bundleName = "Pelko Converter.app";
inline constexpr const char *fallbackTarget = "/opt/Pelko Converter.app";
inline constexpr const char *namePrefix = "pelkoconverter_update_";
// Where the installer lies from the application's executable.
inline constexpr const char *installerPath = "../libexec/pelko-converter/pelko-update-install";

struct Plan {
    // What the installer is told: the package, the target, the versions, the process it
    // waits for, where it reports, and the program itself (`installer`).
    InstallerHandOver::Request handOver;
    // Passes the key to the installer, which otherwise uses the one it was built with.
    bool passKey = false;
    // Where the unpack folder goes.
    QString temporaryFolder;
    UpdateLimits limits;
    // Starts a program without waiting for it; false when it cannot be started.
    std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
};

struct Outcome {
    // The installer runs and waits for this process to quit.
    bool handedOver = false;
    // Otherwise the text the update panel shows; empty when the step was stopped.
    QString failure;
};

// Unpacks the package, verifies the bundle in it and its version, and starts the
// installer. The unpacking and hashing run on `pool` at background priority. The unpack
// folder is always removed; the package too unless the installer now owns it. A stop ends
// the step at once: the package is removed then, the unpacking or hashing under way ends
// within one block and removes its folder, and nothing is handed over.
[[nodiscard]] QCoro::Task<Outcome> installAndRelaunch(Plan plan, QThreadPool *pool,
                                                      std::shared_ptr<CancelToken> stop);

// The running copy's bundle when its folder is named "*.app", else the fallback.
[[nodiscard]] QString targetFor(const QString &applicationFolder);

// Tells an installer that waits for this start, through the descriptor it names in the
// environment, that the new version is up.
void confirmStart();

// Removes what killed updates left in `temporaryFolder`: unpack folders and partial
// downloads of this user. A whole package stays, as a failed install names it in its report.
void removeStaleFiles(const QString &temporaryFolder);

// The reason the installer left in `report` for this start, once: the file is removed.
[[nodiscard]] QString takeFailureReport(const QString &report);

} // namespace pelko::UpdateInstaller
