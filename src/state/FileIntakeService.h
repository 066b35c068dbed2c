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
// records. Never fails: what cannot be read is skipped without a word.
[[nodiscard]] IntakeScanResult scan(const QStringList &urls, ConversionMode mode);

} // namespace FileIntakeService

} // namespace pelko
