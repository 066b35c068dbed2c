#include "ConversionSettings.h"
#include "VideoStreams.h"

#include <algorithm>
#include <cmath>

namespace pelko {

namespace {

struct VideoTierValues {
    const char *hardwareQuality;
    const char *x264Crf;
    const char *x265Crf;
    const char *vp9Crf;
    const char *av1Crf;
    const char *aacBitrate;
};

constexpr std::array<VideoTierValues, caseCount<VideoQualityTier>()> tierTable = {{
    {"78", "17", "19", "22", "24", "256k"},
    {"68", "20", "23", "28", "29", "192k"},
    {"58", "23", "26", "33", "34", "192k"},
    {"46", "28", "31", "39", "40", "128k"},
}};

// The GPU encoders' quantiser per tier, VA-API -qp and NVENC -cq alike: the software
// CRF less 3. A fixed quantiser has none of x264's and x265's adaptive quantisation and
// psycho-visual tuning, and FFmpeg's own VA-API defaults (QP 20 for H.264, 25 for HEVC)
// sit that far below the software encoders' (CRF 23, 28). The NVENC preset follows the
// software one by FFmpeg's own names: p4 is "medium", p3 "fast".
struct GpuTierValues {
    const char *h264Quantiser;
    const char *hevcQuantiser;
    const char *nvencPreset;
};

constexpr std::array<GpuTierValues, caseCount<VideoQualityTier>()> gpuTierTable = {{
    {"14", "16", "p4"},
    {"17", "20", "p4"},
    {"20", "23", "p4"},
    {"25", "28", "p3"},
}};

// 0: no bound.
constexpr std::array<int, caseCount<VideoResolution>()> shorterSideBound = {0, 2160, 1080, 720,
                                                                            480};
constexpr std::array<int, caseCount<VideoResolution>()> gifWidthBound = {640, 2160, 1080, 720, 480};
// 0: the source's rate.
constexpr std::array<int, caseCount<VideoFrameRate>()> frameRates = {0, 60, 30, 24, 15};
constexpr std::array<const char *, caseCount<ProResProfile>()> proresProfileNames = {
    "proxy", "lt", "standard", "hq"};

const QString evenSizeScale = QStringLiteral("scale=trunc(iw/2)*2:trunc(ih/2)*2");

bool isMpeg4InAvi(const std::optional<MediaMetadata> &metadata)
{
    return lowerCased(metadata, &MediaMetadata::videoCodec) == QStringLiteral("mpeg4") &&
           lowerCased(metadata, &MediaMetadata::containerFormat) == QStringLiteral("avi");
}

// Formats that keep a high dynamic range picture in 10 bits with its colour; the others get
// it tone-mapped to standard range.
bool keepsHighDynamicRange(VideoFormat format)
{
    return format == VideoFormat::mp4HEVC || format == VideoFormat::mkvHEVC ||
           format == VideoFormat::mp4AV1 || format == VideoFormat::webmVP9 ||
           format == VideoFormat::movProRes;
}

// The source's colour by names FFmpeg's filters and encoders take; what the file leaves out
// or names otherwise is taken for BT.2020, as high dynamic range video is.
struct SourceColour {
    QString primaries;
    QString transfer;
    QString matrix;
    QString range;
};

SourceColour sourceColour(const MediaMetadata &metadata)
{
    const auto known = [](const std::optional<QString> &name, const QStringList &names) {
        return name && names.contains(*name) ? *name : names.first();
    };
    return {known(metadata.colorPrimaries, {QStringLiteral("bt2020"), QStringLiteral("smpte432"),
                                            QStringLiteral("smpte431"), QStringLiteral("bt709")}),
            *metadata.colorTransfer,
            known(metadata.colorSpace,
                  {QStringLiteral("bt2020nc"), QStringLiteral("bt2020c"), QStringLiteral("bt709")}),
            known(metadata.colorRange, {QStringLiteral("tv"), QStringLiteral("pc")})};
}

QStringList colourTags(const QString &primaries, const QString &transfer, const QString &matrix)
{
    return {QStringLiteral("-color_primaries"), primaries, QStringLiteral("-color_trc"), transfer,
            QStringLiteral("-colorspace"),      matrix};
}

const QStringList standardRangeTags =
    colourTags(QStringLiteral("bt709"), QStringLiteral("bt709"), QStringLiteral("bt709"));

// From the source's transfer to linear light, its gamut to BT.709, highlights rolled off
// (mobius keeps what standard range can show as it is), then BT.709's own transfer. The
// frames are told the source's colour first: zscale finds no way from colour left unknown.
QStringList toneMapFilters(const MediaMetadata &metadata)
{
    const SourceColour colour = sourceColour(metadata);
    return {QStringLiteral("setparams=color_primaries=%1:color_trc=%2:colorspace=%3:range=%4")
                .arg(colour.primaries, colour.transfer, colour.matrix, colour.range),
            QStringLiteral("zscale=t=linear:npl=100"),
            QStringLiteral("format=gbrpf32le"),
            QStringLiteral("zscale=p=bt709"),
            QStringLiteral("tonemap=tonemap=mobius:desat=0"),
            QStringLiteral("zscale=t=bt709:m=bt709:r=tv")};
}

QStringList hardwareEncoder(const char *encoder, VideoQualityTier tier)
{
    return {
        QStringLiteral("-c:v"),      QLatin1StringView(encoder),
        QStringLiteral("-q:v"),      QLatin1StringView(caseEntry(tierTable, tier).hardwareQuality),
        QStringLiteral("-pix_fmt"),  QStringLiteral("yuv420p"),
        QStringLiteral("-allow_sw"), QStringLiteral("1")};
}

QStringList softwareEncoder(const char *encoder, const char *crf, const char *preset,
                            const char *pixelFormat = "yuv420p")
{
    return {QStringLiteral("-c:v"),     QLatin1StringView(encoder),    QStringLiteral("-crf"),
            QLatin1StringView(crf),     QStringLiteral("-preset"),     QLatin1StringView(preset),
            QStringLiteral("-pix_fmt"), QLatin1StringView(pixelFormat)};
}

// Frames are scaled and converted in software, then handed to the encoder: VA-API
// takes them as surfaces uploaded to its device, NVENC reads them from memory.
QStringList gpuPixelFormatFilters(GpuApi api)
{
    if (api == GpuApi::vaapi)
        return {QStringLiteral("format=nv12"), QStringLiteral("hwupload")};
    return {QStringLiteral("format=yuv420p")};
}

QStringList h264Encoder(VideoQualityTier tier, const char *preset, bool hardware)
{
    if (hardware)
        return hardwareEncoder("h264_videotoolbox", tier);
    return softwareEncoder("libx264", caseEntry(tierTable, tier).x264Crf, preset);
}

// Only integer bounds follow, so clamping before rounding equals rounding before
// clamping, and the rounded value always fits an int.
int gifFrameRate(VideoFrameRate choice, const std::optional<MediaMetadata> &metadata)
{
    if (choice != VideoFrameRate::keepOriginal)
        return caseEntry(frameRates, choice);
    const std::optional<double> source = metadata ? metadata->frameRate : std::nullopt;
    // A rate that is not a finite number says as little as an absent one.
    if (!source || !std::isfinite(*source) || *source > 20.0)
        return 15;
    return static_cast<int>(std::lround(std::clamp(*source, 8.0, 20.0)));
}

} // namespace

std::optional<GpuCodec> gpuCodec(VideoFormat format)
{
    switch (format) {
    case VideoFormat::mp4H264:
    case VideoFormat::mkvH264:
        return GpuCodec::h264;
    case VideoFormat::mp4HEVC:
    case VideoFormat::mkvHEVC:
        return GpuCodec::hevc;
    case VideoFormat::movProRes:
    case VideoFormat::webmVP9:
    case VideoFormat::mp4AV1:
    case VideoFormat::gif:
    case VideoFormat::remuxMP4:
        break;
    }
    return std::nullopt;
}

QStringList gpuEncoderArguments(const GpuEncoder &encoder, VideoQualityTier tier)
{
    const GpuTierValues &values = caseEntry(gpuTierTable, tier);
    const char *quantiser =
        encoder.codec == GpuCodec::h264 ? values.h264Quantiser : values.hevcQuantiser;
    if (encoder.api == GpuApi::vaapi)
        return {QStringLiteral("-c:v"), encoder.name(),        QStringLiteral("-rc_mode"),
                QStringLiteral("CQP"),  QStringLiteral("-qp"), QLatin1StringView(quantiser)};
    // Without "-b:v 0" the target quality would be capped at NVENC's default bitrate.
    return {QStringLiteral("-c:v"),     encoder.name(),
            QStringLiteral("-preset"),  QLatin1StringView(values.nvencPreset),
            QStringLiteral("-rc"),      QStringLiteral("vbr"),
            QStringLiteral("-cq"),      QLatin1StringView(quantiser),
            QStringLiteral("-b:v"),     QStringLiteral("0"),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
}

QStringList gpuTrialArguments(const GpuEncoder &encoder)
{
    QStringList args = {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                        QStringLiteral("-v"), QStringLiteral("error")};
    if (encoder.api == GpuApi::vaapi)
        args += {QStringLiteral("-vaapi_device"), encoder.device};
    args += {QStringLiteral("-f"),        QStringLiteral("lavfi"),
             QStringLiteral("-i"),        QStringLiteral("testsrc2=size=320x240:rate=25"),
             QStringLiteral("-frames:v"), QStringLiteral("5"),
             QStringLiteral("-vf"),       gpuPixelFormatFilters(encoder.api).join(u',')};
    args << gpuEncoderArguments(encoder, VideoQualityTier::high);
    args += {QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
    return args;
}

std::optional<GpuEncoder>
ConversionSettings::chosenGpuEncoder(const EncoderCapabilities &capabilities,
                                     const std::optional<MediaMetadata> &metadata) const
{
    const std::optional<GpuCodec> codec = gpuCodec(videoFormat);
    if (mode != ConversionMode::videoToVideo || !useHardwareAcceleration || !codec)
        return std::nullopt;
    // High dynamic range is kept in 10 bits or tone-mapped, both in software.
    if (metadata && metadata->isHighDynamicRange())
        return std::nullopt;
    // Where the platform's own encoder is there, its rules apply unchanged.
    const bool platformEncoder = *codec == GpuCodec::h264 ? capabilities.hasH264VideoToolbox
                                                          : capabilities.hasHEVCVideoToolbox;
    if (platformEncoder)
        return std::nullopt;
    return capabilities.gpuEncoder(*codec);
}

QStringList ConversionSettings::metadataMappingArguments() const
{
    return {QStringLiteral("-map_metadata"),
            keepMetadata ? QStringLiteral("0") : QStringLiteral("-1")};
}

QStringList ConversionSettings::inputFFmpegArguments(const std::optional<MediaMetadata> &metadata,
                                                     const EncoderCapabilities &capabilities) const
{
    if (const std::optional<GpuEncoder> gpu = chosenGpuEncoder(capabilities, metadata);
        gpu && gpu->api == GpuApi::vaapi)
        return {QStringLiteral("-vaapi_device"), gpu->device};
    // MPEG-4 Part 2 in AVI often has packed B-frames without timestamps; copied as they
    // are, the MP4 does not decode cleanly.
    if (mode == ConversionMode::videoToVideo && videoFormat == VideoFormat::remuxMP4 &&
        isMpeg4InAvi(metadata))
        return {QStringLiteral("-fflags"), QStringLiteral("+genpts")};
    return {};
}

QStringList
ConversionSettings::videoFFmpegArguments(const std::optional<MediaMetadata> &metadata,
                                         const EncoderCapabilities &capabilities,
                                         const LoudnessMeasurements &loudnessFigures) const
{
    QStringList args = metadataMappingArguments();
    if (videoFormat == VideoFormat::gif)
        return args + gifFFmpegArguments(metadata);
    if (videoFormat == VideoFormat::remuxMP4)
        return args + remuxFFmpegArguments(metadata, capabilities, loudnessFigures);

    const VideoTierValues &tier = caseEntry(tierTable, videoQuality);
    const std::optional<GpuEncoder> gpu = chosenGpuEncoder(capabilities, metadata);
    const bool highDynamicRange = metadata && metadata->isHighDynamicRange();
    const bool keepsRange = highDynamicRange && keepsHighDynamicRange(videoFormat);
    const bool toneMapped = highDynamicRange && !keepsRange;
    // The platform's encoders are given 8-bit frames here: such a source is encoded in
    // software.
    const bool hardware = useHardwareAcceleration && !highDynamicRange;
    const char *pixelFormat = keepsRange ? "yuv420p10le" : "yuv420p";
    const VideoStreamPlan plan = videoStreamPlan(metadata);

    args += {QStringLiteral("-map"), QStringLiteral("0:v:0")};
    args << plan.mappingArguments();

    QStringList filters;
    // The bounded side is made even first, so that the other side is derived from the
    // size it ends up with and the shape is kept as closely as even sides allow.
    if (const int bound = caseEntry(shorterSideBound, videoResolution); bound > 0) {
        filters << QStringLiteral("scale='if(gte(iw,ih),-2,trunc(min(iw,%1)/2)*2)':"
                                  "'if(gte(iw,ih),trunc(min(ih,%1)/2)*2,-2)'")
                       .arg(bound);
    }
    filters << evenSizeScale;
    if (gpu)
        filters << gpuPixelFormatFilters(gpu->api);
    else if (toneMapped)
        filters << toneMapFilters(*metadata) << QStringLiteral("format=yuv420p");
    else if (videoFormat != VideoFormat::movProRes)
        filters << QStringLiteral("format=") + QLatin1String(pixelFormat);
    args += {QStringLiteral("-vf"), filters.join(u',')};

    if (const int rate = caseEntry(frameRates, videoFrameRate); rate > 0)
        args += {QStringLiteral("-r"), QString::number(rate)};

    const char *preset = videoQuality == VideoQualityTier::compact ? "fast" : "medium";
    switch (videoFormat) {
    case VideoFormat::mp4H264:
    case VideoFormat::mkvH264:
        if (gpu)
            args << gpuEncoderArguments(*gpu, videoQuality);
        else
            args << h264Encoder(videoQuality, preset, hardware && capabilities.hasH264VideoToolbox);
        break;
    case VideoFormat::mp4HEVC:
    case VideoFormat::mkvHEVC:
        if (gpu)
            args << gpuEncoderArguments(*gpu, videoQuality);
        else if (hardware && capabilities.hasHEVCVideoToolbox)
            args << hardwareEncoder("hevc_videotoolbox", videoQuality);
        else
            args << softwareEncoder("libx265", tier.x265Crf, preset, pixelFormat);
        break;
    case VideoFormat::movProRes:
        if (hardware && capabilities.hasProResVideoToolbox) {
            args += {QStringLiteral("-c:v"),
                     QStringLiteral("prores_videotoolbox"),
                     QStringLiteral("-profile:v"),
                     QLatin1StringView(caseEntry(proresProfileNames, proresProfile)),
                     QStringLiteral("-allow_sw"),
                     QStringLiteral("1")};
        } else {
            args += {QStringLiteral("-c:v"),       QStringLiteral("prores_ks"),
                     QStringLiteral("-profile:v"), QString::number(rawValue(proresProfile)),
                     QStringLiteral("-pix_fmt"),   QStringLiteral("yuv422p10le")};
        }
        break;
    case VideoFormat::webmVP9:
        args += {QStringLiteral("-c:v"),      QStringLiteral("libvpx-vp9"),
                 QStringLiteral("-crf"),      QLatin1StringView(tier.vp9Crf),
                 QStringLiteral("-b:v"),      QStringLiteral("0"),
                 QStringLiteral("-row-mt"),   QStringLiteral("1"),
                 QStringLiteral("-deadline"), QStringLiteral("good"),
                 QStringLiteral("-cpu-used"), QStringLiteral("2"),
                 QStringLiteral("-pix_fmt"),  QLatin1StringView(pixelFormat)};
        break;
    case VideoFormat::mp4AV1:
        args << softwareEncoder("libsvtav1", tier.av1Crf,
                                videoQuality == VideoQualityTier::best ? "5" : "6", pixelFormat);
        break;
    case VideoFormat::gif:
    case VideoFormat::remuxMP4:
        break;
    }
    if (keepsRange) {
        const SourceColour colour = sourceColour(*metadata);
        args << colourTags(colour.primaries, colour.transfer, colour.matrix);
    } else if (toneMapped) {
        args << standardRangeTags;
    }
    // Apple players only accept HEVC in an MP4 under this tag.
    if (videoFormat == VideoFormat::mp4HEVC)
        args += {QStringLiteral("-tag:v"), QStringLiteral("hvc1")};

    args << videoStreamArguments(plan, capabilities, loudnessFigures, tier.aacBitrate);

    if (plan.container == QStringLiteral("mp4") || plan.container == QStringLiteral("mov"))
        args += {QStringLiteral("-movflags"), QStringLiteral("+faststart")};
    return args;
}

QStringList
ConversionSettings::gifFFmpegArguments(const std::optional<MediaMetadata> &metadata) const
{
    // GIF has square pixels only: the width is the displayed one, the height follows the
    // displayed shape (rounded to even, as -2 would).
    QString filter =
        QStringLiteral("fps=%1,scale='min(iw*sar,%2)':'round(ow*ih/(iw*sar)/2)*2':flags=lanczos,"
                       "setsar=1,")
            .arg(gifFrameRate(videoFrameRate, metadata))
            .arg(caseEntry(gifWidthBound, videoResolution));
    // Its palette holds standard range colours.
    if (metadata && metadata->isHighDynamicRange())
        filter += toneMapFilters(*metadata).join(u',') + u',';
    filter += QStringLiteral("split[s0][s1];[s0]palettegen=stats_mode=diff[p];"
                             "[s1][p]paletteuse=dither=bayer:bayer_scale=5");
    return {QStringLiteral("-map"),
            QStringLiteral("0:v:0"),
            QStringLiteral("-an"),
            QStringLiteral("-sn"),
            QStringLiteral("-dn"),
            QStringLiteral("-vf"),
            filter,
            QStringLiteral("-loop"),
            QStringLiteral("0")};
}

QStringList
ConversionSettings::remuxFFmpegArguments(const std::optional<MediaMetadata> &metadata,
                                         const EncoderCapabilities &capabilities,
                                         const LoudnessMeasurements &loudnessFigures) const
{
    const VideoStreamPlan plan = videoStreamPlan(metadata);
    QStringList args = {QStringLiteral("-map"), QStringLiteral("0:v:0")};
    args << plan.mappingArguments();

    static const QStringList copyableVideo = {QStringLiteral(""),      QStringLiteral("h264"),
                                              QStringLiteral("hevc"),  QStringLiteral("h265"),
                                              QStringLiteral("mpeg4"), QStringLiteral("av1")};
    const QString video = lowerCased(metadata, &MediaMetadata::videoCodec);
    if (copyableVideo.contains(video)) {
        args += {QStringLiteral("-c:v"), QStringLiteral("copy")};
        if (video == QStringLiteral("hevc") || video == QStringLiteral("h265"))
            args += {QStringLiteral("-tag:v"), QStringLiteral("hvc1")};
        // Packed B-frames (DivX, Xvid) share a packet with the frame before them; copied
        // so, their timestamps run backwards in the MP4.
        if (isMpeg4InAvi(metadata))
            args += {QStringLiteral("-bsf:v"), QStringLiteral("mpeg4_unpack_bframes")};
    } else if (metadata && metadata->isHighDynamicRange()) {
        const QStringList filters = QStringList{evenSizeScale} + toneMapFilters(*metadata) +
                                    QStringList{QStringLiteral("format=yuv420p")};
        args += {QStringLiteral("-vf"), filters.join(u',')};
        args << h264Encoder(videoQuality, "medium", false) << standardRangeTags;
    } else {
        args += {QStringLiteral("-vf"), evenSizeScale + QStringLiteral(",format=yuv420p")};
        args << h264Encoder(videoQuality, "medium",
                            useHardwareAcceleration && capabilities.hasH264VideoToolbox);
    }

    args << videoStreamArguments(plan, capabilities, loudnessFigures, "192k");
    args += {QStringLiteral("-movflags"), QStringLiteral("+faststart")};
    return args;
}

} // namespace pelko
