/*
 * Runs real conversions with ffmpeg and checks what was written by probing it, decoding it or
 * measuring its loudness. RecipeMatrix generates the samples in prepare, keeps their probed facts,
 * and builds and runs the command lines in convertToFile; three of the test classes derive from
 * it, while SourceQuirksTest makes a source of its own for each case. In each class initTestCase
 * has to come first, since it reads the encoders that the command lines depend on. Conversions
 * report failure by an empty path or empty streams and keep the command and ffmpeg's messages for
 * the test to print.
 */
#include "MediaGenerator.h"
#include "TestRegistry.h"
#include "model/FFmpegCommandLine.h"
#include "toolchain/FFprobeOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <limits>

using namespace pelko;
using pelko::test::SampleMedia;

// Every recipe run through the distribution's ffmpeg with the job's full command line,
// its output checked with ffprobe.

namespace {

// Absolute paths, so PATH has no say in which programs run, and the check for installed tools
// looks at the very files that are started.
const QString ffmpegPath = QStringLiteral("/usr/bin/ffmpeg");
const QString ffprobePath = QStringLiteral("/usr/bin/ffprobe");

// Turns ffprobe's fraction into a number: "25/2" gives 12.5, and a plain "25" gets the denominator
// 1. A zero or unreadable denominator, as in "0/0", gives 0 instead of a division by zero.
double frameRateOf(const QString &fraction)
{
    const QStringList parts = fraction.split('/');
    const double denominator = parts.value(1, "1").toDouble();
    return denominator > 0 ? parts.value(0).toDouble() / denominator : 0;
}

bool isAttachedPicture(const QJsonObject &stream)
{
    // ffprobe lists a cover as a video stream, and only this flag tells it from a film. A missing
    // key reads as 0, so such a stream counts as real video.
    return stream["disposition"].toObject()["attached_pic"].toInt() == 1;
}

// The facts the builders read, as the media probe reads ffprobe's.
MediaMetadata probedFacts(const QString &path)
{
    // The probed object is turned back into text because the parser takes ffprobe's output as
    // text. When it yields nothing, the facts are a default MediaMetadata and no failure is
    // reported here.
    return FFprobeOutput::parse(QJsonDocument(test::probeMedia(ffprobePath, path)).toJson())
        .value_or(MediaMetadata{});
}

// A probe result sorted by kind, each list in the order of the file. A default one, with empty
// lists, is what convert returns for a failed run.
struct OutputStreams {
    // What ffprobe says of the container as a whole: its format name and the tags kept at that
    // level.
    QJsonObject format;
    QList<QJsonObject> video; // real video streams
    QList<QJsonObject> covers;
    QList<QJsonObject> audio;
};

// Sorts the probed streams by codec type. Subtitles, attachments and other kinds are dropped, so a
// test that must see those needs WholeMediaTest's streamList.
OutputStreams streamsOf(const QJsonObject &probe)
{
    OutputStreams streams;
    streams.format = probe["format"].toObject();
    for (const QJsonValue &value : probe["streams"].toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream["codec_type"].toString();
        if (type == "audio")
            streams.audio << stream;
        else if (type == "video")
            (isAttachedPicture(stream) ? streams.covers : streams.video) << stream;
    }
    return streams;
}

} // namespace

// Makes the samples once per test class and runs one conversion per row.
class RecipeMatrix : public QObject {
protected:
    // Meant to be asked before prepare, which starts both programs and would fail, not skip, on a
    // machine without them.
    static bool toolsInstalled()
    {
        return QFileInfo(ffmpegPath).isExecutable() && QFileInfo(ffprobePath).isExecutable();
    }

    // Fills the capabilities and the samples that convertToFile looks up. A failing QVERIFY
    // returns from this function only, so callers put nothing after the call; QTest then runs none
    // of the class's tests, because initTestCase has failed.
    void prepare(const QList<SampleMedia> &samples)
    {
        QVERIFY(m_folder.isValid());
        // The encoder list is read from the installed ffmpeg once, so command lines are built for
        // what this machine can encode.
        const test::ProgramResult encoders =
            test::runProgram(ffmpegPath, {"-hide_banner", "-encoders"});
        QVERIFY(encoders.finished && encoders.exitCode == 0);
        m_capabilities = EncoderCapabilities::parse(QString::fromUtf8(encoders.standardOutput));
        for (SampleMedia sample : samples) {
            const QString path = test::generateSample(ffmpegPath, sample, m_folder.path());
            QVERIFY2(!path.isEmpty(), "a sample could not be generated");
            // The facts are probed once and kept beside the path, so the rows that share a sample
            // do not probe it again.
            m_samples[sample] = {path, probedFacts(path)};
        }
    }

    // Converts the sample as a job does, the measuring run first where the loudness is
    // evened out; the output, empty when a run failed.
    QString convertToFile(SampleMedia sample, const ConversionSettings &settings,
                          const EncoderCapabilities &capabilities)
    {
        // A sample that was not given to prepare comes back with an empty path and empty facts, so
        // each one used in a row has to be listed in initTestCase.
        const auto &[input, metadata] = m_samples.value(sample);
        // Function and row tag make the name, so rows do not overwrite each other as long as tags
        // are unique: "mp4HEVC muted" in videoFormat becomes "videoFormat-mp4HEVC-muted" plus the
        // target's extension.
        const QString output =
            QDir(m_folder.path())
                .filePath(QString::fromLatin1(QTest::currentTestFunction()) + '-' +
                          QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + '.' +
                          settings.targetFileExtension());
        // The conversion below appends to this text, so without the reset a row that needs no
        // measuring would report the previous row's command as well.
        m_lastCommand.clear();
        LoudnessMeasurements figures;
        // An empty list means that these settings need no measuring run; the figures then stay at
        // their defaults.
        if (const QStringList measuring = loudnessMeasuringCommandLine(settings, input, metadata);
            !measuring.isEmpty()) {
            m_lastRun = test::runProgram(ffmpegPath, measuring);
            // The measuring run's messages are stored with its command because m_lastRun is
            // overwritten by the conversion, and the report should show both.
            m_lastCommand = measuring.join(' ') + '\n' + m_lastRun.standardError + '\n';
            // ffmpeg prints the figures among its messages on standard error. The parser is told
            // how many streams were measured, so it knows how many sets to look for.
            const std::optional<LoudnessMeasurements> parsed = parseLoudnessMeasurements(
                m_lastRun.standardError, settings.loudnessMeasuredStreams(metadata).size());
            // The measuring run can exit with 0 and still print figures that do not parse. The
            // empty path is therefore the reliable sign of failure here; lastRunSucceeded alone
            // would say that all went well.
            if (!lastRunSucceeded() || !parsed)
                return {};
            figures = *parsed;
        }
        const QStringList arguments =
            ffmpegCommandLine(settings, input, metadata, capabilities, output, figures);
        m_lastRun = test::runProgram(ffmpegPath, arguments);
        m_lastCommand += arguments.join(' ');
        // An exit code of 0 is not enough: the file must also be there before its path is handed
        // on.
        return lastRunSucceeded() && QFileInfo::exists(output) ? output : QString();
    }

    // Converts the sample with the job's command line and probes the result.
    OutputStreams convert(SampleMedia sample, const ConversionSettings &settings,
                          const EncoderCapabilities &capabilities)
    {
        // A failed conversion is not probed; it gives empty streams. Tests check lastRunSucceeded
        // before the streams, so that the failure shows ffmpeg's report and not a mere mismatch of
        // names.
        const QString output = convertToFile(sample, settings, capabilities);
        return output.isEmpty() ? OutputStreams{}
                                : streamsOf(test::probeMedia(ffprobePath, output));
    }

    [[nodiscard]] bool lastRunSucceeded() const
    {
        // Speaks of the latest run only: the conversion, or the measuring run if things stopped
        // there. A run that did not finish counts as failed whatever its exit code says.
        return m_lastRun.finished && m_lastRun.exitCode == 0;
    }
    [[nodiscard]] QByteArray lastRunReport() const
    {
        // Both texts go into one call of arg, which replaces the two places together. In two
        // calls, a "%1" or "%2" inside the command would be taken for a place to fill.
        return QStringLiteral("ffmpeg %1\n%2").arg(m_lastCommand, m_lastRun.standardError).toUtf8();
    }

