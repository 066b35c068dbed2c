#pragma once

#include "model/ConversionOptions.h"
#include "model/MediaFile.h"
#include "platform/ReadBudget.h"

#include <QList>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

namespace pelko {

// What one intake found, sorted by whether the mode accepts it.
struct IntakeScanResult {
    QList<MediaFile> acceptedFiles;
    // Video files found while the mode converts audio.
    QList<MediaFile> skippedVideoFiles;
    // Audio files found while the mode converts video.
    QList<MediaFile> skippedAudioFiles;
    // Files whose extension is neither audio nor video.
    int unsupportedCount = 0;
    // Folders inside dropped folders that are the batch's destination, as found there: not
    // entered, so a batch does not take in the outputs of the one before.
    QStringList skippedDestinationFolders;

    friend bool operator==(const IntakeScanResult &, const IntakeScanResult &) = default;
};

namespace FileIntakeService {

// Where a scan on another thread sends the files the mode accepts, in the order found, a
// batch at a time soon after they are found; and the flag that ends it early.
struct ScanSink {
    // Called on the scanning thread; the result's acceptedFiles then stays empty.
    std::function<void(QList<MediaFile>)> accepted;
    ReadBudget::Stop stop;
    // Called on the scanning thread with every folder the scan enters, dropped ones too.
    std::function<void(const QString &)> entered;
};

// Expands dropped files and folders (recursively, hidden items left out) into media
// records. Only regular files (links followed) named like media become records; every
// other item that is not a folder to enter counts as unsupported: missing paths,
// dangling links, FIFOs, sockets, devices, folders named like media files, and names
// that cannot be carried exactly as text. Never blocks on what it finds. `destination` is
// the folder the batch writes into, when known: below a dropped folder, the folder that is
// the same as it (device and inode, whatever path reaches it) is not entered.
[[nodiscard]] IntakeScanResult scan(const QStringList &urls, ConversionMode mode,
                                    const std::optional<QString> &destination = std::nullopt);
// The same, streaming what it accepts to `sink`; a stopped scan returns what it counted.
[[nodiscard]] IntakeScanResult scan(const QStringList &urls, ConversionMode mode,
                                    const std::optional<QString> &destination,
                                    const ScanSink &sink);

// Why a path given to intake yields nothing at all ("no such file or folder", "not a
// regular file", ...); absent for a media file, even of the other kind, and for a
// folder to search.
[[nodiscard]] std::optional<QString> rejectionReason(const QString &path);

} // namespace FileIntakeService

} // namespace pelko
