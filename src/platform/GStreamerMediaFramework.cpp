#include "platform/GStreamerMediaFramework.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcMediaFramework, "pelko.platform.media", QtWarningMsg)

namespace pelko {

namespace {

// How often a wait looks at its budget's stop.
constexpr std::chrono::milliseconds stopCheck{100};
// The largest frame a decoder may hand on: 8K with room; a file that declares more (16000
// by 16000 and up) would cost gigabytes for a tile.
constexpr gint64 largestFramePixels = 8192LL * 8192;

GstClockTime remainingTime(const ReadBudget &budget)
{
    return GstClockTime(std::chrono::nanoseconds(budget.remaining()).count());
}

// Turns a C release function into a unique_ptr deleter. unique_ptr skips the deleter for null, so
// an unset GError or a failed call needs no check.
template <auto release> struct Releaser {
    template <typename T> void operator()(T *object) const { release(object); }
};
template <typename T, auto release> using Owned = std::unique_ptr<T, Releaser<release>>;

using OwnedElement = Owned<GstElement, gst_object_unref>;
using OwnedBus = Owned<GstBus, gst_object_unref>;
using OwnedMessage = Owned<GstMessage, gst_message_unref>;
using OwnedSample = Owned<GstSample, gst_sample_unref>;
using OwnedError = Owned<GError, g_error_free>;
using OwnedText = Owned<gchar, g_free>;

void initialiseOnce()
{
    // Calls may overlap on several threads; call_once holds the others back until the first has
    // finished gst_init.
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// Only regular files: opening a FIFO or device blocks inside the source element, where no
// timeout reaches.
OwnedText regularFileUri(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return nullptr;
    GError *error = nullptr;
    OwnedText uri(gst_filename_to_uri(QFile::encodeName(path).constData(), &error));
    OwnedError owned(error);
    if (owned)
        qCDebug(lcMediaFramework) << "no URI for" << path << owned->message;
    return uri;
}

std::optional<double> positiveRatio(guint numerator, guint denominator)
{
    // 30000/1001 gives about 29.97; 0/1, as streams without a fixed rate report it, gives nothing
    // rather than 0.
    if (numerator == 0 || denominator == 0)
        return std::nullopt;
    return double(numerator) / double(denominator);
}

MediaAssetInfo::Track trackFor(GstDiscovererStreamInfo *stream)
{
    MediaAssetInfo::Track track;
    if (GST_IS_DISCOVERER_AUDIO_INFO(stream)) {
        track.type = MediaAssetInfo::TrackType::audio;
    } else if (GST_IS_DISCOVERER_VIDEO_INFO(stream)) {
        auto *video = GST_DISCOVERER_VIDEO_INFO(stream);
        // A single still picture (cover art, a bare image file) is no picture track: a file
        // holding nothing else must not pass for a video.
        if (gst_discoverer_video_info_is_image(video))
            return track;
        track.type = MediaAssetInfo::TrackType::video;
        if (const guint width = gst_discoverer_video_info_get_width(video))
            track.width = width;
        if (const guint height = gst_discoverer_video_info_get_height(video))
            track.height = height;
        track.frameRate = positiveRatio(gst_discoverer_video_info_get_framerate_num(video),
                                        gst_discoverer_video_info_get_framerate_denom(video));
    }
    return track;
}

// Walks the topology rather than the flat stream list, which also holds the wrappers a
// stream passes through (an ID3 tag around MP3 audio) as if they were streams.
void appendTracks(GstDiscovererStreamInfo *stream, QList<MediaAssetInfo::Track> &tracks)
{
    // A container adds no track of its own, only those of its children, which may be containers
    // again.
    if (GST_IS_DISCOVERER_CONTAINER_INFO(stream)) {
        GList *children =
            gst_discoverer_container_info_get_streams(GST_DISCOVERER_CONTAINER_INFO(stream));
        for (GList *child = children; child; child = child->next)
            appendTracks(GST_DISCOVERER_STREAM_INFO(child->data), tracks);
        gst_discoverer_stream_info_list_free(children);
        return;
    }
    // Only the end of a chain becomes a track; each stage before it is skipped.
    const Owned<GstDiscovererStreamInfo, g_object_unref> next(
        gst_discoverer_stream_info_get_next(stream));
    if (next)
        appendTracks(next.get(), tracks);
    else
        tracks.append(trackFor(stream));
}

// Waits in short steps, so that a stop ends the wait soon.
bool awaitPreroll(GstBus *bus, const ReadBudget &budget)
{
    OwnedMessage message;
    while (!message && !budget.isSpent()) {
        const GstClockTime step = std::min<GstClockTime>(
            remainingTime(budget), GstClockTime(std::chrono::nanoseconds(stopCheck).count()));
        message.reset(gst_bus_timed_pop_filtered(
            bus, step, GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR)));
    }
    if (!message) {
        qCDebug(lcMediaFramework) << "no frame within the budget";
        return false;
    }
    if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
        GError *error = nullptr;
        gst_message_parse_error(message.get(), &error, nullptr);
        const OwnedError owned(error);
        qCDebug(lcMediaFramework) << "decoding failed:" << owned->message;
        return false;
    }
    return true;
}

std::optional<Picture> pictureFrom(GstSample *sample, QSize maxSize)
{
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
        return std::nullopt;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ))
        return std::nullopt;
    Picture view(QSize(GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame)));
    const auto *rows = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    for (int y = 0; y < view.height(); ++y) {
        const uchar *rgbx = rows + qsizetype(y) * stride;
        for (int x = 0; x < view.width(); ++x, rgbx += 4)
            view.setPixel(x, y, 0xff000000 | quint32(rgbx[0]) << 16 | rgbx[1] << 8 | rgbx[2]);
    }
    gst_video_frame_unmap(&frame);
    if (view.isNull())
        return std::nullopt;
    const bool fits = view.width() <= maxSize.width() && view.height() <= maxSize.height();
    if (fits)
        return view;
    return view.scaledDown(view.size().scaled(maxSize, Qt::KeepAspectRatio).expandedTo({1, 1}));
}