    // Open to the derived classes because a test may pass a changed copy to convert, as audioCodec
    // does to pretend that libvorbis is absent.
    EncoderCapabilities m_capabilities;

private:
    // A generated source and the facts that the command-line builders need about it.
    struct Sample {
        QString path;
        MediaMetadata metadata;
    };
    // Holds samples and outputs alike and deletes them when the test object is destroyed, so paths
    // must not outlive it.
    QTemporaryDir m_folder;
    QMap<SampleMedia, Sample> m_samples;
    test::ProgramResult m_lastRun;
    // The command lines of the latest conversion, with the measuring run's messages between them
    // if there was one.
    QString m_lastCommand;
};

// Checks each row's container, codec, pixel format, size, frame rate and sound against what
// ffprobe reads from the converted file. The columns have values that mean "not checked", so a row
// states only what it is about; an empty audio codec, though, demands that there be no sound.
class VideoRecipesTest : public RecipeMatrix {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so a machine without the tools reports no
        // failures.
        if (!toolsInstalled())
            QSKIP("the distribution's ffmpeg and ffprobe are not installed");
        prepare({SampleMedia::landscapeStereo, SampleMedia::portraitMono,
                 SampleMedia::silentOddSize, SampleMedia::webmOpus, SampleMedia::lowFrameRate,
                 SampleMedia::wideAboveBound, SampleMedia::tallAboveBound});
    }

    void videoFormat_data()
    {
        // The values streamed into each row below must follow this order and these exact types, as
        // QTest matches them by position.
        QTest::addColumn<SampleMedia>("sample");
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("brand"); // of an MP4 or a MOV; empty for other containers
        QTest::addColumn<QString>("videoCodec");
        QTest::addColumn<QString>("pixelFormat"); // empty: not checked
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("frameRate");   // 0: not checked
        QTest::addColumn<QString>("audioCodec"); // empty: no audio stream

        // The fast tier keeps the matrix quick; the hardware flag stays on so that every
        // row also proves the fall-back to the software encoder.
        const auto settings = [](VideoFormat format, VideoAudioHandling handling,
                                 VideoResolution resolution = VideoResolution::keepOriginal,
                                 VideoFrameRate rate = VideoFrameRate::keepOriginal) {
            ConversionSettings made;
            made.videoFormat = format;
            made.videoQuality = VideoQualityTier::compact;
            made.videoAudioHandling = handling;
            made.videoResolution = resolution;
            made.videoFrameRate = rate;
            made.proresProfile = ProResProfile::proxy;
            return made;
        };
        const auto aac = VideoAudioHandling::aacStereo;
        const auto copy = VideoAudioHandling::copyOriginal;
        const auto mute = VideoAudioHandling::mute;
        // ffprobe names the demuxer, which is shared by a family of containers. MP4 and MOV give
        // this same string and are told apart by the brand column; MKV and WebM share the next
        // one.
        const QString iso = "mov,mp4,m4a,3gp,3g2,mj2";
        const QString matroska = "matroska,webm";

        // The remux row expects 25 fps of the same sample, so 30 here shows that the rate really
        // was converted.
        QTest::newRow("mp4H264 landscape at 30 fps")
            << SampleMedia::landscapeStereo
            << settings(VideoFormat::mp4H264, aac, VideoResolution::keepOriginal,
                        VideoFrameRate::fps30)
            << iso << "isom"
            << "h264"
            << "yuv420p" << QSize(320, 240) << 30.0 << "aac";
        // The sample is 180 by 320, well below the 720 bound, and has to come out at its own size:
        // a resolution is an upper limit, not a target.
        QTest::newRow("mp4H264 portrait is not enlarged")
            << SampleMedia::portraitMono
            << settings(VideoFormat::mp4H264, aac, VideoResolution::hd720) << iso << "isom"
            << "h264"
            << "yuv420p" << QSize(180, 320) << 0.0 << "aac";
        // For these targets the bound applies to the shorter side. Here that is the height, giving
        // 848 by 480; the portrait row after it has the width at 480 and the height at 848.
        QTest::newRow("mp4H264 landscape bounded to 480")
            << SampleMedia::wideAboveBound
            << settings(VideoFormat::mp4H264, aac, VideoResolution::sd480) << iso << "isom"
            << "h264"
            << "yuv420p" << QSize(848, 480) << 0.0 << "";
        QTest::newRow("mkvH264 portrait bounded to 480")
            << SampleMedia::tallAboveBound
            << settings(VideoFormat::mkvH264, copy, VideoResolution::sd480) << matroska << ""
            << "h264"
            << "yuv420p" << QSize(480, 848) << 0.0 << "";
        // The 4:2:0 pixel format halves the colour planes in both directions, so both sides must
        // be even; 318 and 238 are the even sizes expected of this odd source.
        QTest::newRow("mkvH264 odd size rounded down")
            << SampleMedia::silentOddSize << settings(VideoFormat::mkvH264, copy) << matroska << ""
            << "h264"
            << "yuv420p" << QSize(318, 238) << 0.0 << "";
        QTest::newRow("mp4HEVC muted")
            << SampleMedia::landscapeStereo << settings(VideoFormat::mp4HEVC, mute) << iso << "isom"
            << "hevc"
            << "yuv420p" << QSize(320, 240) << 0.0 << "";
        QTest::newRow("mkvHEVC copies the audio")
            << SampleMedia::portraitMono
            << settings(VideoFormat::mkvHEVC, copy, VideoResolution::uhd2160) << matroska << ""
            << "hevc"
            << "yuv420p" << QSize(180, 320) << 0.0 << "aac";
        // The settings ask for AAC, yet a MOV with ProRes is expected to hold 16-bit PCM. The
        // brand is four characters long, so its two trailing spaces belong to the comparison.
        QTest::newRow("movProRes with PCM audio")
            << SampleMedia::landscapeStereo << settings(VideoFormat::movProRes, aac) << iso
            << "qt  "
            << "prores"
            << "yuv422p10le" << QSize(320, 240) << 0.0 << "pcm_s16le";
        // AAC is asked for but Opus expected, since WebM does not hold AAC.
        QTest::newRow("webmVP9 at 15 fps")
            << SampleMedia::landscapeStereo
            << settings(VideoFormat::webmVP9, aac, VideoResolution::keepOriginal,
                        VideoFrameRate::fps15)
            << matroska << ""
            << "vp9"
            << "yuv420p" << QSize(320, 240) << 15.0 << "opus";
        QTest::newRow("webmVP9 copies Opus")
            << SampleMedia::webmOpus << settings(VideoFormat::webmVP9, copy) << matroska << ""
            << "vp9"
            << "yuv420p" << QSize(320, 240) << 0.0 << "opus";
        // Copying is only a wish: a track that the target cannot take is encoded. The fallback is
        // AAC, not the PCM of the first ProRes row, while the next row's AAC track stays AAC.
        QTest::newRow("movProRes encodes Opus it cannot copy")
            << SampleMedia::webmOpus << settings(VideoFormat::movProRes, copy) << iso << "qt  "
            << "prores"
            << "yuv422p10le" << QSize(320, 240) << 0.0 << "aac";
        QTest::newRow("movProRes copies AAC")
            << SampleMedia::portraitMono << settings(VideoFormat::movProRes, copy) << iso << "qt  "
            << "prores"
            << "yuv422p10le" << QSize(180, 320) << 0.0 << "aac";
        QTest::newRow("mp4AV1 copies the audio")
            << SampleMedia::landscapeStereo << settings(VideoFormat::mp4AV1, copy) << iso << "isom"
            << "av1"
            << "yuv420p" << QSize(320, 240) << 0.0 << "aac";
        // The figure compared is ffprobe's r_frame_rate, which must read 13 for this clip and not
        // 12.5. The audio column is empty despite the AAC setting, because a GIF has no sound.
        QTest::newRow("gif from 12.5 fps")
            << SampleMedia::lowFrameRate << settings(VideoFormat::gif, aac) << "gif"
            << ""
            << "gif"
            << "" << QSize(320, 240) << 13.0 << "";
        // GIF delays are whole hundredths of a second: a few frames at 15 fps show no
        // exact rate, so only the longer 12.5 fps clip has its rate checked.
        QTest::newRow("gif width bounded")
            << SampleMedia::tallAboveBound
            << settings(VideoFormat::gif, aac, VideoResolution::sd480) << "gif"
            << ""
            << "gif"
            << "" << QSize(480, 848) << 0.0 << "";
        // With the streams copied, the source's own 25 fps has to show in the output.
        QTest::newRow("remuxMP4 copies both streams")
            << SampleMedia::landscapeStereo << settings(VideoFormat::remuxMP4, aac) << iso << "isom"
            << "h264"
            << "yuv420p" << QSize(320, 240) << 25.0 << "aac";
        // The same sample as in the odd-size MKV row, and the same 318 by 238: once a remux has to
        // encode the video, the rounding to even sides applies to it too.
        QTest::newRow("remuxMP4 re-encodes FFV1")
            << SampleMedia::silentOddSize << settings(VideoFormat::remuxMP4, copy) << iso << "isom"
            << "h264"
            << "yuv420p" << QSize(318, 238) << 0.0 << "";
    }
    void videoFormat()
    {
        QFETCH(SampleMedia, sample);
        QFETCH(ConversionSettings, settings);
        QFETCH(QString, format);
        QFETCH(QString, brand);
        QFETCH(QString, videoCodec);
        QFETCH(QString, pixelFormat);
        QFETCH(QSize, size);
        QFETCH(double, frameRate);
        QFETCH(QString, audioCodec);

        const OutputStreams output = convert(sample, settings, m_capabilities);
        // Has to come before the stream checks: after a failed run the streams are empty, and only
        // this line prints ffmpeg's messages.
        QVERIFY2(lastRunSucceeded(), lastRunReport());
        QCOMPARE(output.format["format_name"].toString(), format);
        if (!brand.isEmpty())
            QCOMPARE(output.format["tags"].toObject()["major_brand"].toString(), brand);
        // Covers are kept in a list of their own and do not count here. The check also guards the
        // call of first below, which must not be made on an empty list.
        QCOMPARE(output.video.size(), 1);
        const QJsonObject video = output.video.first();
        QCOMPARE(video["codec_name"].toString(), videoCodec);
        if (!pixelFormat.isEmpty())
            QCOMPARE(video["pix_fmt"].toString(), pixelFormat);
        QCOMPARE(QSize(video["width"].toInt(), video["height"].toInt()), size);
        // QCOMPARE compares doubles with a small relative tolerance, so the division in
        // frameRateOf need not be exact to the last bit.
        if (frameRate > 0)
            QCOMPARE(frameRateOf(video["r_frame_rate"].toString()), frameRate);
        // HEVC in an MP4 can be tagged hev1 or hvc1, and Apple's players accept only the latter,
        // so the tag is checked as well as the codec.
        if (settings.videoFormat == VideoFormat::mp4HEVC)
            QCOMPARE(video["codec_tag_string"].toString(), "hvc1");
        // An empty codec is a claim in itself: the muted rows, the GIFs and the silent samples
        // must have no audio stream at all.
        if (audioCodec.isEmpty()) {
            QVERIFY(output.audio.isEmpty());
        } else {
            QCOMPARE(output.audio.size(), 1);
            QCOMPARE(output.audio.first()["codec_name"].toString(), audioCodec);
        }
    }
};

