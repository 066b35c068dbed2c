#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace pelko::UpdateInstaller {

inline constexpr const char *bundleName = "Pelko Converter.app";
inline constexpr const char *fallbackTarget = "/opt/Pelko Converter.app";
inline constexpr const char *namePrefix = "pelkoconverter_update_";
inline constexpr const char *scriptPrefix = "pelko_handoff_";

struct Plan {
    // The downloaded package.
    QString package;
    // Where the unpack folder and the hand-over script go.
    QString temporaryFolder;
    QByteArray publicKey;
    // The folder the new bundle replaces.
    QString target;
    qint64 processId = 0;
    // Starts a program without waiting for it; false when it cannot be started.
    std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
};

struct Outcome {
    // The script runs and waits for this process to quit.
    bool handedOver = false;
    // Otherwise the text the update panel shows.
    QString failure;
};

// Unpacks the package, verifies the bundle in it and starts the hand-over script. Blocks
// while it unpacks, so it runs off the main thread. Whatever the outcome, the package and
// the unpack folder are removed unless the script now owns them.
[[nodiscard]] Outcome installAndRelaunch(const Plan &plan);

// The running copy's bundle when its folder is named "*.app", else the fallback.
[[nodiscard]] QString targetFor(const QString &applicationFolder);

// The script's positional arguments: the old process id, the new bundle, the target, the
// unpack folder and the package.
[[nodiscard]] QByteArray handoffScript();

} // namespace pelko::UpdateInstaller
