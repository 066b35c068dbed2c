#pragma once

#include "EnumCatalog.h"
#include "MediaMetadata.h"

#include <QUuid>

namespace pelko {

enum class MediaKind { audio, video };
template <> struct EnumCases<MediaKind> {
    static constexpr RawValueKind rawKind = RawValueKind::text;
    static constexpr std::array names = {"audio", "video"};
};

// One input file in the queue.
struct MediaFile {
    QUuid id = QUuid::createUuid();
    // Absolute local path of the input.
    QString url;
    // Relative to the dropped folder for files found inside one, else the file name.
    QString relativePath;
    qint64 fileSize = 0;
    MediaKind kind = MediaKind::video;
    // Absent until the probe has delivered its result.
    std::optional<MediaMetadata> metadata;

    friend bool operator==(const MediaFile &, const MediaFile &) = default;
};

} // namespace pelko

// Nothing in it points into itself, so a growing queue moves its memory instead of each file.
Q_DECLARE_TYPEINFO(pelko::MediaFile, Q_RELOCATABLE_TYPE);
