#include "LibavThumbnail.h"

#include "LibavInput.h"
#include "LibavProbe.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace pelko::LibavThumbnail {

namespace {

// FFmpeg's closing functions take the address of a pointer and set it to null. The by-value
// parameter gives them one to clear, while unique_ptr keeps managing its own.
struct FormatCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct DecoderFreer {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct ScalerFreer {
    void operator()(SwsContext *scaler) const { sws_freeContext(scaler); }
};

using Frame = std::unique_ptr<AVFrame, FrameFreer>;

// The largest frame worth decoding for a tile: 8K with room.
constexpr int64_t largestFramePixels = 8192LL * 8192;

// The first video stream that is not an attached cover picture, or null. The stream belongs to the
// context and must not outlive it.
AVStream *videoStream(const AVFormatContext &context)
{
    for (unsigned int i = 0; i < context.nb_streams; ++i) {
        AVStream *stream = context.streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
            return stream;
    }
    return nullptr;
}

// Quarter turns clockwise that make the picture upright, read from the display matrix as
// ffmpeg reads it when it rotates on its own.
int clockwiseQuarterTurns(const AVStream &stream)
{
    size_t size = 0;
    const uint8_t *matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t))
        return 0;
    const double rotation = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
    // A matrix that cannot be inverted gives NaN, which must not reach the rounding below.
    if (!std::isfinite(rotation))
        return 0;
    // The library's angle is counterclockwise, so it is negated and brought into 0 to 359: -90
    // becomes 90, and 90 becomes 270.
    const long clockwise = ((-std::lround(rotation)) % 360 + 360) % 360;
    // Adding 45 rounds to the nearest quarter: 90 gives 1, 270 gives 3, and 350 gives 395 / 90 =
    // 4, which wraps to 0.
    return static_cast<int>((clockwise + 45) / 90 % 4);
}

// The frame shown at `target` (in the stream's time base), or the last one before the end;
// decoding starts wherever the file is positioned.
Frame decodeUntil(AVFormatContext &context, const AVStream &stream, AVCodecContext &decoder,
                  std::optional<int64_t> target)
{
    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    Frame decoded(av_frame_alloc());
    Frame kept(av_frame_alloc());
    if (!packet || !decoded || !kept)
        return nullptr;
    bool haveFrame = false;
    bool draining = false;
    for (;;) {
        // Frames are taken out before more packets go in, since one packet may yield several
        // frames or none.
        const int received = avcodec_receive_frame(&decoder, decoded.get());
        if (received == 0) {
            // Each new frame replaces the kept one, so when the file ends before the target the
            // last picture is still there. The old contents are released first because the move
            // expects an empty destination.
            av_frame_unref(kept.get());
            av_frame_move_ref(kept.get(), decoded.get());
            haveFrame = true;
            const int64_t shown = kept->best_effort_timestamp;
            // With no target the first frame is enough; a frame without a timestamp cannot be
            // compared, so it is accepted too.
            if (!target || shown == AV_NOPTS_VALUE || shown >= *target)
                break;
            continue;
        }
        // EAGAIN asks for another packet. Any other error, or the end of the stream, stops the
        // loop with whatever frame was kept.
        if (received != AVERROR(EAGAIN) || draining)
            break;
        if (av_read_frame(&context, packet.get()) < 0) {
            // A null packet tells the decoder that no more input comes, so it releases the frames
            // it was holding back for reordering.
            avcodec_send_packet(&decoder, nullptr);
            draining = true;
            continue;
        }
        // A damaged packet costs its picture, not the thumbnail.
        if (packet->stream_index == stream.index)
            avcodec_send_packet(&decoder, packet.get());
        // Packets of other streams are released here as well; each read hands over data that would
        // otherwise leak.
        av_packet_unref(packet.get());
    }
    return haveFrame ? std::move(kept) : nullptr;
}

// For a picture that covers its box: the frame's edges beyond the box's shape, cut off
// before scaling, so that no more is scaled than the tile shows.
void cropToCover(AVFrame &frame, double pixelAspect, bool sideways, QSize box)
{
    const QSize shape = sideways ? box.transposed() : box;
    const double displayWidth = frame.width * pixelAspect;
    const double wanted = double(shape.width()) / double(shape.height());
    if (displayWidth / frame.height > wanted) {
        const auto kept = static_cast<int>(
            std::clamp(std::lround(frame.height * wanted / pixelAspect), 1L, long(frame.width)));
        frame.crop_left = static_cast<size_t>((frame.width - kept) / 2);
        frame.crop_right = static_cast<size_t>(frame.width - kept) - frame.crop_left;
    } else {
        const auto kept = static_cast<int>(
            std::clamp(std::lround(displayWidth / wanted), 1L, long(frame.height)));
        frame.crop_top = static_cast<size_t>((frame.height - kept) / 2);
        frame.crop_bottom = static_cast<size_t>(frame.height - kept) - frame.crop_top;
    }
    // Where the format cannot be cut at any pixel, the whole frame is scaled.
    if (av_frame_apply_cropping(&frame, AV_FRAME_CROP_UNALIGNED) < 0) {
        frame.crop_left = frame.crop_right = frame.crop_top = frame.crop_bottom = 0;
    }
}