// Checks each audio codec from three kinds of source: a video's stereo track, 5.1 at 96 kHz, and
// an MP3 with a cover. The rows are built from parallel tables in audioCodec_data.
class AudioRecipesTest : public RecipeMatrix {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!toolsInstalled())
            QSKIP("the distribution's ffmpeg and ffprobe are not installed");
        prepare(
            {SampleMedia::landscapeStereo, SampleMedia::surround96k, SampleMedia::mp3WithCover});
    }

    void audioCodec_data()
    {
        QTest::addColumn<SampleMedia>("sample");
        QTest::addColumn<ConversionSettings>("settings");
        // False makes audioCodec clear the libvorbis capability before the command line is built,
        // even where the installed ffmpeg has that encoder.
        QTest::addColumn<bool>("withLibVorbis");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<bool>("cover");

        // A codec with the two names ffprobe is expected to report for its output: the container's
        // and the codec's own.
        struct Target {
            AudioCodec codec;
            const char *format;
            const char *encoded;
        };
        const char *m4a = "mov,mp4,m4a,3gp,3g2,mj2";
        // The position in this list is the key to the three tables below, fromVideo,
        // surroundChannels and surroundRates. A codec added, removed or moved here needs the same
        // change at the same position in each of them.
        const Target targets[] = {
            {AudioCodec::mp3, "mp3", "mp3"},         {AudioCodec::aac, m4a, "aac"},
            {AudioCodec::alac, m4a, "alac"},         {AudioCodec::flac, "flac", "flac"},
            {AudioCodec::wav, "wav", "pcm_s16le"},   {AudioCodec::opus, "ogg", "opus"},
            {AudioCodec::aiff, "aiff", "pcm_s16be"}, {AudioCodec::wavpack, "wv", "wavpack"},
            {AudioCodec::vorbis, "ogg", "vorbis"},   {AudioCodec::wma, "asf", "wmav2"},
        };
        const auto settings = [](ConversionMode mode, AudioCodec codec) {
            ConversionSettings made;
            made.mode = mode;
            made.audioCodec = codec;
            return made;
        };

        // From a video's stereo 48 kHz track, with a different option on most codecs.
        struct FromVideo {
            // The first four fields go into the settings; the last two are what the output must
            // have, which is not always what was asked for.
            AudioQualityTier quality;
            AudioCompressionTier compression;
            AudioChannelMode channelChoice;
            AudioSampleRate rateChoice;
            int channels;
            int sampleRate;
        };
        const auto keepChannels = AudioChannelMode::keepOriginal;
        const auto keepRate = AudioSampleRate::keepOriginal;
        const auto balanced = AudioCompressionTier::balanced;
        // In the order of targets. The fourth entry, FLAC, asks for mono and expects 1 channel;
        // the sixth, Opus, asks for 44.1 kHz but expects 48000, as Opus has no 44.1 kHz mode.
        const FromVideo fromVideo[] = {
            {AudioQualityTier::best, balanced, keepChannels, keepRate, 2, 48000},
            {AudioQualityTier::good, balanced, keepChannels, keepRate, 2, 48000},
            {AudioQualityTier::best, balanced, keepChannels, AudioSampleRate::hz44100, 2, 44100},
            {AudioQualityTier::best, AudioCompressionTier::fast, AudioChannelMode::mono, keepRate,
             1, 48000},
            {AudioQualityTier::best, balanced, keepChannels, AudioSampleRate::hz44100, 2, 44100},
            {AudioQualityTier::small, balanced, keepChannels, AudioSampleRate::hz44100, 2, 48000},
            {AudioQualityTier::best, balanced, AudioChannelMode::mono, keepRate, 1, 48000},
            {AudioQualityTier::best, AudioCompressionTier::smallest, keepChannels, keepRate, 2,
             48000},
            {AudioQualityTier::good, balanced, keepChannels, keepRate, 2, 48000},
            {AudioQualityTier::small, balanced, keepChannels, AudioSampleRate::hz48000, 2, 48000},
        };
        // From 5.1 at 96 kHz with every option left to keep the original.
        const int surroundChannels[] = {2, 6, 6, 6, 6, 6, 6, 6, 2, 2};
        // Also in the order of targets. MP3, Opus and WMA come down to 48 kHz and the others keep
        // 96 kHz; of the channels above, MP3, Vorbis and WMA come down to stereo while Opus is
        // expected to keep all six.
        const int surroundRates[] = {48000, 96000, 96000, 96000, 96000,
                                     48000, 96000, 96000, 96000, 48000};

        // Three rows for each of the ten codecs, and one more after the loop, make 31.
        for (std::size_t i = 0; i < std::size(targets); ++i) {
            const Target &target = targets[i];
            // Held in a variable because constData points into it, and that pointer is used by the
            // three addRow calls below.
            const QByteArray name = caseName(target.codec).toLatin1();
            ConversionSettings extract = settings(ConversionMode::videoToAudio, target.codec);
            extract.audioQuality = fromVideo[i].quality;
            extract.audioCompression = fromVideo[i].compression;
            extract.audioChannels = fromVideo[i].channelChoice;
            extract.audioSampleRate = fromVideo[i].rateChoice;
            QTest::addRow("%s from a video", name.constData())
                << SampleMedia::landscapeStereo << extract << true << target.format
                << target.encoded << fromVideo[i].channels << fromVideo[i].sampleRate << false;
            // The row's name is more than a label: the expected failure in audioCodec is tied to
            // this wording, and would no longer apply if it changed.
            QTest::addRow("%s from 5.1 at 96 kHz", name.constData())
                << SampleMedia::surround96k << settings(ConversionMode::audioToAudio, target.codec)
                << true << target.format << target.encoded << surroundChannels[i]
                << surroundRates[i] << false;
            // Only these four targets are expected to carry the cover over. For the others the
            // conversion must still succeed and simply leave the picture out.
            const bool keepsCover =
                target.codec == AudioCodec::mp3 || target.codec == AudioCodec::aac ||
                target.codec == AudioCodec::alac || target.codec == AudioCodec::flac;
            // The MP3 is at 44.1 kHz, which each target keeps except Opus, which has to go up to
            // 48 kHz.
            QTest::addRow("%s from an MP3 with a cover", name.constData())
                << SampleMedia::mp3WithCover << settings(ConversionMode::audioToAudio, target.codec)
                << true << target.format << target.encoded << 2
                << (target.codec == AudioCodec::opus ? 48000 : 44100) << keepsCover;
        }
        // FFmpeg's own Vorbis encoder takes two channels only. The result expected is the same
        // stereo at 96 kHz as with libvorbis in the loop above.
        QTest::newRow("vorbis without libvorbis from 5.1")
            << SampleMedia::surround96k
            << settings(ConversionMode::audioToAudio, AudioCodec::vorbis) << false << "ogg"
            << "vorbis" << 2 << 96000 << false;
    }
    void audioCodec()
    {
        QFETCH(SampleMedia, sample);
        QFETCH(ConversionSettings, settings);
        QFETCH(bool, withLibVorbis);
        QFETCH(QString, format);
        QFETCH(QString, codec);
        QFETCH(int, channels);
        QFETCH(int, sampleRate);
        QFETCH(bool, cover);

        // A copy, because m_capabilities serves the later rows too and must keep what the
        // installed ffmpeg really has.
        EncoderCapabilities capabilities = m_capabilities;
        capabilities.hasLibVorbis = withLibVorbis;
        const OutputStreams output = convert(sample, settings, capabilities);
        // FFmpeg 5.1's libopus wrapper accepts only the 5.1 layout with back channels,
        // not the side-channel layout that AC-3, DTS and this FLAC decode to.
        QEXPECT_FAIL("opus from 5.1 at 96 kHz",
                     "libopus in FFmpeg 5.1 rejects the 5.1(side) channel layout", Abort);
        // QEXPECT_FAIL applies to the next check, so nothing may come between the two. In the Opus
        // row, Abort ends the test here, with no output to look at; should the conversion succeed
        // after all, QTest reports an unexpected pass.
        QVERIFY2(lastRunSucceeded(), lastRunReport());
        QCOMPARE(output.format["format_name"].toString(), format);
        QCOMPARE(output.audio.size(), 1);
        const QJsonObject audio = output.audio.first();
        QCOMPARE(audio["codec_name"].toString(), codec);
        QCOMPARE(audio["channels"].toInt(), channels);
        // ffprobe writes the sample rate as a JSON string but the channel count as a number.
        // Without toString, toInt would give 0 here.
        QCOMPARE(audio["sample_rate"].toString().toInt(), sampleRate);
        // A cover must not turn up as a real video stream, which is why the two lists are checked
        // separately.
        QVERIFY(output.video.isEmpty());
        QCOMPARE(output.covers.size(), cover ? 1 : 0);
    }
};

