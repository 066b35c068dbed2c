/*
 * Turns ffmpeg's encoder listing into capability flags and a list of GPU encoders worth trying,
 * and picks a GPU encoder for a codec. Both readers of the listing share forEachEncoderName, which
 * filters the lines and passes on bare names to be matched against the constant tables. The order
 * of gpuKinds decides the preference in the results.
 */
#include "EncoderCapabilities.h"

#include <QList>
#include <QStringView>

namespace pelko {

using Caps = EncoderCapabilities;

const std::array<Caps::Field, 16> Caps::fields = {{
    {"hasH264VideoToolbox", "h264_videotoolbox", &Caps::hasH264VideoToolbox},
    {"hasHEVCVideoToolbox", "hevc_videotoolbox", &Caps::hasHEVCVideoToolbox},
    {"hasProResVideoToolbox", "prores_videotoolbox", &Caps::hasProResVideoToolbox},
    {"hasLibx264", "libx264", &Caps::hasLibx264},
    {"hasLibx265", "libx265", &Caps::hasLibx265},
    {"hasLibvpxVP9", "libvpx-vp9", &Caps::hasLibvpxVP9},
    {"hasLibSvtAv1", "libsvtav1", &Caps::hasLibSvtAv1},
    {"hasProResKS", "prores_ks", &Caps::hasProResKS},
    {"hasAudioToolboxAAC", "aac_at", &Caps::hasAudioToolboxAAC},
    {"hasAudioToolboxALAC", "alac_at", &Caps::hasAudioToolboxALAC},
    {"hasLibMp3Lame", "libmp3lame", &Caps::hasLibMp3Lame},
    {"hasLibOpus", "libopus", &Caps::hasLibOpus},
    {"hasLibVorbis", "libvorbis", &Caps::hasLibVorbis},
    {"hasFlac", "flac", &Caps::hasFlac},
    {"hasWavPack", "wavpack", &Caps::hasWavPack},
    {"hasWMAv2", "wmav2", &Caps::hasWMAv2},
}};

const std::array<Caps::GpuKind, 4> Caps::gpuKinds = {{
    {"h264_nvenc", GpuCodec::h264, GpuApi::nvenc},
    {"hevc_nvenc", GpuCodec::hevc, GpuApi::nvenc},
    {"h264_vaapi", GpuCodec::h264, GpuApi::vaapi},
    {"hevc_vaapi", GpuCodec::hevc, GpuApi::vaapi},
}};

QString GpuEncoder::name() const
{
    for (const Caps::GpuKind &kind : Caps::gpuKinds) {
        if (kind.codec == codec && kind.api == api)
            return QLatin1String(kind.encoderName);
    }
    // Reached only for a codec and API pair without a row in gpuKinds.
    return {};
}

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimmedHorizontal(QStringView line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isHorizontalSpace(line[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(line[end - 1]))
        --end;
    return line.sliced(begin, end - begin);
}

// The next space-separated piece starting at `pos`, skipping a run of spaces first.
QStringView nextPiece(QStringView line, qsizetype &pos)
{
    // `pos` is left just past the returned piece, so a second call continues from there; at the
    // end of the line the piece is empty.
    while (pos < line.size() && line[pos] == u' ')
        ++pos;
    const qsizetype start = pos;
    while (pos < line.size() && line[pos] != u' ')
        ++pos;
    return line.sliced(start, pos - start);
}

// Calls `found` with the name of every video or audio encoder line.
void forEachEncoderName(const QString &encodersOutput, const auto &found)
{
    const auto lines = QStringView(encodersOutput).split(u'\n', Qt::SkipEmptyParts);
    for (QStringView rawLine : lines) {
        const QStringView line = trimmedHorizontal(rawLine);
        qsizetype pos = 0;
        // Only the first two pieces matter; the description is never split or read.
        const QStringView flags = nextPiece(line, pos);
        const QStringView name = nextPiece(line, pos);
        // An encoder line reads like "V....D libx264 ...", six flag characters and then the name.
        // Headings and the dashed separator drop out here; a legend line such as "V..... = Video"
        // gets through with the name "=", which matches no table entry.
        if (name.isEmpty() || flags.size() != 6)
            continue;
        if (flags.front() != u'V' && flags.front() != u'A')
            continue;
        // The view points into `encodersOutput`, so a callback that keeps the name has to copy it.
        found(name);
    }
}

} // namespace

EncoderCapabilities EncoderCapabilities::parse(const QString &fromEncodersOutput)
{
    EncoderCapabilities capabilities;
    forEachEncoderName(fromEncodersOutput, [&capabilities](QStringView name) {
        for (const Field &field : fields) {
            // The whole name has to match, so "libx264rgb" does not set the flag of "libx264".
            if (name == QLatin1String(field.encoderName)) {
                capabilities.*(field.flag) = true;
                break;
            }
        }
    });
    return capabilities;
}

QList<Caps::GpuKind> EncoderCapabilities::listedGpuEncoders(const QString &encodersOutput)
{
    // Marking first and collecting afterwards gives table order whatever the order of the listing,
    // and a name listed twice yields one kind.
    std::array<bool, gpuKinds.size()> listed{};
    forEachEncoderName(encodersOutput, [&listed](QStringView name) {
        for (std::size_t i = 0; i < gpuKinds.size(); ++i)
            listed[i] = listed[i] || name == QLatin1String(gpuKinds[i].encoderName);
    });
    QList<GpuKind> kinds;
    for (std::size_t i = 0; i < gpuKinds.size(); ++i) {
        if (listed[i])
            kinds.append(gpuKinds[i]);
    }
    return kinds;
}

std::optional<GpuEncoder> EncoderCapabilities::gpuEncoder(GpuCodec codec) const
{
    // The outer loop runs over the kinds so that their order decides, not that of gpuEncoders:
    // with H.264 confirmed for VA-API first and NVENC second, NVENC is returned. Between two
    // entries of the same codec and API, the earlier one wins.
    for (const GpuKind &kind : gpuKinds) {
        if (kind.codec != codec)
            continue;
        for (const GpuEncoder &encoder : gpuEncoders) {
            if (encoder.codec == codec && encoder.api == kind.api)
                return encoder;
        }
    }
    return std::nullopt;
}

} // namespace pelko
