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
    while (pos < line.size() && line[pos] == u' ')
        ++pos;
    const qsizetype start = pos;
    while (pos < line.size() && line[pos] != u' ')
        ++pos;
    return line.sliced(start, pos - start);
}

} // namespace

EncoderCapabilities EncoderCapabilities::parse(const QString &fromEncodersOutput)
{
    EncoderCapabilities capabilities;
    const auto lines = QStringView(fromEncodersOutput).split(u'\n', Qt::SkipEmptyParts);
    for (QStringView rawLine : lines) {
        const QStringView line = trimmedHorizontal(rawLine);
        qsizetype pos = 0;
        // Only the first two pieces matter; the description is never split or read.
        const QStringView flags = nextPiece(line, pos);
        const QStringView name = nextPiece(line, pos);
        if (name.isEmpty() || flags.size() != 6)
            continue;
        if (flags.front() != u'V' && flags.front() != u'A')
            continue;
        for (const Field &field : fields) {
            if (name == QLatin1String(field.encoderName)) {
                capabilities.*(field.flag) = true;
                break;
            }
        }
    }
    return capabilities;
}

} // namespace pelko