// Without this an audio-only file would sit in PAUSED until the deadline, its audio pads
// left unlinked and nothing ever reaching the sink.
void failWithoutVideo(GstElement *source, gpointer convert)
{
    const Owned<GstPad, gst_object_unref> input(
        gst_element_get_static_pad(static_cast<GstElement *>(convert), "sink"));
    // uridecodebin has announced its last pad: if none is linked to the converter by now, none
    // will be. The error posted below ends the wait in awaitPreroll.
    if (gst_pad_is_linked(input.get()))
        return;
    const OwnedError error(
        g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE, "no video stream"));
    gst_element_post_message(source,
                             gst_message_new_error(GST_OBJECT(source), error.get(), nullptr));
}

// Refuses a decoded frame too large to be worth converting, before anything is allocated
// for it downstream.
GstPadProbeReturn refuseHugeFrames(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps *caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure *structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    gint width = 0;
    gint height = 0;
    if (structure && gst_structure_get_int(structure, "width", &width) &&
        gst_structure_get_int(structure, "height", &height) &&
        gint64(width) * gint64(height) > largestFramePixels) {
        qCDebug(lcMediaFramework) << "refused a frame of" << width << "x" << height;
        return GST_PAD_PROBE_DROP;
    }
    return GST_PAD_PROBE_OK;
}

// Keeps the pipeline's streaming threads from outliving the call, whichever way it ends.
struct PipelineStopper {
    void operator()(GstElement *pipeline) const
    {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
};

} // namespace

MediaAssetInfo GStreamerMediaFramework::probe(const QString &path, const ReadBudget &budget) const
{
    initialiseOnce();
    MediaAssetInfo result;
    const OwnedText uri = regularFileUri(path);
    if (!uri || budget.isSpent())
        return result;

    // The discoverer runs on a context of this call's own, turned in short steps, so that a
    // stop or the budget's end ends it soon; its own time-out (a second at least) is what
    // is left of the budget.
    const Owned<GMainContext, g_main_context_unref> context(g_main_context_new());
    g_main_context_push_thread_default(context.get());
    const auto popContext =
        qScopeGuard([&context] { g_main_context_pop_thread_default(context.get()); });
    GError *error = nullptr;
    const Owned<GstDiscoverer, g_object_unref> discoverer(gst_discoverer_new(
        std::clamp<GstClockTime>(remainingTime(budget), GST_SECOND, 3600 * GST_SECOND), &error));
    OwnedError discovererError(error);
    if (!discoverer) {
        qCWarning(lcMediaFramework) << "no discoverer:" << discovererError->message;
        return result;
    }
    struct Discovery {
        Owned<GstDiscovererInfo, g_object_unref> info;
        OwnedError error;
        bool finished = false;
    } discovery;
    g_signal_connect(
        discoverer.get(), "discovered",
        G_CALLBACK(+[](GstDiscoverer *, GstDiscovererInfo *info, GError *failure, gpointer data) {
            auto *found = static_cast<Discovery *>(data);
            found->info.reset(GST_DISCOVERER_INFO(g_object_ref(info)));
            if (failure)
                found->error.reset(g_error_copy(failure));
        }),
        &discovery);
    g_signal_connect(discoverer.get(), "finished", G_CALLBACK(+[](GstDiscoverer *, gpointer data) {
                         static_cast<Discovery *>(data)->finished = true;
                     }),
                     &discovery);
    gst_discoverer_start(discoverer.get());
    if (gst_discoverer_discover_uri_async(discoverer.get(), uri.get())) {
        while (!discovery.finished && !budget.isSpent()) {
            const Owned<GSource, g_source_unref> tick(
                g_timeout_source_new(static_cast<guint>(stopCheck.count())));
            g_source_set_callback(
                tick.get(), +[](gpointer) { return gboolean(G_SOURCE_REMOVE); }, nullptr, nullptr);
            g_source_attach(tick.get(), context.get());
            g_main_context_iteration(context.get(), TRUE);
            g_source_destroy(tick.get());
        }
    }
    gst_discoverer_stop(discoverer.get());
    const Owned<GstDiscovererInfo, g_object_unref> info = std::move(discovery.info);
    const OwnedError discoveryError = std::move(discovery.error);
    if (!info)
        return result;

    const GstClockTime duration = gst_discoverer_info_get_duration(info.get());
    if (GST_CLOCK_TIME_IS_VALID(duration) && duration > 0)
        result.duration = double(duration) / double(GST_SECOND);

    if (gst_discoverer_info_get_result(info.get()) != GST_DISCOVERER_OK) {
        qCDebug(lcMediaFramework) << "discovery failed for" << path
                                  << (discoveryError ? discoveryError->message : "");
        return result;
    }
    result.tracksLoaded = true;
    const Owned<GstDiscovererStreamInfo, g_object_unref> topology(
        gst_discoverer_info_get_stream_info(info.get()));
    if (topology)
        appendTracks(topology.get(), result.tracks);
    return result;
}

