#pragma once

#include "platform/Picture.h"

#include <QImage>

namespace pelko {

// The window's QImage of a picture: the same pixels, Format_RGB32.
[[nodiscard]] QImage imageOf(const Picture &picture);
// The picture of an image, its alpha channel dropped.
[[nodiscard]] Picture pictureOf(const QImage &image);

} // namespace pelko