// Sources with the quirks of real files, made here, each through the job's command line.
class SourceQuirksTest : public QObject {
    Q_OBJECT

    struct Run {
        // The path of the converted file; empty means that the conversion failed and the streams
        // below are empty too.
        QString output;
        OutputStreams streams;
    };

    QTemporaryDir m_folder;
    EncoderCapabilities m_capabilities;
    // The command line and messages of the latest conversion. Each call of convert replaces it, so
    // it has to be printed before the next one.
    QString m_report;

    QString path(const QString &name) const { return QDir(m_folder.path()).filePath(name); }

    // Makes a source with ffmpeg; empty on failure.
    QString make(const QString &name, const QStringList &arguments)
    {
        // The name goes last, where ffmpeg expects its output, and its extension picks the
        // container. Some rows make the same file again, as those with five samples at 44.1 kHz
        // do, so -y is needed to overwrite without a question.
        const test::ProgramResult made =
            test::runProgram(ffmpegPath, QStringList{"-y", "-hide_banner", "-v", "error"} +
                                             arguments + QStringList{path(name)});
        return made.finished && made.exitCode == 0 ? path(name) : QString();
    }

    // Converts as a job would; the output is empty when ffmpeg failed.
    Run convert(const QString &input, const ConversionSettings &settings)
    {
        const MediaMetadata metadata = probedFacts(input);
        const QString output = path(QString::fromLatin1(QTest::currentTestFunction()) + '-' +
                                    QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') +
                                    '.' + settings.targetFileExtension());
        // No measuring run is made and no loudness figures are passed, unlike in RecipeMatrix.
        const QStringList arguments =
            ffmpegCommandLine(settings, input, metadata, m_capabilities, output);
        const test::ProgramResult run = test::runProgram(ffmpegPath, arguments);
        // Filled in before the outcome is looked at, so that the report is there for failed runs
        // as well.
        m_report = QStringLiteral("ffmpeg %1\n%2").arg(arguments.join(' '), run.standardError);
        if (!run.finished || run.exitCode != 0 || !QFileInfo::exists(output))
            return {};
        return {output, streamsOf(test::probeMedia(ffprobePath, output))};
    }

    // Everything ffmpeg has to say while decoding the whole file.
    // What the decoder says of the file's video, at the info level.
    static QString decoderNotes(const QString &file)
    {
        // The null output throws the decoded frames away, so the whole file is decoded and nothing
        // is written. The exit code is not looked at: after a failed run the caller gets whatever
        // was printed.
        return test::runProgram(ffmpegPath, {"-v", "info", "-i", file, "-f", "null", "-"})
            .standardError;
    }

    static QString decodingComplaints(const QString &file)
    {
        const test::ProgramResult run =
            test::runProgram(ffmpegPath, {"-v", "warning", "-i", file, "-f", "null", "-"});
        // Callers compare the result with an empty string. A failed run that printed nothing would
        // pass as free of complaints, so it is given a text of its own.
        return run.finished && run.exitCode == 0 ? run.standardError : QStringLiteral("failed");
    }

