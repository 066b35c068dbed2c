/*
 * Stores, turns and shrinks 32-bit pictures held in one byte array. Pixels are reached through
 * scanLine and constScanLine, on which pixel and setPixel are built. For shrinking, partsAlong
 * works out, once for the columns and once for the rows, which old pixels make up a new one;
 * scaledDown then sums them with these weights. Turning and shrinking leave the source as it was.
 */
#include "Picture.h"

#include <QList>
#include <QtEndian>

#include <algorithm>

namespace pelko {

namespace {

// Qt's smooth scaling works in fixed point: positions in 16.16, a new pixel's part of each
// old one in 1/16384ths, along the rows first, then down the columns with four bits dropped
// in between. The same arithmetic gives the same pixels.
constexpr quint32 wholePixel = 1 << 14;

struct Part {
    int index;
    quint32 weight;
};

// For each of `to` new pixels along one direction, the old ones it covers and their parts.
QList<QList<Part>> partsAlong(int from, int to)
{
    // Needs 0 < to <= from: with more new pixels than old, `full` would exceed a whole pixel and
    // the unsigned `left` would wrap. Going from 5 to 2, the step is 2.5 pixels and `full` is
    // 6554; the first new pixel takes the old ones 0, 1 and 2 with 6554, 6554 and 3276, which add
    // up to 16384.
    QList<QList<Part>> parts(to);
    if (from == to) {
        for (int i = 0; i < to; ++i)
            parts[i] = {{i, wholePixel}};
        return parts;
    }
    const qint64 step = (qint64(from) << 16) / to;
    // The part of a new pixel that an old one it covers wholly makes.
    const auto full = static_cast<quint32>(((qint64(to) << 14) + from - 1) / from);
    qint64 position = 0;
    for (int i = 0; i < to; ++i, position += step) {
        int index = int(position >> 16);
        const auto first = static_cast<quint32>(((0x10000 - (position & 0xffff)) * full) >> 16);
        QList<Part> &covered = parts[i];
        covered.append({index, first});
        quint32 left = wholePixel - first;
        for (; left > full; left -= full)
            covered.append({std::min(++index, from - 1), full});
        // What remains goes to the next pixel, so the weights add up to exactly wholePixel. The
        // clamp keeps rounding from reaching past the last old pixel.
        if (left > 0)
            covered.append({std::min(index + 1, from - 1), left});
    }
    return parts;
}

} // namespace

Picture::Picture(QSize size)
{
    if (size.isEmpty())
        return;
    m_size = size;
    m_pixels = QByteArray(qsizetype(size.width()) * size.height() * 4, '\0');
}

Picture::Picture(QSize size, QByteArray pixels)
{
    if (size.isEmpty() || pixels.size() != qsizetype(size.width()) * size.height() * 4)
        return;
    m_size = size;
    m_pixels = std::move(pixels);
}

uchar *Picture::scanLine(int y)
{
    // data() first gives this picture its own pixels when a copy shares them, so a pointer from an
    // earlier constScanLine may no longer refer to them.
    return reinterpret_cast<uchar *>(m_pixels.data()) + y * bytesPerLine();
}

const uchar *Picture::constScanLine(int y) const
{
    return reinterpret_cast<const uchar *>(m_pixels.constData()) + y * bytesPerLine();
}

quint32 Picture::pixel(int x, int y) const
{
    return qFromUnaligned<quint32>(constScanLine(y) + qsizetype(x) * 4);
}

void Picture::setPixel(int x, int y, quint32 rgb)
{
    qToUnaligned(rgb, scanLine(y) + qsizetype(x) * 4);
}

Picture Picture::turned(int quarterTurns) const
{
    // Brings negative counts into 0 to 3 as well: -1 becomes 3.
    const int turns = (quarterTurns % 4 + 4) % 4;
    if (turns == 0 || isNull())
        return *this;
    Picture result(turns == 2 ? m_size : m_size.transposed());
    const int right = width() - 1;
    const int bottom = height() - 1;
    for (int y = 0; y <= bottom; ++y) {
        for (int x = 0; x <= right; ++x) {
            const quint32 rgb = pixel(x, y);
            // The old bottom row becomes the new left column: in a picture 3 wide and 2 high, (0,
            // 0) goes to (1, 0).
            if (turns == 1)
                result.setPixel(bottom - y, x, rgb);
            else if (turns == 2)
                result.setPixel(right - x, bottom - y, rgb);
            else
                result.setPixel(y, right - x, rgb);
        }
    }
    return result;
}

Picture Picture::scaledDown(QSize size) const
{
    if (size == m_size)
        return *this;
    if (isNull() || size.isEmpty() || size.width() > width() || size.height() > height())
        return {};
    const QList<QList<Part>> columns = partsAlong(width(), size.width());
    const QList<QList<Part>> rows = partsAlong(height(), size.height());
    Picture result(size);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            quint32 red = 0;
            quint32 green = 0;
            quint32 blue = 0;
            for (const Part &row : rows[y]) {
                quint32 rowRed = 0;
                quint32 rowGreen = 0;
                quint32 rowBlue = 0;
                for (const Part &column : columns[x]) {
                    const quint32 rgb = pixel(column.index, row.index);
                    rowRed += ((rgb >> 16) & 0xff) * column.weight;
                    rowGreen += ((rgb >> 8) & 0xff) * column.weight;
                    rowBlue += (rgb & 0xff) * column.weight;
                }
                // Dropping four bits keeps the sum within 32 bits: a white row gives 255 * 16384
                // >> 4 = 261120, and 16384 times that is 0xff000000, whose top byte is 255 again.
                red += (rowRed >> 4) * row.weight;
                green += (rowGreen >> 4) * row.weight;
                blue += (rowBlue >> 4) * row.weight;
            }
            result.setPixel(x, y, 0xff000000 | (red >> 24) << 16 | (green >> 24) << 8 | blue >> 24);
        }
    }
    return result;
}

} // namespace pelko