std::optional<Picture> GStreamerMediaFramework::frameAt(const QString &path, double seconds,
                                                        QSize maxSize,
                                                        const ReadBudget &budget) const
{
    if (!std::isfinite(seconds) || maxSize.isEmpty())
        return std::nullopt;
    initialiseOnce();
    const OwnedText uri = regularFileUri(path);
    if (!uri)
        return std::nullopt;

    // The decoded frame is scaled first, to square pixels inside a square as large as the
    // box's longer side (the orientation may still turn it), so that nothing converts or
    // turns a full frame; videoflip then applies the stream's orientation tag.
    const int side = std::max(maxSize.width(), maxSize.height());
    GError *error = nullptr;
    const std::unique_ptr<GstElement, PipelineStopper> pipeline(gst_parse_launch(
        QStringLiteral("uridecodebin name=source ! videoscale name=convert"
                       " ! video/x-raw,width=[1,%1],height=[1,%1],pixel-aspect-ratio=1/1"
                       " ! videoconvert ! videoflip video-direction=auto ! videoconvert"
                       " ! appsink name=sink caps=video/x-raw,format=RGBx,pixel-aspect-ratio=1/1")
            .arg(side)
            .toLatin1()
            .constData(),
        &error));
    const OwnedError parseError(error);
    if (!pipeline || parseError) {
        qCWarning(lcMediaFramework)
            << "no frame pipeline:" << (parseError ? parseError->message : "");
        return std::nullopt;
    }
    const OwnedElement source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "source"));
    const OwnedElement sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    const OwnedElement convert(gst_bin_get_by_name(GST_BIN(pipeline.get()), "convert"));
    g_object_set(source.get(), "uri", uri.get(), nullptr);
    g_signal_connect(source.get(), "no-more-pads", G_CALLBACK(failWithoutVideo), convert.get());
    const Owned<GstPad, gst_object_unref> scalerInput(
        gst_element_get_static_pad(convert.get(), "sink"));
    gst_pad_add_probe(scalerInput.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, refuseHugeFrames,
                      nullptr, nullptr);
    const OwnedBus bus(gst_element_get_bus(pipeline.get()));

    if (gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return std::nullopt;
    if (!awaitPreroll(bus.get(), budget))
        return std::nullopt;
    if (seconds > 0) {
        // Past the largest representable position there is certainly no frame.
        if (seconds >= double(G_MAXINT64) / double(GST_SECOND))
            return std::nullopt;
        const auto position = gint64(seconds * double(GST_SECOND));
        if (!gst_element_seek_simple(pipeline.get(), GST_FORMAT_TIME,
                                     GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                     position) ||
            !awaitPreroll(bus.get(), budget))
            return std::nullopt;
    }
    // After an end of stream the sink holds no sample and this returns at once.
    const OwnedSample sample(
        gst_app_sink_try_pull_preroll(GST_APP_SINK(sink.get()), remainingTime(budget)));
    if (!sample)
        return std::nullopt;
    return pictureFrom(sample.get(), maxSize);
}

} // namespace pelko
