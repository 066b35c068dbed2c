/*
 * Checks the command lines for GPU encoding with VA-API and NVENC, and the cases where software or
 * VideoToolbox is used instead. The helpers fix the clip, the paths and the encoder list, so a row
 * varies only what it is about. Most slots go from video() through commandLine() to a literal list
 * of arguments. The last one checks the separate command that tries out a single encoder.
 */
#include "EncoderFixtures.h"
#include "TestRegistry.h"
#include "model/FFmpegCommandLine.h"

#include <QTest>

using namespace pelko;

namespace {

const QString renderNode = QStringLiteral("/dev/dri/renderD129");
// These constants copy renderNode while they are initialised, which runs from top to bottom in a
// source file, so renderNode has to stay above them.
const GpuEncoder h264Vaapi{GpuCodec::h264, GpuApi::vaapi, renderNode};
const GpuEncoder hevcVaapi{GpuCodec::hevc, GpuApi::vaapi, renderNode};
// NVENC entries carry no device path; their command lines have no device option.
const GpuEncoder h264Nvenc{GpuCodec::h264, GpuApi::nvenc, {}};
const GpuEncoder hevcNvenc{GpuCodec::hevc, GpuApi::nvenc, {}};

// Debian's ffmpeg on a machine where the trials confirmed `gpu`.
EncoderCapabilities linuxWith(QList<GpuEncoder> gpu)
{
    // The text lists the GPU encoders as well, whatever gpu holds. With an empty list this gives a
    // machine where they are listed but not confirmed, which must lead to software encoding.
    EncoderCapabilities capabilities = EncoderCapabilities::parse(
        " V....D libx264 a\n V....D libx265 a\n V....D h264_vaapi a\n V....D hevc_vaapi a\n"
        " V....D h264_nvenc a\n V....D hevc_nvenc a\n V....D libvpx-vp9 a\n"
        " V....D libsvtav1 a\n V....D prores_ks a\n");
    capabilities.gpuEncoders = std::move(gpu);
    return capabilities;
}

MediaMetadata clipWithAac()
{
    MediaMetadata metadata;
    metadata.didProbeStreams = true;
    metadata.duration = 12;
    metadata.hasVideo = true;
    metadata.videoCodec = QStringLiteral("h264");
    metadata.hasAudio = true;
    metadata.audioCodec = QStringLiteral("aac");
    return metadata;
}

// The mode stays at its default, videoToVideo. The quality defaults to high, which is why tests
// that do not name a tier expect -qp 17 and 192k.
ConversionSettings video(VideoFormat format, VideoQualityTier quality = VideoQualityTier::high)
{
    ConversionSettings settings;
    settings.videoFormat = format;
    settings.videoQuality = quality;
    settings.useHardwareAcceleration = true;
    return settings;
}

// The output name ends in .mp4 for Matroska jobs too, so the container options have to follow the
// format in the settings and not the path.
QStringList commandLine(const ConversionSettings &settings, const EncoderCapabilities &caps)
{
    return ffmpegCommandLine(settings, QStringLiteral("/in/clip.mov"), clipWithAac(), caps,
                             QStringLiteral("/out/.clip.tmp.mp4"));
}

// Unlike the list in the general command line tests, this one stops before -i, because
// -vaapi_device has to fit in between.
const QStringList leading = {"-y",        "-hide_banner", "-v",      "error",
                             "-progress", "pipe:1",       "-nostats"};
// Rounds both sides down to even numbers, as 4:2:0 video needs: a width of 853 becomes 426*2 =
// 852.
const QString evenSize = QStringLiteral("scale=trunc(iw/2)*2:trunc(ih/2)*2");

// The whole VA-API command line around the parts a row varies.
QStringList vaapiCommandLine(const QStringList &filters, const QStringList &rate,
                             const QStringList &encoder, const char *aacBitrate,
                             const QStringList &tail = {"-movflags", "+faststart"})
{
    // The filters become a single argument, joined by commas in the order they run. An empty rate
    // or tail adds nothing, so a row without a frame rate has no -r at all.
    return leading + QStringList{"-vaapi_device", renderNode, "-i", "/in/clip.mov"} +
           QStringList{"-map_metadata", "0",   "-map", "0:v:0", "-map",
                       "0:a:0?",        "-sn", "-dn",  "-vf",   filters.join(',')} +
           rate + encoder + QStringList{"-c:a", "aac", "-b:a", aacBitrate} + tail +
           QStringList{"/out/.clip.tmp.mp4"};
}

} // namespace

