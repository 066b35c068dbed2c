/*
 * Pins down the ffmpeg arguments built for PQ and HLG sources, and that standard range sources
 * keep theirs. A clip from hdrClip or probedVideo meets the settings of hardwareAllowed, and the
 * tests compare the whole result or the parts that filterOf and videoEncoding cut out of it. The
 * expected lists are spelled out by helpers that share nothing with the builder, so a changed
 * recipe has to be changed here too. Ten-bit targets keep the source's colour tags, while H.264
 * and GIF get tone-mapped frames.
 */
#include "EncoderFixtures.h"
#include "TestRegistry.h"
#include "TrackFixtures.h"
#include "model/FFmpegCommandLine.h"

#include <QTest>

using namespace pelko;
using namespace pelko::test;

namespace {

// The transfer is what makes the clip PQ or HLG. Passing std::nullopt for the primaries or the
// matrix stands for a probe that reported none.
MediaMetadata hdrClip(const char *transfer, std::optional<QString> primaries = "bt2020",
                      std::optional<QString> matrix = "bt2020nc")
{
    MediaMetadata metadata = probedVideo({});
    metadata.videoCodec = QStringLiteral("HEVC");
    metadata.colorTransfer = QString::fromLatin1(transfer);
    metadata.colorPrimaries = std::move(primaries);
    metadata.colorSpace = std::move(matrix);
    metadata.colorRange = QStringLiteral("tv");
    return metadata;
}

// Rounds each side down to an even number, as 4:2:0 chroma needs: a height of 1081 becomes
// trunc(540.5)*2 = 1080, and 1080 stays.
const QString evenSize = QStringLiteral("scale=trunc(iw/2)*2:trunc(ih/2)*2");

QStringList toneMap(const char *transfer, const char *primaries = "bt2020",
                    const char *matrix = "bt2020nc")
{
    // The order matters: setparams labels the frames first so that zscale knows what it converts
    // from, the tone mapping works on linear light in floating point, and the BT.709 curve goes on
    // last. The arg call fills %1 to %3 as primaries, transfer, matrix, which is not the order of
    // this function's parameters.
    return {QStringLiteral("setparams=color_primaries=%1:color_trc=%2:colorspace=%3:range=tv")
                .arg(primaries, transfer, matrix),
            "zscale=t=linear:npl=100",
            "format=gbrpf32le",
            "zscale=p=bt709",
            "tonemap=tonemap=mobius:desat=0",
            "zscale=t=bt709:m=bt709:r=tv"};
}

// Takes the primaries first and the transfer second, the other way round from toneMap. All three
// are plain strings, so a swap would compile.
QStringList tags(const char *primaries, const char *transfer, const char *matrix)
{
    return {"-color_primaries", primaries, "-color_trc", transfer, "-colorspace", matrix};
}

const QStringList standardRange = tags("bt709", "bt709", "bt709");

// The whole filter chain of a tone-mapped source.
QString toneMapped(const char *transfer)
{
    // The size comes before the tone mapping and the 8-bit pixel format after it, so the
    // floating-point steps work on frames already scaled.
    return (QStringList{evenSize} + toneMap(transfer) + QStringList{"format=yuv420p"}).join(',');
}

// x264 at the compact tier, tagged as standard range.
QStringList standardRangeH264(const char *preset = "fast")
{
    // The preset is a parameter because the remux row expects medium where the H.264 formats
    // expect fast.
    return QStringList{"-c:v", "libx264", "-crf", "28", "-preset", preset, "-pix_fmt", "yuv420p"} +
           standardRange;
}

// x265 at the compact tier in 10 bits.
QStringList tenBitHevc(const QStringList &colour)
{
    return QStringList{"-c:v",    "libx265", "-crf",     "31",
                       "-preset", "fast",    "-pix_fmt", "yuv420p10le"} +
           colour;
}

// From the video encoder up to the audio.
QStringList videoEncoding(const QStringList &args)
{
    // The list must hold -c:v. The cut runs to the first -c:a or -movflags, or to the end of the
    // list, and so takes in the colour tags and a -tag:v that follows them.
    const qsizetype begin = args.indexOf("-c:v");
    qsizetype end = begin;
    while (end < args.size() && args[end] != "-c:a" && args[end] != "-movflags")
        ++end;
    return args.mid(begin, end - begin);
}

QString filterOf(const QStringList &args)
{
    const qsizetype at = args.indexOf("-vf");
    // Without -vf the result is empty, which is what the remux row expects of a stream that is
    // copied.
    return at >= 0 ? args.value(at + 1) : QString();
}

ConversionSettings hardwareAllowed(VideoFormat format)
{
    // The compact tier goes with the CRF figures written into the expected lists, such as 28 for
    // x264 and 31 for x265. Hardware is allowed so that a software encoder in the result comes
    // from the source and not from the settings.
    ConversionSettings settings;
    settings.videoFormat = format;
    settings.videoQuality = VideoQualityTier::compact;
    settings.useHardwareAcceleration = true;
    return settings;
}

} // namespace

class HighDynamicRangeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every platform encoder is offered: a high dynamic range source still goes to the
    // software encoders, which keep 10 bits or get the tone-mapped frames.
    void eachTarget_data()
    {
        QTest::addColumn<VideoFormat>("format");
        QTest::addColumn<MediaMetadata>("source");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("encoding");
        const MediaMetadata pq = hdrClip("smpte2084");
        const MediaMetadata hlg = hdrClip("arib-std-b67");
        // No tone mapping here: the frames are only made even and kept at 10 bits.
        const QString tenBits = evenSize + ",format=yuv420p10le";

        // The hvc1 tag is expected in MP4 only; the Matroska row below has the same encoder
        // options without it.
        QTest::newRow("PQ to mp4 HEVC")
            << VideoFormat::mp4HEVC << pq << tenBits
            << tenBitHevc(tags("bt2020", "smpte2084", "bt2020nc")) + QStringList{"-tag:v", "hvc1"};
        QTest::newRow("HLG to mkv HEVC") << VideoFormat::mkvHEVC << hlg << tenBits
                                         << tenBitHevc(tags("bt2020", "arib-std-b67", "bt2020nc"));
        QTest::newRow("PQ to AV1")
            << VideoFormat::mp4AV1 << pq << tenBits
            << QStringList{"-c:v",    "libsvtav1", "-crf",     "40",
                           "-preset", "6",         "-pix_fmt", "yuv420p10le"} +
                   tags("bt2020", "smpte2084", "bt2020nc");
        QTest::newRow("HLG to VP9")
            << VideoFormat::webmVP9 << hlg << tenBits
            << QStringList{"-c:v",      "libvpx-vp9", "-crf",     "39",         "-b:v",
                           "0",         "-row-mt",    "1",        "-deadline",  "good",
                           "-cpu-used", "2",          "-pix_fmt", "yuv420p10le"} +
                   tags("bt2020", "arib-std-b67", "bt2020nc");
        // The filter holds nothing but the size, and the 10-bit 4:2:2 format is set by -pix_fmt
        // alone.
        QTest::newRow("PQ to ProRes")
            << VideoFormat::movProRes << pq << evenSize
            << QStringList{"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le"} +
                   tags("bt2020", "smpte2084", "bt2020nc");
        // The primaries have to come from the source: a fixed bt2020 would pass the rows above and
        // fail this one.
        QTest::newRow("P3 PQ keeps its primaries")
            << VideoFormat::mkvHEVC << hdrClip("smpte2084", "smpte432", "bt2020nc") << tenBits
            << tenBitHevc(tags("smpte432", "smpte2084", "bt2020nc"));
        QTest::newRow("PQ to mp4 H.264 is tone-mapped")
            << VideoFormat::mp4H264 << pq << toneMapped("smpte2084") << standardRangeH264();
        QTest::newRow("HLG to mkv H.264 is tone-mapped")
            << VideoFormat::mkvH264 << hlg << toneMapped("arib-std-b67") << standardRangeH264();
        // The clip has no primaries and a bt470bg matrix, yet the expected chain opens with bt2020
        // and bt2020nc, the defaults of toneMap.
        QTest::newRow("colour left unknown is taken for BT.2020")
            << VideoFormat::mp4H264 << hdrClip("smpte2084", std::nullopt, "bt470bg")
            << toneMapped("smpte2084") << standardRangeH264();
        QTest::newRow("remux copies the HEVC as it is")
            << VideoFormat::remuxMP4 << pq << QString()
            << QStringList{"-c:v", "copy", "-tag:v", "hvc1"};
        // Remuxing to MP4 copies HEVC but encodes VP9, so this source takes the tone-mapped path
        // although the format is the same as in the row above.
        MediaMetadata vp9 = hdrClip("arib-std-b67");
        vp9.videoCodec = QStringLiteral("VP9");
        QTest::newRow("remux tone-maps what it encodes to H.264")
            << VideoFormat::remuxMP4 << vp9 << toneMapped("arib-std-b67")
            << standardRangeH264("medium");
    }
    void eachTarget()
    {
        QFETCH(VideoFormat, format);
        QFETCH(MediaMetadata, source);
        QFETCH(QString, filter);
        QFETCH(QStringList, encoding);
        const QStringList args =
            hardwareAllowed(format).videoFFmpegArguments(source, everyEncoder());
        QCOMPARE(filterOf(args), filter);
        QCOMPARE(videoEncoding(args), encoding);
    }

    // The tone mapping sits after the scaling and before the split, so the palette is made from
    // the same standard range frames it is later applied to.
    void gifIsToneMapped()
    {
        const QStringList args = hardwareAllowed(VideoFormat::gif)
                                     .videoFFmpegArguments(hdrClip("smpte2084"), everyEncoder());
        QCOMPARE(filterOf(args),
                 "fps=15,scale='min(iw*sar,640)':'round(ow*ih/(iw*sar)/2)*2':flags=lanczos,"
                 "setsar=1," +
                     toneMap("smpte2084").join(',') +
                     ",split[s0][s1];[s0]palettegen=stats_mode=diff[p];[s1][p]"
                     "paletteuse=dither=bayer:bayer_scale=5");
    }

    // Standard range sources keep their recipes, tagged or not.
    void standardRangeUnchanged_data()
    {
        QTest::addColumn<VideoFormat>("format");
        // One row per format, so a format added to the enumeration is covered without a change
        // here.
        for (VideoFormat format : allCases<VideoFormat>())
            QTest::newRow(qPrintable(caseName(format))) << format;
    }
    void standardRangeUnchanged()
    {
        QFETCH(VideoFormat, format);
        MediaMetadata tagged = probedVideo({});
        tagged.colorPrimaries = QStringLiteral("bt709");
        tagged.colorTransfer = QStringLiteral("bt709");
        tagged.colorSpace = QStringLiteral("bt709");
        tagged.colorRange = QStringLiteral("tv");
        const ConversionSettings settings = hardwareAllowed(format);
        // Tagged and untagged sources must give the same list, whatever the recipe is. The check
        // below then rules out that both carry colour tags.
        QCOMPARE(settings.videoFFmpegArguments(tagged, everyEncoder()),
                 settings.videoFFmpegArguments(probedVideo({}), everyEncoder()));
        QVERIFY(!settings.videoFFmpegArguments(tagged, everyEncoder()).contains("-color_trc"));
    }

    // A GPU the trials confirmed is passed over for such a source, its device too.
    void gpuFallsBackToSoftware()
    {
        // Starts from the default capabilities and not from everyEncoder, so the choice lies
        // between libx265 and this one GPU.
        EncoderCapabilities capabilities;
        capabilities.hasLibx265 = true;
        capabilities.gpuEncoders = {{GpuCodec::hevc, GpuApi::vaapi, "/dev/dri/renderD128"}};
        const ConversionSettings settings = hardwareAllowed(VideoFormat::mkvHEVC);
        // The control run: the same settings and encoders do pick the GPU for a standard range
        // clip, without which the missing device in the second run would prove nothing.
        const QStringList sdr =
            ffmpegCommandLine(settings, "/in/a.mkv", probedVideo({}), capabilities, "/out/a.mkv");
        QVERIFY(sdr.contains("-vaapi_device"));
        const QStringList hdr = ffmpegCommandLine(settings, "/in/a.mkv", hdrClip("smpte2084"),
                                                  capabilities, "/out/a.mkv");
        QVERIFY(!hdr.contains("-vaapi_device"));
        QCOMPARE(hdr.value(hdr.indexOf("-c:v") + 1), "libx265");
        QCOMPARE(hdr.value(hdr.indexOf("-pix_fmt") + 1), "yuv420p10le");
    }
};

PELKO_REGISTER_TEST(HighDynamicRangeTest)
#include "tst_highdynamicrange.moc"
