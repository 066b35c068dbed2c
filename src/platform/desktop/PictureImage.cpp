/*
 * Copies pixels row by row between Picture and QImage, with both sides in Format_RGB32, so no row
 * needs converting as it is copied.
 */
#include "PictureImage.h"

#include <cstring>

namespace pelko {

QImage imageOf(const Picture &picture)
{
    if (picture.isNull())
        return {};
    QImage image(picture.size(), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(image.scanLine(y), picture.constScanLine(y),
                    static_cast<size_t>(picture.bytesPerLine()));
    return image;
}

Picture pictureOf(const QImage &image)
{
    // Converting first gives every source format the four-byte pixels that the raw row copy below
    // relies on.
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    Picture picture(pixels.size());
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(picture.scanLine(y), pixels.constScanLine(y),
                    static_cast<size_t>(picture.bytesPerLine()));
    return picture;
}

} // namespace pelko