    // A 16-bit mono WAV with a 'cue ' chunk of two points, as recorders write them.
    QString wavWithCuePoints()
    {
        constexpr quint32 rate = 8000;
        QByteArray samples;
        // One second of sound, 8000 samples of two bytes, so 16000 bytes in all. The length is
        // passed explicitly because the second byte is zero and would end a C string early.
        for (int i = 0; i < int(rate); ++i)
            samples += QByteArray::fromRawData("\x10\x00", 2);
        // RIFF stores its numbers with the lowest byte first: 8000 is 0x1F40 and becomes the bytes
        // 40 1F 00 00.
        const auto le32 = [](quint32 value) {
            QByteArray bytes(4, 0);
            for (int i = 0; i < 4; ++i)
                bytes[i] = char((value >> (8 * i)) & 0xff);
            return bytes;
        };
        const auto le16 = [](quint16 value) {
            return QByteArray(1, char(value & 0xff)) + char(value >> 8);
        };
        // The chunk starts with the number of points, which has to match the loop below.
        QByteArray cue = le32(2);
        // Each point takes 24 bytes: its id, its position, the chunk it refers to, two offsets of
        // zero and the sample it marks. The points have ids 1 and 2 and mark samples 0 and 4000;
        // with the count the chunk is 4 + 2 * 24 = 52 bytes.
        for (quint32 point : {0u, rate / 2})
            cue += le32(point + 1) + le32(point) + "data" + le32(0) + le32(0) + le32(point);
        // The 16 bytes that describe plain PCM: format 1, one channel, 8000 samples and 16000
        // bytes a second, 2 bytes per sample frame, 16 bits per sample.
        const QByteArray format =
            le16(1) + le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16);
        // What the RIFF header's size has to cover: 12 + 16 + 8 + 16000 + 8 + 52 = 16096 bytes.
        // RIFF wants chunks to start on even offsets; these lengths are even, so no padding byte
        // is written.
        const QByteArray body = "WAVEfmt " + le32(format.size()) + format + "data" +
                                le32(samples.size()) + samples + "cue " + le32(cue.size()) + cue;
        QFile file(path("cue-points.wav"));
        // The file is closed, and so flushed, when the variable goes out of scope on return,
        // before the caller gives the name to another program.
        if (!file.open(QIODevice::WriteOnly) || file.write("RIFF" + le32(body.size()) + body) < 0)
            return {};
        return file.fileName();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Both programs are checked here directly, as this class does not derive from RecipeMatrix
        // and has no toolsInstalled.
        if (!QFileInfo(ffmpegPath).isExecutable() || !QFileInfo(ffprobePath).isExecutable())
            QSKIP("the distribution's ffmpeg and ffprobe are not installed");
        QVERIFY(m_folder.isValid());
        const test::ProgramResult encoders =
            test::runProgram(ffmpegPath, {"-hide_banner", "-encoders"});
        QVERIFY(encoders.finished && encoders.exitCode == 0);
        m_capabilities = EncoderCapabilities::parse(QString::fromUtf8(encoders.standardOutput));
    }

    // Ogg keeps its tags on the stream, Matroska in the container: both reach the output.
    void tagsReachTheOutput_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("encoder");
        QTest::addColumn<AudioCodec>("target");
        QTest::newRow("ogg vorbis to mp3") << "tagged.ogg"
                                           << "libvorbis" << AudioCodec::mp3;
        QTest::newRow("opus to flac") << "tagged.opus"
                                      << "libopus" << AudioCodec::flac;
        QTest::newRow("opus to aac") << "tagged-aac.opus"
                                     << "libopus" << AudioCodec::aac;
        QTest::newRow("webm opus to mp3") << "tagged.webm"
                                          << "libopus" << AudioCodec::mp3;
    }
    void tagsReachTheOutput()
    {
        QFETCH(QString, name);
        QFETCH(QString, encoder);
        QFETCH(AudioCodec, target);
        // The source is half a second of a sine tone. Its container follows from the name, so the
        // same three tags are stored where Ogg or WebM keeps them.
        const QString input = make(name, {"-f", "lavfi", "-i", "sine=duration=0.5", "-c:a", encoder,
                                          "-metadata", "title=Night Train", "-metadata",
                                          "artist=The Pelkos", "-metadata", "album=Sidings"});
        QVERIFY(!input.isEmpty());
        ConversionSettings settings;
        settings.mode = ConversionMode::audioToAudio;
        settings.audioCodec = target;
        const Run run = convert(input, settings);
        QVERIFY2(!run.output.isEmpty(), qPrintable(m_report));
        QVariantMap tags;
        const QJsonObject written = run.streams.format["tags"].toObject();
        // Containers spell tag names differently, FLAC's often in capitals, so the keys are
        // lowered before they are looked up.
        for (auto tag = written.begin(); tag != written.end(); ++tag)
            tags[tag.key().toLower()] = tag.value().toString();
        QCOMPARE(tags.value("title").toString(), "Night Train");
        QCOMPARE(tags.value("artist").toString(), "The Pelkos");
        QCOMPARE(tags.value("album").toString(), "Sidings");
        // ffmpeg writes a DURATION tag on the streams of a Matroska or WebM file. Stream tags
        // copied without a filter would bring it along.
        QVERIFY(!tags.contains("duration")); // no stream statistics taken for tags
    }

    // Packed B-frames in AVI carry no timestamps; the MP4 must still decode cleanly.
    void remuxOfMpeg4FromAviDecodesCleanly()
    {
        const QString input =
            make("packed-b-frames.avi", {"-f", "lavfi", "-i", "testsrc2=size=160x120:duration=2",
                                         "-c:v", "mpeg4", "-bf", "2"});
        QVERIFY(!input.isEmpty());
        ConversionSettings settings;
        settings.videoFormat = VideoFormat::remuxMP4;
        const Run run = convert(input, settings);
        QVERIFY2(!run.output.isEmpty(), qPrintable(m_report));
        // Shows that the video was copied. Had it been encoded again, decoding without complaint
        // would say nothing about the timestamps of the copied frames.
        QCOMPARE(run.streams.video.value(0)["codec_name"].toString(), "mpeg4");
        // An empty string means that ffmpeg succeeded and printed nothing at the warning level.
        QCOMPARE(decodingComplaints(run.output), QString());
    }

    // Xvid and DivX pack each B-frame with the frame before it and leave a placeholder in its
    // place; copied so into an MP4, a sample is not one frame with its own time. Unpacked,
    // every sample is.
    void remuxUnpacksPackedBFrames()
    {
        const QString input =
            make("xvid.avi", {"-f", "lavfi", "-i", "testsrc2=size=160x120:duration=2", "-c:v",
                              "libxvid", "-bf", "2"});
        // Whatever made the source fail is taken as a missing encoder, since ffmpeg is not asked
        // for its reason.
        if (input.isEmpty())
            QSKIP("this ffmpeg has no Xvid encoder");
        const QLatin1String packed("packed B-frames");
        // Makes sure that the source really is packed. Otherwise the same check on the output
        // would pass without having shown anything.
        QVERIFY(decoderNotes(input).contains(packed));
        ConversionSettings settings;
        settings.videoFormat = VideoFormat::remuxMP4;
        const Run run = convert(input, settings);
        QVERIFY2(!run.output.isEmpty(), qPrintable(m_report));
        QCOMPARE(run.streams.video.value(0)["codec_name"].toString(), "mpeg4");
        QVERIFY2(!decoderNotes(run.output).contains(packed), qPrintable(m_report));

        const QJsonArray packets =
            test::probeMedia(ffprobePath, run.output, {"-show_packets"})["packets"].toArray();
        QVERIFY(!packets.isEmpty());
        // Below any timestamp, so the first packet passes even when its time is negative, as
        // B-frames can make it.
        qint64 lastDts = std::numeric_limits<qint64>::min();
        QSet<qint64> times;
        for (const QJsonValue &value : packets) {
            const QJsonObject packet = value.toObject();
            const qint64 dts = packet["dts"].toInteger();
            // Decoding times have to rise strictly: two packets at the same time are as wrong as a
            // step backwards.
            QVERIFY2(dts > lastDts, qPrintable(QString::number(dts)));
            lastDts = dts;
            QVERIFY(packet.contains("pts"));
            times.insert(packet["pts"].toInteger());
            // A placeholder of a packed stream is a frame of a few bytes that shows nothing.
            QVERIFY2(packet["size"].toString().toInt() > 8, qPrintable(packet["size"].toString()));
        }
        // Presentation times are out of order with B-frames, so only their difference is checked:
        // two packets sharing one time would leave the set one short of the packet count.
        QCOMPARE(times.size(), packets.size());
    }

    // Every video target keeps the displayed shape of non-square pixels, GIF too.
    void shapeIsKept_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<VideoFormat>("format");
        QTest::addColumn<VideoResolution>("resolution");
        QTest::addColumn<QSize>("size");
        // The pixels are wider than high: 720 * 32/27 is about 853, so the picture is shown as 853
        // by 480, which is 16:9.
        const QString dvd = "testsrc2=size=720x480:duration=0.2,setsar=32/27";
        // testsrc, not testsrc2: its RGB frames keep odd sides.
        const QString odd = "testsrc=size=499x479:duration=0.2";
        QTest::newRow("16:9 DVD to GIF")
            << dvd << VideoFormat::gif << VideoResolution::keepOriginal << QSize(640, 360);
        // For a GIF the bound applies to the width, here 480, and 270 keeps the 16:9 shape. The
        // other video targets bound the shorter side.
        QTest::newRow("16:9 DVD to a 480 GIF")
            << dvd << VideoFormat::gif << VideoResolution::sd480 << QSize(480, 270);
        // 720 * 16/15 is 768, and 768 by 576 is 4:3, the shape that 640 by 480 keeps.
        QTest::newRow("4:3 DVD to GIF")
            << "testsrc2=size=720x576:duration=0.2,setsar=16/15" << VideoFormat::gif
            << VideoResolution::keepOriginal << QSize(640, 480);
        // The width stays at the odd 499 and the height is expected at 480, while the H.264 row
        // after it brings the same source to 498 by 478.
        QTest::newRow("square pixels to GIF")
            << odd << VideoFormat::gif << VideoResolution::keepOriginal << QSize(499, 480);
        // Both sides are already below the bound, so nothing is scaled and each is only brought
        // down to an even number. The next row checks the same with the sides swapped.
        QTest::newRow("499x479 at 720p")
            << odd << VideoFormat::mp4H264 << VideoResolution::hd720 << QSize(498, 478);
        QTest::newRow("479x499 at 720p")
            << "testsrc=size=479x499:duration=0.2" << VideoFormat::mp4H264 << VideoResolution::hd720
            << QSize(478, 498);
        // Scaled by height alone, the width would be 1921 * 1080/1081, about 1919.2, and rounding
        // down to even would give 1918. The row insists on the full 1920.
        QTest::newRow("1921x1081 at 1080p")
            << "testsrc=size=1921x1081:duration=0.08" << VideoFormat::mp4H264
            << VideoResolution::fhd1080 << QSize(1920, 1080);
    }
    void shapeIsKept()
    {
        QFETCH(QString, filter);
        QFETCH(VideoFormat, format);
        QFETCH(VideoResolution, resolution);
        QFETCH(QSize, size);
        // FFV1 in Matroska keeps the odd sides and the pixel shape of the filter's frames, so the
        // conversion is what gets tested and not the making of the source.
        const QString input =
            make(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".mkv",
                 {"-f", "lavfi", "-i", filter, "-c:v", "ffv1"});
        QVERIFY(!input.isEmpty());
        ConversionSettings settings;
        settings.videoFormat = format;
        settings.videoResolution = resolution;
        settings.videoQuality = VideoQualityTier::compact;
        const Run run = convert(input, settings);
        QVERIFY2(!run.output.isEmpty(), qPrintable(m_report));
        // With no video stream, value gives an empty object and the size reads as 0 by 0, so the
        // comparison fails and nothing is read out of range.
        const QJsonObject video = run.streams.video.value(0);
        QCOMPARE(QSize(video["width"].toInt(), video["height"].toInt()), size);
    }

    // Cue points must not become a chapter track that readers then cannot find.
    void cuePointsMakeNoBrokenChapters_data()
    {
        QTest::addColumn<AudioCodec>("target");
        // Both targets are written to the MP4 family of containers, as the format column of
        // audioCodec_data shows.
        QTest::newRow("aac") << AudioCodec::aac;
        QTest::newRow("alac") << AudioCodec::alac;
    }
    void cuePointsMakeNoBrokenChapters()
    {
        QFETCH(AudioCodec, target);
        const QString input = wavWithCuePoints();
        QVERIFY(!input.isEmpty());
        ConversionSettings settings;
        settings.mode = ConversionMode::audioToAudio;
        settings.audioCodec = target;
        const Run run = convert(input, settings);
        QVERIFY2(!run.output.isEmpty(), qPrintable(m_report));
        // A chapter track that cannot be found makes ffmpeg complain on reading, even though it
        // still decodes the sound and exits with 0. That is why the messages are checked and not
        // only the exit code.
        QCOMPARE(decodingComplaints(run.output), QString());
    }

    // A source of a few samples comes out holding audio, not as an empty container.
    void tinySourceHoldsAudio_data()
    {
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<AudioCodec>("target");
        QTest::addColumn<AudioSampleRate>("rateChoice");
        QTest::newRow("opus from 44.1 kHz")
            << 44100 << AudioCodec::opus << AudioSampleRate::keepOriginal;
        QTest::newRow("opus from 48 kHz")
            << 48000 << AudioCodec::opus << AudioSampleRate::keepOriginal;
        // A rate conversion of its own: five samples at 44.1 kHz are about 5.4 at 48 kHz, so the
        // resampler has hardly anything to work on.
        QTest::newRow("mp3 at 48 kHz from 44.1 kHz")
            << 44100 << AudioCodec::mp3 << AudioSampleRate::hz48000;
        QTest::newRow("aac from 44.1 kHz")
            << 44100 << AudioCodec::aac << AudioSampleRate::keepOriginal;
        QTest::newRow("wma from 44.1 kHz")
            << 44100 << AudioCodec::wma << AudioSampleRate::keepOriginal;
        QTest::newRow("flac at 44.1 kHz") << 44100 << AudioCodec::flac << AudioSampleRate::hz44100;
    }
    void tinySourceHoldsAudio()
    {
        QFETCH(int, sampleRate);
        QFETCH(AudioCodec, target);
        QFETCH(AudioSampleRate, rateChoice);
        // The trim keeps samples 0 to 4 of the tone. The rate is part of the name, so the 44.1 and
        // 48 kHz sources are different files.
        const QString input =
            make(QStringLiteral("five-samples-%1.wav").arg(sampleRate),
                 {"-f", "lavfi", "-i", QStringLiteral("sine=sample_rate=%1").arg(sampleRate), "-af",
                  "atrim=end_sample=5", "-c:a", "pcm_s16le"});
        QVERIFY(!input.isEmpty());
        ConversionSettings settings;
        settings.mode = ConversionMode::audioToAudio;
        settings.audioCodec = target;
        settings.audioSampleRate = rateChoice;
        const Run run = convert(input, settings);
        QVERIFY2(!run.output.isEmpty(), qPrintable(m_report));
        // Decoding to raw mono of 16 bits makes the length easy to judge: two bytes per sample and
        // no header, so five samples are 10 bytes.
        const test::ProgramResult decoded = test::runProgram(
            ffmpegPath, {"-v", "error", "-i", run.output, "-ac", "1", "-f", "s16le", "-"});
        QVERIFY(decoded.finished && decoded.exitCode == 0);
        // At least the five samples, at whatever rate the output has.
        QVERIFY2(decoded.standardOutput.size() >= 5 * 2,
                 qPrintable(QStringLiteral("%1 bytes decoded").arg(decoded.standardOutput.size())));
    }
};

