/*
 * Converts between PNG data and a Picture through libpng, reading from memory and writing to a
 * file. Reading brings the colour types to three bytes per pixel before the pixels are copied
 * over, and neither direction carries transparency. A libpng error jumps back to the `setjmp` of
 * the helper in progress, which returns false; `read` and `write` own the buffers and libpng
 * structures, and release them on every return.
 */
#include "PngPicture.h"

#include <QFile>
#include <QScopeGuard>

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace pelko::PngPicture {

namespace {

// Counted at 4 bytes per pixel: 8192 x 4096 comes to exactly this limit and is read, while one
// more row is refused.
constexpr qint64 largestPixelBytes = 128LL * 1024 * 1024;

struct Source {
    const QByteArray &bytes;
    qsizetype at = 0;
};

void readFrom(png_structp png, png_bytep out, png_size_t length)
{
    auto *source = static_cast<Source *>(png_get_io_ptr(png));
    // `png_error` does not return, so the copy below never runs past the end of the data.
    if (length > png_size_t(source->bytes.size() - source->at))
        png_error(png, "truncated");
    std::memcpy(out, source->bytes.constData() + source->at, length);
    source->at += qsizetype(length);
}

void appendTo(png_structp png, png_bytep in, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(in), qsizetype(length));
}

// The output goes to memory, but a function is still needed: given none, libpng would use its own
// flush, which takes the io pointer for a FILE.
void flushNothing(png_structp) {}

// Ends the call in error without a word on the standard error, which is the CLI's own.
[[noreturn]] void fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignore(png_structp, png_const_charp) {}

// libpng leaves a failed call by longjmp: the calls that may fail are made in these
// functions, which hold nothing that would have to be destroyed.
bool readHeader(png_structp png, png_infop info, png_uint_32 &width, png_uint_32 &height)
{
    // `setjmp` gives 0 when first called and non-zero when `fail` jumps back here. Each helper
    // sets its own, since jumping into a function that has already returned is undefined.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    // Palettes, low bit depths, 16-bit samples, alpha and grey all become 8-bit RGB.
    // `png_read_update_info` must follow these requests, because only then does the row size
    // checked below describe the converted rows.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    return png_get_rowbytes(png, info) == png_size_t(width) * 3;
}

bool readRows(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    // Reads on to the end of the image, so data cut off after the last row is refused too.
    png_read_end(png, info);
    return true;
}

bool writeRows(png_structp png, png_infop info, const Picture &picture, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, png_uint_32(picture.width()), png_uint_32(picture.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // The alpha byte is dropped: 0xff336699 is written as 33, 66, 99 in hexadecimal.
            const quint32 rgb = picture.pixel(x, y);
            row[3 * x] = png_byte(rgb >> 16);
            row[3 * x + 1] = png_byte(rgb >> 8);
            row[3 * x + 2] = png_byte(rgb);
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

} // namespace

std::optional<Picture> read(const QByteArray &png)
{
    // The size is tested first, so that the signature check does not read beyond a shorter array.
    if (png.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(png.constData()), 0, 8))
        return std::nullopt;
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore);
    png_infop info = reader ? png_create_info_struct(reader) : nullptr;
    // Set up before the check of `info`, so that a reader whose info could not be created is
    // released as well; libpng accepts the null pointers.
    const auto destroy = qScopeGuard([&] { png_destroy_read_struct(&reader, &info, nullptr); });
    if (!info)
        return std::nullopt;
    Source source{png};
    png_set_read_fn(reader, &source, readFrom);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    // The size claimed by the header is judged before any memory is allocated for the pixels.
    if (!readHeader(reader, info, width, height) || width == 0 || height == 0 ||
        qint64(width) * height * 4 > largestPixelBytes)
        return std::nullopt;
    std::vector<png_byte> pixels(png_size_t(width) * height * 3);
    std::vector<png_bytep> rows(height);
    // The rows point into one block without gaps: at a width of 100, row 2 starts at byte 2 * 100
    // * 3 = 600.
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels.data() + png_size_t(y) * width * 3;
    if (!readRows(reader, info, rows.data()))
        return std::nullopt;
    Picture picture(QSize{int(width), int(height)});
    for (int y = 0; y < picture.height(); ++y) {
        const png_byte *rgb = rows[png_uint_32(y)];
        for (int x = 0; x < picture.width(); ++x, rgb += 3)
            picture.setPixel(x, y, 0xff000000 | quint32(rgb[0]) << 16 | rgb[1] << 8 | rgb[2]);
    }
    return picture;
}

bool write(const Picture &picture, const QString &path)
{
    if (picture.isNull())
        return false;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore);
    png_infop info = writer ? png_create_info_struct(writer) : nullptr;
    const auto destroy = qScopeGuard([&] { png_destroy_write_struct(&writer, &info); });
    if (!info)
        return false;
    // The whole image is encoded in memory before the file is opened, so an encoding error leaves
    // an existing file at `path` as it was.
    QByteArray png;
    png_set_write_fn(writer, &png, appendTo, flushNothing);
    std::vector<png_byte> row(png_size_t(picture.width()) * 3);
    if (!writeRows(writer, info, picture, row.data()))
        return false;
    QFile file(path);
    // Success needs every byte accepted and the buffer flushed, since a full disk may show only at
    // the flush.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(png) == png.size() &&
           file.flush();
}

} // namespace pelko::PngPicture
