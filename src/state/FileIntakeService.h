#pragma once

#include "model/ConversionOptions.h"
#include "model/MediaFile.h"

#include <QList>
#include <QStringList>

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

    friend bool operator==(const IntakeScanResult &, const IntakeScanResult &) = default;
};

namespace FileIntakeService {

// Expands dropped files and folders (recursively, hidden items left out) into media
// records. Only regular files (links followed) named like media become records; every
// other item that is not a folder to enter counts as unsupported: missing paths,
// dangling links, FIFOs, sockets, devices, folders named like media files, and names
// that cannot be carried exactly as text. Never blocks on what it finds.
[[nodiscard]] IntakeScanResult scan(const QStringList &urls, ConversionMode mode);

// Why a path given to intake yields nothing at all ("no such file or folder", "not a
// regular file", ...); absent for a media file, even of the other kind, and for a
// folder to search.
[[nodiscard]] std::optional<QString> rejectionReason(const QString &path);

} // namespace FileIntakeService

} // namespace pelko
