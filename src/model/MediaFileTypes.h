#pragma once

#include "ConversionOptions.h"
#include "MediaFile.h"

#include <QSet>

// Decides by file name alone whether a file is audio, video or neither.
namespace pelko::MediaFileTypes {

[[nodiscard]] const QSet<QString> &audioExtensions();
[[nodiscard]] const QSet<QString> &videoExtensions();

[[nodiscard]] std::optional<MediaKind> classify(const QString &url);
[[nodiscard]] bool isAccepted(const QString &url, ConversionMode mode);

} // namespace pelko::MediaFileTypes