// Whole sources through the job's command lines, the measuring run first where the loudness
// is evened out, as the engine runs them: several tracks, high dynamic range, loudness.
class WholeMediaTest : public RecipeMatrix {
    Q_OBJECT

    QString convert(SampleMedia sample, const ConversionSettings &settings)
    {
        // Hides the base's convert and returns the file itself, because these tests go on to
        // probe, decode or measure it.
        return convertToFile(sample, settings, m_capabilities);
    }

    // One line per stream: its kind, codec, language and name (the title; MP4 and MOV
    // players read it from the track's handler), an attachment's file name.
    static QStringList streamList(const QString &path)
    {
        QStringList streams;
        for (const QJsonValue &value : test::probeMedia(ffprobePath, path)["streams"].toArray()) {
            const QJsonObject stream = value.toObject();
            const QJsonObject tags = stream["tags"].toObject();
            const QString type = stream["codec_type"].toString();
            QStringList line = {type, stream["codec_name"].toString()};
            // Gives lines such as "audio aac eng Game". The title wins over the handler's name,
            // which is used only if there is no title, and a video line stops after the codec.
            if (type == "attachment")
                line << tags["filename"].toString();
            else if (type != "video")
                line << tags["language"].toString()
                     << tags.value("title").toString(tags["handler_name"].toString());
            streams << line.join(' ');
        }
        return streams;
    }

