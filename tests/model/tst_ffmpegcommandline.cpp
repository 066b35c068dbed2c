/*
 * Checks the complete argument list that ffmpegCommandLine builds from settings, input path,
 * probed metadata, encoder capabilities and output path. Whole lists are compared, because ffmpeg
 * gives options a meaning by their place: those before -i belong to the input, those after it to
 * the output. The slots cover a video job, audio jobs in both audio modes, and the extra input
 * options that some remuxes need.
 */
#include "TestRegistry.h"
#include "model/FFmpegCommandLine.h"

#include <QTest>

using namespace pelko;

namespace {

// Ends with -i, so the input path can follow directly. Where input options may come in between, as
// in inputOptions, the last element has to be cut off first.
const QStringList leadingOptions = {"-y",        "-hide_banner", "-v",       "error",
                                    "-progress", "pipe:1",       "-nostats", "-i"};

// An MP3 whose cover picture is stream 1, the index that comes back as 0:1 in the expected
// arguments.
MediaMetadata mp3WithCover()
{
    MediaMetadata metadata;
    metadata.didProbeStreams = true;
    metadata.hasAudio = true;
    metadata.audioCodec = "MP3";
    metadata.attachedPicStreamIndex = 1;
    metadata.attachedPicCodec = "mjpeg";
    return metadata;
}

} // namespace

class FFmpegCommandLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void videoJob()
    {
        ConversionSettings settings;
        settings.videoFormat = VideoFormat::gif;
        settings.audioCodec = AudioCodec::flac; // ignored in video mode
        // The width is capped at 640 and never enlarged, and the height follows, rounded to an
        // even number: 1366x768 with square pixels gives 640 and round(359.8/2)*2 = 360. As the
        // width already includes the pixel aspect, setsar=1 stops it from being applied twice. The
        // stream is split because palettegen uses up one copy before paletteuse can draw the
        // other.
        const QStringList expected =
            leadingOptions +
            QStringList{"/in/My Clip.mov",
                        "-map_metadata",
                        "0",
                        "-map",
                        "0:v:0",
                        "-an",
                        "-sn",
                        "-dn",
                        "-vf",
                        "fps=15,scale='min(iw*sar,640)':'round(ow*ih/(iw*sar)/2)*2':flags="
                        "lanczos,setsar=1,split[s0][s1];[s0]palettegen=stats_mode=diff[p];[s1][p]"
                        "paletteuse=dither=bayer:bayer_scale=5",
                        "-loop",
                        "0",
                        "/out/.pelko-tmp-1.gif"};
        // The path with a space stays one element and gets no quotes, since the arguments form a
        // list and not a shell line.
        QCOMPARE(ffmpegCommandLine(settings, "/in/My Clip.mov", std::nullopt, EncoderCapabilities{},
                                   "/out/.pelko-tmp-1.gif"),
                 expected);
    }

    // The settings' own mode reaches the audio builder: only audio-to-audio carries covers.
    void audioJobs_data()
    {
        QTest::addColumn<ConversionMode>("mode");
        QTest::addColumn<QStringList>("selection");
        // The input stream is 0:1, but the disposition names v:0, because there the number counts
        // the video streams of the output.
        QTest::newRow("audio to audio")
            << ConversionMode::audioToAudio
            << QStringList{
                   "-map",        "0:a:0", "-map", "0:1", "-c:v", "copy", "-disposition:v:0",
                   "attached_pic"};
        QTest::newRow("video to audio")
            << ConversionMode::videoToAudio << QStringList{"-map", "0:a:0", "-vn"};
    }
    void audioJobs()
    {
        QFETCH(ConversionMode, mode);
        QFETCH(QStringList, selection);
        ConversionSettings settings;
        settings.mode = mode;
        settings.audioCodec = AudioCodec::flac;
        settings.videoFormat = VideoFormat::movProRes; // ignored in audio modes
        const QStringList expected =
            leadingOptions + QStringList{"in.mp3", "-map_metadata", "0"} + selection +
            QStringList{"-sn", "-dn", "-c:a", "flac", "-compression_level", "5", "out.flac"};
        QCOMPARE(ffmpegCommandLine(settings, "in.mp3", mp3WithCover(), EncoderCapabilities{},
                                   "out.flac"),
                 expected);
    }

    // Only MPEG-4 Part 2 copied out of an AVI has its missing timestamps generated.
    void inputOptions_data()
    {
        // The first row meets all the conditions, and each later row breaks one of them:
        // container, codec, format, mode, or a container that is not known.
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<QString>("videoCodec");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QStringList>("expected");
        ConversionSettings remux;
        remux.videoFormat = VideoFormat::remuxMP4;
        ConversionSettings h264;
        h264.videoFormat = VideoFormat::mp4H264;
        // Keeps remuxMP4 from the copied settings, so the mode alone has to rule the option out.
        ConversionSettings extract = remux;
        extract.mode = ConversionMode::videoToAudio;
        const QStringList genpts = {"-fflags", "+genpts"};

        QTest::newRow("remux of MPEG-4 from AVI") << remux << "MPEG4"
                                                  << "avi" << genpts;
        QTest::newRow("remux of MPEG-4 from MKV") << remux << "MPEG4"
                                                  << "matroska,webm" << QStringList{};
        QTest::newRow("remux of H.264 from AVI") << remux << "H264"
                                                 << "avi" << QStringList{};
        QTest::newRow("encoding MPEG-4 from AVI") << h264 << "MPEG4"
                                                  << "avi" << QStringList{};
        QTest::newRow("audio from an AVI") << extract << "MPEG4"
                                           << "avi" << QStringList{};
        QTest::newRow("container unknown") << remux << "MPEG4"
                                           << "" << QStringList{};
    }
    void inputOptions()
    {
        QFETCH(ConversionSettings, settings);
        QFETCH(QString, videoCodec);
        QFETCH(QString, container);
        QFETCH(QStringList, expected);
        MediaMetadata metadata;
        metadata.didProbeStreams = true;
        metadata.hasVideo = true;
        metadata.hasAudio = true;
        metadata.videoCodec = videoCodec;
        // An empty column leaves containerFormat unset, which is how the last row stands for an
        // unknown container.
        if (!container.isEmpty())
            metadata.containerFormat = container;
        // The input is named in.avi in the MKV row as well, so the decision must come from the
        // probed container and not from the file name.
        const QStringList args =
            ffmpegCommandLine(settings, "in.avi", metadata, EncoderCapabilities{}, "out.mp4");
        QCOMPARE(args.mid(0, leadingOptions.size() - 1),
                 leadingOptions.mid(0, leadingOptions.size() - 1));
        QCOMPARE(args.mid(leadingOptions.size() - 1, expected.size()), expected);
        // With nothing expected, the comparison above is between two empty lists and proves
        // nothing. This one then requires -i at index 7, right after the seven leading options;
        // with genpts it sits at index 9.
        QCOMPARE(args.mid(leadingOptions.size() - 1 + expected.size(), 2),
                 QStringList({"-i", "in.avi"}));
        // Counts over the whole list, so a second -fflags placed after the input is caught too.
        QCOMPARE(args.count("-fflags"), expected.count("-fflags"));
    }
};

PELKO_REGISTER_TEST(FFmpegCommandLineTest)
#include "tst_ffmpegcommandline.moc"