// The recipes with a GPU encoder that a trial confirmed.
class GpuArgumentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Quality is set by a fixed quantizer, where a lower number means better quality and larger
    // files. The two codecs have separate scales: 20 is balanced for H.264 but high for HEVC, so
    // the numbers cannot be shared.
    void vaapiTiers_data()
    {
        QTest::addColumn<VideoFormat>("format");
        QTest::addColumn<VideoQualityTier>("tier");
        QTest::addColumn<QStringList>("encoder");
        QTest::addColumn<QString>("aacBitrate");
        using enum VideoQualityTier;
        const auto h264 = [](const char *qp) {
            return QStringList{"-c:v", "h264_vaapi", "-rc_mode", "CQP", "-qp", qp};
        };
        // The hvc1 tag belongs to these MP4 rows. The frame rate test below writes HEVC to
        // Matroska and expects the same options without it.
        const auto hevc = [](const char *qp) {
            return QStringList{"-c:v", "hevc_vaapi", "-rc_mode", "CQP",
                               "-qp",  qp,           "-tag:v",   "hvc1"};
        };
        QTest::newRow("h264 best") << VideoFormat::mp4H264 << best << h264("14") << "256k";
        // High and balanced share the 192k audio rate, so for one codec these two tiers differ in
        // the quantizer alone.
        QTest::newRow("h264 high") << VideoFormat::mp4H264 << high << h264("17") << "192k";
        QTest::newRow("h264 balanced") << VideoFormat::mp4H264 << balanced << h264("20") << "192k";
        QTest::newRow("h264 compact") << VideoFormat::mp4H264 << compact << h264("25") << "128k";
        QTest::newRow("hevc best") << VideoFormat::mp4HEVC << best << hevc("16") << "256k";
        QTest::newRow("hevc high") << VideoFormat::mp4HEVC << high << hevc("20") << "192k";
        QTest::newRow("hevc balanced") << VideoFormat::mp4HEVC << balanced << hevc("23") << "192k";
        QTest::newRow("hevc compact") << VideoFormat::mp4HEVC << compact << hevc("28") << "128k";
    }
    void vaapiTiers()
    {
        QFETCH(VideoFormat, format);
        QFETCH(VideoQualityTier, tier);
        QFETCH(QStringList, encoder);
        QFETCH(QString, aacBitrate);
        // Both VA-API encoders are offered in each row, so the one that fits the codec of the
        // format has to be picked.
        QCOMPARE(commandLine(video(format, tier), linuxWith({h264Vaapi, hevcVaapi})),
                 vaapiCommandLine({evenSize, "format=nv12", "hwupload"}, {}, encoder,
                                  qPrintable(aacBitrate)));
    }

    // Scaling stays in software, ahead of the upload.
    void vaapiResolution_data()
    {
        QTest::addColumn<VideoResolution>("resolution");
        QTest::addColumn<QStringList>("filters");
        // The limit applies to the shorter side, and -2 lets ffmpeg derive the other one, keeping
        // the aspect and an even number. With 720, a 1920x1080 clip becomes 1280x720 and a
        // 1080x1920 clip 720x1280. A 640x480 clip keeps its size, since min() takes the smaller
        // value. The single arg(n) fills in both places marked %1.
        const auto bounded = [](int n) {
            return QStringList{QStringLiteral("scale='if(gte(iw,ih),-2,trunc(min(iw,%1)/2)*2)':"
                                              "'if(gte(iw,ih),trunc(min(ih,%1)/2)*2,-2)'")
                                   .arg(n),
                               evenSize, "format=nv12", "hwupload"};
        };
        QTest::newRow("keep original")
            << VideoResolution::keepOriginal << QStringList{evenSize, "format=nv12", "hwupload"};
        QTest::newRow("2160p") << VideoResolution::uhd2160 << bounded(2160);
        QTest::newRow("1080p") << VideoResolution::fhd1080 << bounded(1080);
        QTest::newRow("720p") << VideoResolution::hd720 << bounded(720);
        QTest::newRow("480p") << VideoResolution::sd480 << bounded(480);
    }
    void vaapiResolution()
    {
        QFETCH(VideoResolution, resolution);
        QFETCH(QStringList, filters);
        // Only the resolution changes, so the encoder options and the audio rate have to stay as
        // they are in the h264 high row.
        ConversionSettings settings = video(VideoFormat::mp4H264);
        settings.videoResolution = resolution;
        QCOMPARE(commandLine(settings, linuxWith({h264Vaapi})),
                 vaapiCommandLine(filters, {},
                                  {"-c:v", "h264_vaapi", "-rc_mode", "CQP", "-qp", "17"}, "192k"));
    }

    void vaapiFrameRate_data()
    {
        QTest::addColumn<VideoFrameRate>("rate");
        QTest::addColumn<QStringList>("rateOptions");
        // Keeping the original rate means leaving -r out, not passing the rate of the source.
        QTest::newRow("keep original") << VideoFrameRate::keepOriginal << QStringList();
        QTest::newRow("60") << VideoFrameRate::fps60 << QStringList{"-r", "60"};
        QTest::newRow("30") << VideoFrameRate::fps30 << QStringList{"-r", "30"};
        QTest::newRow("24") << VideoFrameRate::fps24 << QStringList{"-r", "24"};
        QTest::newRow("15") << VideoFrameRate::fps15 << QStringList{"-r", "15"};
    }
    void vaapiFrameRate()
    {
        QFETCH(VideoFrameRate, rate);
        QFETCH(QStringList, rateOptions);
        // Compact HEVC, so the quantizer 28 and the 128k audio rate match the hevc compact row of
        // the tier test.
        ConversionSettings settings = video(VideoFormat::mkvHEVC, VideoQualityTier::compact);
        settings.videoFrameRate = rate;
        // Matroska: no hvc1 tag and no fast start, as in software.
        QCOMPARE(commandLine(settings, linuxWith({hevcVaapi})),
                 vaapiCommandLine({evenSize, "format=nv12", "hwupload"}, rateOptions,
                                  {"-c:v", "hevc_vaapi", "-rc_mode", "CQP", "-qp", "28"}, "128k",
                                  {}));
    }

    void nvencTiers_data()
    {
        QTest::addColumn<VideoFormat>("format");
        QTest::addColumn<VideoQualityTier>("tier");
        QTest::addColumn<QStringList>("encoder");
        using enum VideoQualityTier;
        // With variable bitrate, -b:v 0 removes the bitrate target and leaves -cq to decide the
        // quality. The values in these rows equal the VA-API quantizers of the same codec and
        // tier, such as 14 for H.264 best. Compact uses preset p3, the others p4.
        const auto nvenc = [](const char *name, const char *preset, const char *cq) {
            return QStringList{"-c:v", name, "-preset", preset, "-rc",      "vbr",
                               "-cq",  cq,   "-b:v",    "0",    "-pix_fmt", "yuv420p"};
        };
        QTest::newRow("h264 best")
            << VideoFormat::mkvH264 << best << nvenc("h264_nvenc", "p4", "14");
        QTest::newRow("h264 compact")
            << VideoFormat::mkvH264 << compact << nvenc("h264_nvenc", "p3", "25");
        QTest::newRow("hevc high")
            << VideoFormat::mkvHEVC << high << nvenc("hevc_nvenc", "p4", "20");
        QTest::newRow("hevc balanced")
            << VideoFormat::mkvHEVC << balanced << nvenc("hevc_nvenc", "p4", "23");
    }
    // NVENC reads frames from memory: no device, no upload, and it wins over VA-API.
    void nvencTiers()
    {
        QFETCH(VideoFormat, format);
        QFETCH(VideoQualityTier, tier);
        QFETCH(QStringList, encoder);
        ConversionSettings settings = video(format, tier);
        // Copying the audio removes the bitrate that depends on the tier, so the end of the
        // expected list is the same for all rows.
        settings.videoAudioHandling = VideoAudioHandling::copyOriginal;
        const QStringList expected =
            leading +
            QStringList{"-i",   "/in/clip.mov", "-map_metadata", "0",
                        "-map", "0:v:0",        "-map",          "0:a:0?",
                        "-sn",  "-dn",          "-vf",           evenSize + ",format=yuv420p"} +
            encoder + QStringList{"-c:a", "copy", "/out/.clip.tmp.mp4"};
        // The VA-API encoders come first in the list, so NVENC cannot win by its position.
        QCOMPARE(commandLine(settings, linuxWith({h264Vaapi, hevcVaapi, h264Nvenc, hevcNvenc})),
                 expected);
    }

    // Where no GPU encoder is taken, the command line is the software one, unchanged.
    void softwareWhereNoGpuEncoderApplies_data()
    {
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<QList<GpuEncoder>>("gpu");
        ConversionSettings off = video(VideoFormat::mp4H264);
        off.useHardwareAcceleration = false;
        QTest::newRow("hardware switched off") << off << QList<GpuEncoder>{h264Vaapi, h264Nvenc};
        // An encoder for another codec is no substitute: HEVC falls back to software although two
        // H.264 encoders were confirmed.
        QTest::newRow("hevc with only an h264 encoder")
            << video(VideoFormat::mp4HEVC) << QList<GpuEncoder>{h264Vaapi, h264Nvenc};
        // Formats without a GPU recipe get all four encoders offered, so the format itself has to
        // be the reason for refusing them. The raw value names the row in the test output.
        for (VideoFormat format : {VideoFormat::movProRes, VideoFormat::webmVP9,
                                   VideoFormat::mp4AV1, VideoFormat::gif, VideoFormat::remuxMP4})
            QTest::newRow(rawValue(format).toLatin1())
                << video(format) << QList<GpuEncoder>{h264Vaapi, hevcVaapi, h264Nvenc, hevcNvenc};
        // MP4 with H.264 would take the encoder in video mode, so only the mode keeps it out here.
        ConversionSettings audio = video(VideoFormat::mp4H264);
        audio.mode = ConversionMode::videoToAudio;
        QTest::newRow("audio mode") << audio << QList<GpuEncoder>{h264Vaapi};
    }
    void softwareWhereNoGpuEncoderApplies()
    {
        QFETCH(ConversionSettings, settings);
        QFETCH(QList<GpuEncoder>, gpu);
        const QStringList withGpu = commandLine(settings, linuxWith(gpu));
        // The expected side comes from the same builder without GPU encoders. The two checks below
        // are needed because a GPU option present on both sides would pass this comparison.
        QCOMPARE(withGpu, commandLine(settings, linuxWith({})));
        QVERIFY(!withGpu.join(' ').contains(QLatin1String("vaapi")));
        QVERIFY(!withGpu.join(' ').contains(QLatin1String("nvenc")));
    }

    // A listed VideoToolbox encoder keeps its own recipe.
    void videoToolboxWinsOverGpuEncoders()
    {
        EncoderCapabilities capabilities = test::everyEncoder();
        // Each format in the loop has a GPU rival for its own codec, NVENC for H.264 and VA-API
        // for HEVC. Otherwise VideoToolbox would win for lack of competition.
        capabilities.gpuEncoders = {h264Nvenc, hevcVaapi};
        for (VideoFormat format : {VideoFormat::mp4H264, VideoFormat::mkvHEVC}) {
            // Joining the arguments with spaces lets one search check that the encoder name and
            // its quality option stand next to each other.
            const QString line = commandLine(video(format), capabilities).join(' ');
            QVERIFY2(line.contains(QLatin1String("_videotoolbox -q:v 68")), qPrintable(line));
            QVERIFY(!line.contains(QLatin1String("nvenc")) && !line.contains("vaapi"));
        }
    }

    // The trial runs the recipe's own encoder options on a generated picture.
    void trialArguments_data()
    {
        QTest::addColumn<GpuEncoder>("encoder");
        QTest::addColumn<QStringList>("expected");
        // The picture is generated by ffmpeg, so the trial needs no input file, and five frames
        // keep it short. At 320x240 both sides are already even, so the expected filters have no
        // scale step.
        const QStringList source = {"-f",        "lavfi", "-i", "testsrc2=size=320x240:rate=25",
                                    "-frames:v", "5"};
        const QStringList opening = {"-nostdin", "-hide_banner", "-v", "error"};
        // The quantizer is that of the high tier, 20 for HEVC here and 17 for H.264 in the NVENC
        // row. The null output throws the encoded frames away, so no file is left behind, and the
        // hvc1 tag is not needed.
        QTest::newRow("vaapi") << hevcVaapi
                               << opening + QStringList{"-vaapi_device", renderNode} + source +
                                      QStringList{"-vf",      "format=nv12,hwupload",
                                                  "-c:v",     "hevc_vaapi",
                                                  "-rc_mode", "CQP",
                                                  "-qp",      "20",
                                                  "-f",       "null",
                                                  "-"};
        QTest::newRow("nvenc") << h264Nvenc
                               << opening + source + QStringList{"-vf",      "format=yuv420p",
                                                                 "-c:v",     "h264_nvenc",
                                                                 "-preset",  "p4",
                                                                 "-rc",      "vbr",
                                                                 "-cq",      "17",
                                                                 "-b:v",     "0",
                                                                 "-pix_fmt", "yuv420p",
                                                                 "-f",       "null",
                                                                 "-"};
    }
    void trialArguments()
    {
        QFETCH(GpuEncoder, encoder);
        QFETCH(QStringList, expected);
        // The encoder is the only input, so codec, API and device path must all come from it.
        QCOMPARE(gpuTrialArguments(encoder), expected);
    }
};

PELKO_REGISTER_TEST(GpuArgumentsTest)
#include "tst_gpuarguments.moc"