std::optional<Picture> scaledPicture(AVFrame &frame, const AVStream &stream, QSize box, Fit fit)
{
    if (frame.width <= 0 || frame.height <= 0 || frame.format < 0)
        return std::nullopt;
    AVRational aspect = frame.sample_aspect_ratio;
    if (aspect.num <= 0 || aspect.den <= 0)
        aspect = stream.sample_aspect_ratio;
    const double pixelAspect = aspect.num > 0 && aspect.den > 0 ? av_q2d(aspect) : 1.0;
    const int turns = clockwiseQuarterTurns(stream);
    const bool sideways = turns % 2 != 0;
    if (fit == Fit::cover)
        cropToCover(frame, pixelAspect, sideways, box);
    const QSize display(
        static_cast<int>(std::clamp(std::lround(frame.width * pixelAspect), 1L, long(INT_MAX))),
        frame.height);
    const QSize upright = sideways ? display.transposed() : display;
    // Never larger than the tile, whatever the file claims of its pixels' shape.
    const QSize shown = scaledSize(upright, box, fit).boundedTo(box);
    const QSize scaled = sideways ? shown.transposed() : shown;

    const std::unique_ptr<SwsContext, ScalerFreer> scaler(sws_getContext(
        frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), scaled.width(),
        scaled.height(), AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler)
        return std::nullopt;
    Picture picture(scaled);
    if (picture.isNull())
        return std::nullopt;
    uint8_t *const target[4] = {picture.scanLine(0), nullptr, nullptr, nullptr};
    const int targetStride[4] = {static_cast<int>(picture.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, target,
                  targetStride) <= 0)
        return std::nullopt;
    return picture.turned(turns);
}

} // namespace

QSize scaledSize(QSize source, QSize box, Fit fit)
{
    // Without a usable box the source size stands, with each side raised to at least 1.
    if (source.isEmpty() || box.isEmpty())
        return source.expandedTo({1, 1});
    // A 1600x800 source in a 200x200 box gives 200x100 for inside and 400x200 for cover.
    QSize scaled = source.scaled(box, fit == Fit::inside ? Qt::KeepAspectRatio
                                                         : Qt::KeepAspectRatioByExpanding);
    if (scaled.width() > source.width() || scaled.height() > source.height())
        scaled = source;
    // A very flat source can round to nothing: 4000x2 in 200x200 gives 200x0, raised to 200x1.
    return scaled.expandedTo({1, 1});
}

std::optional<Picture> frameAt(const QString &path, double seconds, QSize box, Fit fit,
                               const ReadBudget &budget, bool *cutShort)
{
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e9 || box.isEmpty())
        return std::nullopt;
    LibavProbe::quietLibraries();

    const std::unique_ptr<LibavInput> input =
        LibavInput::open(path, budget, LibavInput::pictureByteLimit);
    if (!input)
        return std::nullopt;
    AVFormatContext *context = input->context();
    // Where the header names the codec and the size, as in MP4, Matroska and WebM, the
    // decoder needs nothing more; the search for the rest costs as much as the picture.
    AVStream *stream = videoStream(*context);
    if (!stream || stream->codecpar->codec_id == AV_CODEC_ID_NONE || stream->codecpar->width <= 0 ||
        stream->codecpar->height <= 0) {
        if (avformat_find_stream_info(context, nullptr) < 0)
            return std::nullopt;
        stream = videoStream(*context);
    }
    if (!stream || int64_t(stream->codecpar->width) * stream->codecpar->height > largestFramePixels)
        return std::nullopt;
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return std::nullopt;
    const std::unique_ptr<AVCodecContext, DecoderFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
        return std::nullopt;
    // Several pictures are made side by side, one on each thread of the pool.
    decoder->thread_count = 1;
    // Scaled down to a tile, the picture shows no difference without the deblocking.
    decoder->skip_loop_filter = AVDISCARD_ALL;
    decoder->flags2 |= AV_CODEC_FLAG2_FAST;
    decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return std::nullopt;
    for (unsigned int i = 0; i < context->nb_streams; ++i) {
        if (context->streams[i] != stream)
            context->streams[i]->discard = AVDISCARD_ALL;
    }

    // As ffmpeg's -ss before -i: to the key frame before the position, then decoded up to
    // it; where the file cannot seek, decoded from the start.
    const int64_t start = context->start_time == AV_NOPTS_VALUE ? 0 : context->start_time;
    std::optional<int64_t> target;
    if (seconds > 0) {
        const int64_t position = start + std::llround(seconds * AV_TIME_BASE);
        avformat_seek_file(context, -1, INT64_MIN, position, position, 0);
        target = av_rescale_q(position, AV_TIME_BASE_Q, stream->time_base);
    }
    Frame frame = decodeUntil(*context, *stream, *decoder, target);
    // A stream without an index (MPEG-TS) may seek past its only key frame, where nothing
    // decodes: then decoded from its first byte up to the position.
    if (!frame && target && !budget.isSpent() &&
        avformat_seek_file(context, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) >= 0) {
        avcodec_flush_buffers(decoder.get());
        frame = decodeUntil(*context, *stream, *decoder, target);
    }
    if (cutShort)
        *cutShort = !frame && input->isCutShort();
    if (!frame || budget.isSpent())
        return std::nullopt;
    return scaledPicture(*frame, *stream, box, fit);
}

} // namespace pelko::LibavThumbnail
