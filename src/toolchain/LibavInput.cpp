/*
 * Lets libavformat read a file through callbacks on a descriptor opened here. open() checks the
 * file, builds a Source with the descriptor, limits and I/O context, and hands it to the demuxer;
 * from then on readPacket, seek and interrupted run whenever the libraries need them and share the
 * Source's state. The format context must be closed before the Source is freed, since it still
 * points to the Source's I/O context.
 */
#include "LibavInput.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace pelko {

namespace {

constexpr int bufferSize = 64 * 1024;

} // namespace

// The callbacks receive this object's address as their opaque pointer, so it lives on the heap and
// must not move while the libraries use it.
struct LibavInput::Source {
    int descriptor = -1;
    qint64 size = 0;
    qint64 position = 0;
    // Total bytes delivered, which seeking back does not reduce: reading a range twice counts
    // twice towards byteLimit.
    qint64 read = 0;
    qint64 byteLimit = 0;
    ReadBudget budget;
    AVIOContext *io = nullptr;

    ~Source()
    {
        if (io) {
            // Freed through the context, because libavformat may have replaced the buffer it was
            // given.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (descriptor >= 0)
            ::close(descriptor);
    }

    static int readPacket(void *opaque, uint8_t *buffer, int size)
    {
        auto *source = static_cast<Source *>(opaque);
        if (source->budget.isSpent())
            return AVERROR_EXIT;
        // Past the limit the file ends, as far as the libraries can tell.
        const qint64 allowed = std::min<qint64>(size, source->byteLimit - source->read);
        // With a limit of 100 and 90 bytes read, a request for 64 gets at most 10, and the next
        // one ends the file.
        if (allowed <= 0)
            return AVERROR_EOF;
        ssize_t got = 0;
        do
            got =
                ::pread(source->descriptor, buffer, static_cast<size_t>(allowed), source->position);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return AVERROR(errno);
        if (got == 0)
            return AVERROR_EOF;
        source->position += got;
        source->read += got;
        return static_cast<int>(got);
    }

    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *source = static_cast<Source *>(opaque);
        // AVSEEK_FORCE is a flag that may be combined with the mode, so it is masked out first.
        // AVSEEK_SIZE only asks for the size and moves nothing.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return source->size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += source->position;
            break;
        case SEEK_END:
            offset += source->size;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (offset < 0)
            return AVERROR(EINVAL);
        // Only the number changes, since pread takes its offset from it. A position past the end
        // is accepted; the next read then reports the end of the file.
        source->position = offset;
        return offset;
    }

    static int interrupted(void *opaque)
    {
        return static_cast<Source *>(opaque)->budget.isSpent() ? 1 : 0;
    }

    static int refuseNested(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
    {
        return AVERROR(EPERM);
    }
};

bool isRegularFile(const QString &path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

std::unique_ptr<LibavInput> LibavInput::open(const QString &path, const ReadBudget &budget,
                                             qint64 byteLimit)
{
    if (!isRegularFile(path) || budget.isSpent())
        return nullptr;
    std::unique_ptr<LibavInput> input(new LibavInput);
    input->m_source = std::make_unique<Source>();
    Source &source = *input->m_source;
    source.budget = budget;
    source.byteLimit = byteLimit;
    const QByteArray name = QFile::encodeName(path);
    // Without blocking: what stands at the name by now may be a FIFO.
    source.descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status = {};
    if (source.descriptor < 0 || ::fstat(source.descriptor, &status) != 0 ||
        !S_ISREG(status.st_mode))
        return nullptr;
    source.size = status.st_size;

    // Must come from av_malloc, as the libraries may free or reallocate it.
    auto *buffer = static_cast<uint8_t *>(av_malloc(bufferSize));
    if (!buffer)
        return nullptr;
    source.io = avio_alloc_context(buffer, bufferSize, 0, &source, &Source::readPacket, nullptr,
                                   &Source::seek);
    if (!source.io) {
        // No I/O context took the buffer, so the Source's destructor would not free it.
        av_free(buffer);
        return nullptr;
    }
    AVFormatContext *context = avformat_alloc_context();
    if (!context)
        return nullptr;
    context->pb = source.io;
    // Tells libavformat that the I/O context is the caller's, so closing the input leaves it
    // alone.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->interrupt_callback = {&Source::interrupted, &source};
    context->io_open = &Source::refuseNested;
    // The name still tells the demuxer what kind of file to expect.
    if (avformat_open_input(&context, name.constData(), nullptr, nullptr) < 0)
        return nullptr;
    // Stored only on success: avformat_open_input frees the context itself when it fails.
    input->m_context = context;
    return input;
}

bool LibavInput::isCutShort() const
{
    return m_source->read >= m_source->byteLimit || m_source->budget.isSpent();
}

LibavInput::~LibavInput()
{
    // The context leaves the input it was given alone, which the source frees after it.
    if (m_context)
        avformat_close_input(&m_context);
}

} // namespace pelko
