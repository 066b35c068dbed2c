#include "TestRegistry.h"
#include "model/FFmpegCommandLine.h"

#include <QTest>

using namespace pelko;

namespace {

const QStringList leadingOptions = {"-y",        "-hide_banner", "-v",       "error",
                                    "-progress", "pipe:1",       "-nostats", "-i"};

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
                        "fps=15,scale='min(iw,640)':-2:flags=lanczos,split[s0][s1];[s0]palettegen="
                        "stats_mode=diff[p];[s1][p]paletteuse=dither=bayer:bayer_scale=5",
                        "-loop",
                        "0",
                        "/out/.pelko-tmp-1.gif"};
        QCOMPARE(ffmpegCommandLine(settings, "/in/My Clip.mov", std::nullopt, EncoderCapabilities{},
                                   "/out/.pelko-tmp-1.gif"),
                 expected);
    }

    // The settings' own mode reaches the audio builder: only audio-to-audio carries covers.
    void audioJobs_data()
    {
        QTest::addColumn<ConversionMode>("mode");
        QTest::addColumn<QStringList>("selection");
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
};

PELKO_REGISTER_TEST(FFmpegCommandLineTest)
#include "tst_ffmpegcommandline.moc"