    // The first video frame as 8-bit RGB, of the file or of a lavfi source.
    static QByteArray firstFrame(const QStringList &input)
    {
        // The input arguments are passed whole, so a lavfi source can bring its own -f. At three
        // bytes per pixel, a frame of 160 by 90 is 43200 bytes.
        const test::ProgramResult decoded =
            test::runProgram(ffmpegPath, QStringList{"-v", "error"} + input +
                                             QStringList{"-frames:v", "1", "-pix_fmt", "rgb24",
                                                         "-f", "rawvideo", "-"});
        return decoded.finished && decoded.exitCode == 0 ? decoded.standardOutput : QByteArray();
    }

    // Integrated loudness and true peak of each audio stream, as ebur128 sums them up.
    static QList<std::pair<double, double>> loudnessOf(const QString &path, qsizetype streams)
    {
        // The summary spans several lines, so the dot has to match line breaks, and the lazy
        // quantifiers keep a match from running on into a later summary. A peak of -inf is
        // accepted, as silence gives.
        static const QRegularExpression summary(
            QStringLiteral("Summary:.*?I:\\s*(-?[0-9.]+) LUFS.*?Peak:\\s*(-?[0-9.]+|-inf) dBFS"),
            QRegularExpression::DotMatchesEverythingOption);
        QList<std::pair<double, double>> found;
        // One run per stream, since the summaries do not say here which stream they belong to.
        for (qsizetype i = 0; i < streams; ++i) {
            const test::ProgramResult run = test::runProgram(
                ffmpegPath,
                {"-hide_banner", "-nostats", "-i", path, "-filter_complex",
                 QStringLiteral("[0:a:%1]ebur128=peak=true").arg(i), "-f", "null", "-"});
            // ffmpeg sets a complex graph up twice; the first summary is of nothing.
            QRegularExpressionMatch last;
            for (const QRegularExpressionMatch &match : summary.globalMatch(run.standardError))
                last = match;
            // A stream without a summary is left out, so the list comes back shorter than asked
            // and the caller's check of its size fails.
            if (last.hasMatch())
                found.append({last.captured(1).toDouble(), last.captured(2).toDouble()});
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!toolsInstalled())
            QSKIP("the distribution's ffmpeg and ffprobe are not installed");
        prepare({SampleMedia::multiTrack, SampleMedia::highDynamicRangePq,
                 SampleMedia::highDynamicRangeHlg, SampleMedia::steppedTone});
    }

    void everyTrackInEachContainer_data()
    {
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<QStringList>("streams");
        // Both extra parameters have defaults, so rows that name neither take every track and keep
        // the metadata.
        const auto settings = [](VideoFormat format, VideoAudioHandling handling,
                                 TrackSelection tracks = TrackSelection::all,
                                 bool keepMetadata = true) {
            ConversionSettings made;
            made.videoFormat = format;
            made.videoQuality = VideoQualityTier::compact;
            made.proresProfile = ProResProfile::proxy;
            made.videoAudioHandling = handling;
            made.tracks = tracks;
            made.keepMetadata = keepMetadata;
            return made;
        };
        const auto aac = VideoAudioHandling::aacStereo;
        const auto copy = VideoAudioHandling::copyOriginal;
        // What a Matroska output is expected to keep: text subtitles, picture subtitles and the
        // font attached for them, unchanged and in this order after the audio.
        const QStringList subtitles = {"subtitle subrip eng Captions",
                                       "subtitle hdmv_pgs_subtitle deu Signs",
                                       "attachment ttf font.ttf"};
        QTest::newRow("mkv copies them all")
            << settings(VideoFormat::mkvH264, copy)
            << QStringList{"video h264", "audio aac eng Game", "audio opus fin Mic"} + subtitles;
        // Dropping the file's metadata must not touch the languages and names of the tracks, as
        // players need them to offer a choice.
        QTest::newRow("mkv without the file's metadata")
            << settings(VideoFormat::mkvHEVC, aac, TrackSelection::all, false)
            << QStringList{"video hevc", "audio aac eng Game", "audio aac fin Mic"} + subtitles;
        // MP4 takes the text subtitles only as mov_text. The picture subtitles and the font have
        // no line here, so they must be left out without failing the job.
        QTest::newRow("mp4") << settings(VideoFormat::mp4H264, aac)
                             << QStringList{"video h264", "audio aac eng Game", "audio aac fin Mic",
                                            "subtitle mov_text eng Captions"};
        // Copying is decided for each track: the first is AAC already, while the second, Opus in
        // the source, is expected as AAC.
        QTest::newRow("mp4 copying what it holds")
            << settings(VideoFormat::mp4HEVC, copy, TrackSelection::all, false)
            << QStringList{"video hevc", "audio aac eng Game", "audio aac fin Mic",
                           "subtitle mov_text eng Captions"};
        // Here it is the other way round: the AAC track becomes Opus, and the text subtitles
        // become WebVTT.
        QTest::newRow("webm") << settings(VideoFormat::webmVP9, copy)
                              << QStringList{"video vp9", "audio opus eng Game",
                                             "audio opus fin Mic", "subtitle webvtt eng Captions"};
        QTest::newRow("mov") << settings(VideoFormat::movProRes, aac)
                             << QStringList{"video prores", "audio pcm_s16le eng Game",
                                            "audio pcm_s16le fin Mic",
                                            "subtitle mov_text eng Captions"};
        QTest::newRow("remux") << settings(VideoFormat::remuxMP4, aac)
                               << QStringList{"video h264", "audio aac eng Game",
                                              "audio aac fin Mic",
                                              "subtitle mov_text eng Captions"};
        // Taking the first track leaves out the second audio track and also the subtitles and the
        // font, although MKV could hold them.
        QTest::newRow("the first tracks by default")
            << settings(VideoFormat::mkvH264, aac, TrackSelection::first)
            << QStringList{"video h264", "audio aac eng Game"};
    }
    void everyTrackInEachContainer()
    {
        QFETCH(ConversionSettings, settings);
        QFETCH(QStringList, streams);
        const QString output = convert(SampleMedia::multiTrack, settings);
        QVERIFY2(!output.isEmpty(), lastRunReport().constData());
        // Compares the whole list, so a missing track, an extra one or a changed order fails
        // alike.
        QCOMPARE(streamList(output), streams);
        // The source's default track stays the one players start with.
        const QJsonArray written = test::probeMedia(ffprobePath, output)["streams"].toArray();
        // The video comes first in each row, so index 1 is the first audio track.
        QCOMPARE(written[1].toObject()["disposition"].toObject()["default"].toInt(), 1);
        // The size is tested first because the last row has only two streams, and index 2 would be
        // out of range.
        if (streams.size() > 2 && streams[2].startsWith("audio"))
            QCOMPARE(written[2].toObject()["disposition"].toObject()["default"].toInt(), 0);
    }

