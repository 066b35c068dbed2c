/*
 * Turns a picture into JPEG bytes held in memory and back into a picture on request. The
 * constructor and picture() each set up a libjpeg struct, its error handler and a guard that frees
 * it, then leave the calls that can fail to compress() and decompress(). A libjpeg error jumps
 * back into that helper, which returns false, and the caller still owns everything that has to be
 * destroyed. The version counter is the one piece of state shared between thumbnails.
 */
#include "QueueThumbnail.h"

#include <QScopeGuard>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace pelko {

namespace {

// Atomic, so thumbnails made on different threads still get different numbers. The first one is 1,
// which leaves 0 to the null thumbnail.
std::atomic<qint64> lastVersion{0};

// A frame of a video has no transparency to lose, and at this size the compression
// artefacts are below what the row shows. With libjpeg's defaults besides, as Qt's JPEG
// writer and reader use it, the pictures are the ones the window showed when Qt made them.
constexpr int jpegQuality = 90;

// libjpeg hands back only the base pointer; the cast down to this struct is how leave() finds the
// jump buffer.
struct ErrorExit : jpeg_error_mgr {
    std::jmp_buf back;
};

// libjpeg requires that its error handler does not return to it, hence the jump.
[[noreturn]] void leave(j_common_ptr info)
{
    std::longjmp(static_cast<ErrorExit *>(info->err)->back, 1);
}

void ignore(j_common_ptr) {}

// libjpeg's errors, told by a jump back to the call that failed, and none on the terminal.
jpeg_error_mgr *jumpingBack(ErrorExit &error)
{
    // Fills in all the handlers, so the two replacements have to come after it.
    jpeg_std_error(&error);
    error.error_exit = leave;
    error.output_message = ignore;
    return &error;
}

// Appends what libjpeg writes to a byte array.
struct Destination : jpeg_destination_mgr {
    QByteArray *bytes = nullptr;
    JOCTET buffer[4096];
};

void startOutput(j_compress_ptr info)
{
    auto *destination = static_cast<Destination *>(info->dest);
    destination->next_output_byte = destination->buffer;
    destination->free_in_buffer = sizeof destination->buffer;
}

// Called when the buffer is full: all 4096 bytes are taken, whatever free_in_buffer says. TRUE
// tells libjpeg to go on; FALSE would suspend the compression.
boolean flushOutput(j_compress_ptr info)
{
    auto *destination = static_cast<Destination *>(info->dest);
    destination->bytes->append(reinterpret_cast<const char *>(destination->buffer),
                               sizeof destination->buffer);
    startOutput(info);
    return TRUE;
}

// Takes only the used part of the last buffer: with 4000 bytes still free, 96 are appended.
void endOutput(j_compress_ptr info)
{
    auto *destination = static_cast<Destination *>(info->dest);
    destination->bytes->append(reinterpret_cast<const char *>(destination->buffer),
                               qsizetype(sizeof destination->buffer - destination->free_in_buffer));
}

// libjpeg leaves a failed call by longjmp: these functions hold nothing that would have to
// be destroyed.
bool compress(jpeg_compress_struct &info, Destination &destination, const Picture &picture,
              JSAMPLE *row)
{
    // Set before the first libjpeg call, since creating the struct can itself fail.
    if (setjmp(static_cast<ErrorExit *>(info.err)->back))
        return false;
    jpeg_create_compress(&info);
    // Creating the struct clears all but a few of its fields, so the destination can only be set
    // now.
    info.dest = &destination;
    info.image_width = JDIMENSION(picture.width());
    info.image_height = JDIMENSION(picture.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, which must be set before this call.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, jpegQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < picture.width(); ++x) {
            const quint32 rgb = picture.pixel(x, y);
            // The narrowing keeps the low eight bits: 0xff336699 gives 0x33, 0x66 and 0x99, and
            // the alpha is dropped.
            row[3 * x] = JSAMPLE(rgb >> 16);
            row[3 * x + 1] = JSAMPLE(rgb >> 8);
            row[3 * x + 2] = JSAMPLE(rgb);
        }
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

bool decompress(jpeg_decompress_struct &info, const QByteArray &bytes, Picture &picture)
{
    if (setjmp(static_cast<ErrorExit *>(info.err)->back))
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Reading the header chooses an output colour space, so this has to come after it and before
    // decompression starts.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    picture = Picture(QSize(int(info.output_width), int(info.output_height)));
    // Allocated from libjpeg's own pool, so destroying the struct frees the row even after an
    // error jump.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * 3, 1);
    while (info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        jpeg_read_scanlines(&info, row, 1);
        const JSAMPLE *rgb = row[0];
        for (int x = 0; x < picture.width(); ++x, rgb += 3)
            picture.setPixel(x, y, 0xff000000 | quint32(rgb[0]) << 16 | rgb[1] << 8 | rgb[2]);
    }
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

QueueThumbnail::QueueThumbnail(const Picture &picture)
{
    if (picture.isNull())
        return;
    ErrorExit error{};
    jpeg_compress_struct info{};
    info.err = jumpingBack(error);
    const auto release = qScopeGuard([&] { jpeg_destroy_compress(&info); });
    QByteArray bytes;
    Destination destination;
    destination.init_destination = startOutput;
    destination.empty_output_buffer = flushOutput;
    destination.term_destination = endOutput;
    destination.bytes = &bytes;
    // The row belongs here because a jump out of compress() would skip the destructor of a vector
    // made there.
    std::vector<JSAMPLE> row(size_t(picture.width()) * 3);
    if (!compress(info, destination, picture, row.data()))
        return;
    // Reached only on success: a failed compression leaves a null thumbnail with version 0.
    m_bytes = std::move(bytes);
    m_version = ++lastVersion;
}

Picture QueueThumbnail::picture() const
{
    if (isNull())
        return {};
    ErrorExit error{};
    jpeg_decompress_struct info{};
    info.err = jumpingBack(error);
    const auto release = qScopeGuard([&] { jpeg_destroy_decompress(&info); });
    Picture picture;
    // A picture filled only in part before the error is dropped for a null one.
    if (!decompress(info, m_bytes, picture))
        return {};
    return picture;
}

} // namespace pelko
