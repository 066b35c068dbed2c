#pragma once

#include "platform/Picture.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Pictures as PNG, through libpng: what ffmpeg gives for a thumbnail, what the CLI writes.
namespace pelko::PngPicture {

// The picture `png` holds, read as Qt's reader reads it (no gamma applied, 16-bit channels
// rounded to 8), opaque: an alpha channel is dropped. Absent for anything but a PNG, and
// for one larger than Qt's readers take by default (128 MB of pixels).
[[nodiscard]] std::optional<Picture> read(const QByteArray &png);

// Writes `picture` to `path` as an 8-bit RGB PNG; false when the file cannot be written.
[[nodiscard]] bool write(const Picture &picture, const QString &path);

} // namespace pelko::PngPicture
