#pragma once

#include <QByteArray>
#include <QSize>

namespace pelko {

// A still picture without Qt Gui, for the programs that show no window: opaque pixels,
// each 0xffRRGGBB in the machine's byte order, row after row (the layout of QImage's
// Format_RGB32, which the window makes of it). Copies share the pixels until one is written.
class Picture {
public:
    Picture() = default;
    // Pixels to be written; null when the size is empty.
    explicit Picture(QSize size);
    // Null unless `pixels` holds exactly the pixels of `size`.
    Picture(QSize size, QByteArray pixels);

    [[nodiscard]] bool isNull() const { return m_pixels.isEmpty(); }
    [[nodiscard]] QSize size() const { return m_size; }
    [[nodiscard]] int width() const { return m_size.width(); }
    [[nodiscard]] int height() const { return m_size.height(); }
    [[nodiscard]] qsizetype bytesPerLine() const { return qsizetype(m_size.width()) * 4; }
    [[nodiscard]] const QByteArray &bytes() const { return m_pixels; }
    [[nodiscard]] uchar *scanLine(int y);
    [[nodiscard]] const uchar *constScanLine(int y) const;
    [[nodiscard]] quint32 pixel(int x, int y) const;
    void setPixel(int x, int y, quint32 rgb);

    // Turned clockwise by `quarterTurns` quarter turns.
    [[nodiscard]] Picture turned(int quarterTurns) const;
    // Made `size`, each new pixel the mean of those it covers, computed as Qt's smooth
    // scaling of an opaque QImage does, so that pictures show as they did when QImage::scaled
    // made them; null when `size` is empty or larger than the picture in either direction.
    [[nodiscard]] Picture scaledDown(QSize size) const;

    friend bool operator==(const Picture &, const Picture &) = default;

private:
    QSize m_size{0, 0};
    QByteArray m_pixels;
};

} // namespace pelko
