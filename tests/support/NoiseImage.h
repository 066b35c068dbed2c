#pragma once

#include <QImage>
#include <QRandomGenerator>

namespace pelko::test {

// Random pixels, the same for the same seed: any pixel weighed or rounded wrongly shows.
inline QImage noiseImage(QSize size, quint32 seed, bool opaque = true)
{
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, (opaque ? 0xff000000 : 0) | random.generate());
    }
    return opaque ? image.convertToFormat(QImage::Format_RGB32) : image;
}

} // namespace pelko::test