    void highDynamicRangeToEachTarget_data()
    {
        QTest::addColumn<SampleMedia>("sample");
        QTest::addColumn<VideoFormat>("format");
        QTest::addColumn<QString>("pixelFormat");
        QTest::addColumn<QStringList>("colour"); // primaries, transfer, matrix
        struct Source {
            const char *name;
            SampleMedia sample;
            const char *transfer;
        };
        const Source sources[] = {{"PQ", SampleMedia::highDynamicRangePq, "smpte2084"},
                                  {"HLG", SampleMedia::highDynamicRangeHlg, "arib-std-b67"}};
        const QStringList standardRange = {"bt709", "bt709", "bt709"};
        for (const Source &source : sources) {
            // In the order of the colour column: primaries, the source's own transfer, matrix. PQ
            // and HLG differ only in the transfer, so mixing them up would show here.
            const QStringList kept = {"bt2020", source.transfer, "bt2020nc"};
            // The two H.264 targets are 8-bit and so must be tone-mapped to BT.709, tags included;
            // the other six keep ten bits and the source's colours. With two sources this gives 16
            // rows.
            const QList<std::tuple<VideoFormat, const char *, QStringList>> targets = {
                {VideoFormat::mp4HEVC, "yuv420p10le", kept},
                {VideoFormat::mkvHEVC, "yuv420p10le", kept},
                {VideoFormat::mp4AV1, "yuv420p10le", kept},
                {VideoFormat::webmVP9, "yuv420p10le", kept},
                {VideoFormat::movProRes, "yuv422p10le", kept},
                {VideoFormat::remuxMP4, "yuv420p10le", kept},
                {VideoFormat::mp4H264, "yuv420p", standardRange},
                {VideoFormat::mkvH264, "yuv420p", standardRange},
            };
            for (const auto &[format, pixelFormat, colour] : targets) {
                QTest::addRow("%s to %s", source.name, qPrintable(caseName(format)))
                    << source.sample << format << pixelFormat << colour;
            }
        }
    }
    void highDynamicRangeToEachTarget()
    {
        QFETCH(SampleMedia, sample);
        QFETCH(VideoFormat, format);
        QFETCH(QString, pixelFormat);
        QFETCH(QStringList, colour);
        ConversionSettings settings;
        settings.videoFormat = format;
        settings.videoQuality = VideoQualityTier::compact;
        settings.proresProfile = ProResProfile::proxy;
        const QString output = convert(sample, settings);
        QVERIFY2(!output.isEmpty(), lastRunReport().constData());
        const QJsonObject video =
            test::probeMedia(ffprobePath, output)["streams"].toArray().first().toObject();
        QCOMPARE(video["pix_fmt"].toString(), pixelFormat);
        QCOMPARE(QStringList({video["color_primaries"].toString(),
                              video["color_transfer"].toString(), video["color_space"].toString()}),
                 colour);
    }

    // Tone-mapped, the pattern looks as its standard range original does: washed out, as
    // when the transfer is ignored, it is more than twice as far off.
    void toneMappedPictureLooksStandard_data()
    {
        QTest::addColumn<SampleMedia>("sample");
        QTest::addColumn<VideoFormat>("format");
        QTest::newRow("PQ to H.264") << SampleMedia::highDynamicRangePq << VideoFormat::mp4H264;
        QTest::newRow("HLG to H.264") << SampleMedia::highDynamicRangeHlg << VideoFormat::mkvH264;
        QTest::newRow("PQ to GIF") << SampleMedia::highDynamicRangePq << VideoFormat::gif;
        QTest::newRow("HLG to GIF") << SampleMedia::highDynamicRangeHlg << VideoFormat::gif;
    }
    void toneMappedPictureLooksStandard()
    {
        QFETCH(SampleMedia, sample);
        QFETCH(VideoFormat, format);
        ConversionSettings settings;
        settings.videoFormat = format;
        // The pixels themselves are compared here, so the best quality is used to keep compression
        // from adding to the difference.
        settings.videoQuality = VideoQualityTier::best;
        const QString output = convert(sample, settings);
        QVERIFY2(!output.isEmpty(), lastRunReport().constData());
        const QByteArray picture = firstFrame({"-i", output});
        // The pattern at the samples' size, generated directly and tagged as standard range video,
        // stands for how the picture should look.
        const QByteArray reference = firstFrame(
            {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-vf",
             "format=yuv420p,setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:"
             "range=tv"});
        QCOMPARE(picture.size(), 160 * 90 * 3);
        // The loop below reads both arrays at the same index, so equal sizes are a precondition,
        // and an empty frame from a failed decode stops here.
        QCOMPARE(reference.size(), picture.size());
        double difference = 0;
        // QByteArray holds char, which can be signed: a level of 200 would read as -56. Going
        // through quint8 gives 0 to 255, and int keeps the subtraction from wrapping.
        for (qsizetype i = 0; i < picture.size(); ++i)
            difference += std::abs(int(quint8(picture[i])) - int(quint8(reference[i])));
        // The mean over all the colour values, so the limit does not depend on the size of the
        // picture.
        difference /= double(picture.size());
        // 26 to 30 levels of 255 apart, where an untouched transfer is 60 to 75 apart.
        QVERIFY2(difference < 40, qPrintable(QString::number(difference)));
    }

    void loudnessReachesItsTarget_data()
    {
        QTest::addColumn<SampleMedia>("sample");
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<double>("target");
        // How many audio streams the output must have measured; each of them has to meet the
        // target by itself.
        QTest::addColumn<qsizetype>("streams");
        const auto audio = [](AudioCodec codec, LoudnessTarget target,
                              ConversionMode mode = ConversionMode::audioToAudio) {
            ConversionSettings made;
            made.mode = mode;
            made.audioCodec = codec;
            made.loudness = target;
            return made;
        };
        const auto video = [](VideoFormat format, TrackSelection tracks, LoudnessTarget target) {
            ConversionSettings made;
            made.videoFormat = format;
            made.videoQuality = VideoQualityTier::compact;
            made.tracks = tracks;
            made.loudness = target;
            return made;
        };
        const auto streaming = LoudnessTarget::streaming;
        const auto broadcast = LoudnessTarget::broadcast;
        QTest::newRow("mp3 for streaming")
            << SampleMedia::steppedTone << audio(AudioCodec::mp3, streaming) << -14.0
            << qsizetype(1);
        QTest::newRow("aac for broadcast")
            << SampleMedia::steppedTone << audio(AudioCodec::aac, broadcast) << -23.0
            << qsizetype(1);
        QTest::newRow("flac for streaming")
            << SampleMedia::steppedTone << audio(AudioCodec::flac, streaming) << -14.0
            << qsizetype(1);
        QTest::newRow("opus for broadcast")
            << SampleMedia::steppedTone << audio(AudioCodec::opus, broadcast) << -23.0
            << qsizetype(1);
        // The source has two audio tracks, but a conversion to an audio file takes one, so one
        // stream is measured.
        QTest::newRow("a video's track to mp3")
            << SampleMedia::multiTrack
            << audio(AudioCodec::mp3, streaming, ConversionMode::videoToAudio) << -14.0
            << qsizetype(1);
        QTest::newRow("a video's first track")
            << SampleMedia::multiTrack
            << video(VideoFormat::mp4H264, TrackSelection::first, broadcast) << -23.0
            << qsizetype(1);
        // Both tracks have to reach -14, which needs figures for each of them from the measuring
        // run.
        QTest::newRow("every track of a video")
            << SampleMedia::multiTrack
            << video(VideoFormat::mkvH264, TrackSelection::all, streaming) << -14.0 << qsizetype(2);
        // A remux would otherwise copy the sound it can, but evening out the loudness changes the
        // samples, so these tracks have to be encoded.
        QTest::newRow("a remux's tracks")
            << SampleMedia::multiTrack
            << video(VideoFormat::remuxMP4, TrackSelection::all, broadcast) << -23.0
            << qsizetype(2);
    }
    void loudnessReachesItsTarget()
    {
        QFETCH(SampleMedia, sample);
        QFETCH(ConversionSettings, settings);
        QFETCH(double, target);
        QFETCH(qsizetype, streams);
        const QString output = convert(sample, settings);
        QVERIFY2(!output.isEmpty(), lastRunReport().constData());
        const QList<std::pair<double, double>> measured = loudnessOf(output, streams);
        // Without this, streams that could not be measured would be missing from the list and the
        // loop would pass over them in silence.
        QCOMPARE(measured.size(), streams);
        for (const auto &[integrated, truePeak] : measured) {
            const QByteArray figures =
                QStringLiteral("%1 LUFS, %2 dBTP").arg(integrated).arg(truePeak).toUtf8();
            // One unit either way is allowed: for a target of -14, anything from -15 to -13
            // passes.
            QVERIFY2(std::abs(integrated - target) <= 1.0, figures.constData());
            // The true peak has to stay at least 1 dB below full scale, so a gain that meets the
            // loudness by pushing the peaks too high fails.
            QVERIFY2(truePeak <= -1.0, figures.constData());
        }
    }
};

// RecipeMatrix is not registered: it has no slots of its own and only serves the classes that
// derive from it. The moc file comes last because the Q_OBJECT classes are defined in this source
// and it needs their full definitions.
PELKO_REGISTER_TEST(VideoRecipesTest)
PELKO_REGISTER_TEST(SourceQuirksTest)
PELKO_REGISTER_TEST(AudioRecipesTest)
PELKO_REGISTER_TEST(WholeMediaTest)
#include "tst_recipes.moc"
