/*
 * Follows the loudness feature through its two ffmpeg runs. The first run measures: its command
 * line is checked, then the reading of the figures loudnorm prints. The second run converts: the
 * figures become a filter, and the filter goes into the options of a video's tracks or of an audio
 * file. One set of figures, measured, ties the steps together, as it is what the parser must
 * return and what the expected filters are written from. Silence, tracks left out and loudness
 * switched off are followed through the steps as well.
 */
#include "EncoderFixtures.h"
#include "TestRegistry.h"
#include "TrackFixtures.h"
#include "model/FFmpegCommandLine.h"

#include <QTest>

#include <limits>

using namespace pelko;
using namespace pelko::test;

namespace {

using Measurements = std::optional<QList<LoudnessMeasurement>>;
using Kind = MediaStream::Kind;

// What loudnorm prints as -inf for digital silence, both as loudness and as peak.
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

// What loudnorm prints at the info level at its end, for the filter numbered `index`.
QString printed(int index, const char *integrated, const char *peak = "-4.47",
                const char *offset = "0.50")
{
    // The first arg call fills %1, and the second puts its three strings into the lowest places
    // left, %2 to %4. Range and threshold are fixed at 2.40 and -37.78, so the expected
    // measurements have to carry those two. The output figures are there as in real output, and no
    // expected value contains them.
    return QStringLiteral("[Parsed_loudnorm_%1 @ 0x55eba39b1780] \n{\n"
                          "\t\"input_i\" : \"%2\",\n\t\"input_tp\" : \"%3\",\n"
                          "\t\"input_lra\" : \"2.40\",\n\t\"input_thresh\" : \"-37.78\",\n"
                          "\t\"output_i\" : \"-14.02\",\n\t\"output_tp\" : \"-1.00\",\n"
                          "\t\"output_lra\" : \"2.10\",\n\t\"output_thresh\" : \"-24.06\",\n"
                          "\t\"normalization_type\" : \"dynamic\",\n"
                          "\t\"target_offset\" : \"%4\"\n}\n")
        .arg(index)
        .arg(QLatin1String(integrated), QLatin1String(peak), QLatin1String(offset));
}

// The lines ffmpeg prints before, at the info level.
const QString preamble =
    QStringLiteral("Input #0, wav, from 'in.wav':\n  Duration: 00:00:04.00, bitrate: 768 kb/s\n"
                   "  Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 48000 Hz, mono, s16\n"
                   "Stream mapping:\n  Stream #0:0 (pcm_s16le) -> loudnorm\n"
                   "size=N/A time=00:00:04.00 bitrate=N/A speed= 321x\n");

// The figures that printed gives with an integrated loudness of -27.47 and its defaults, in the
// order integrated, peak, range, threshold, offset.
const LoudnessMeasurement measured{-27.47, -4.47, 2.40, -37.78, 0.50};

// The targets are written bare and the measured figures with two decimals, so a range of 2.4 has
// to appear as 2.40.
const QString streamingFilter = QStringLiteral(
    "loudnorm=I=-14:TP=-1:LRA=20:measured_I=-27.47:measured_TP=-4.47:measured_LRA=2.40:"
    "measured_thresh=-37.78:offset=0.50:linear=true");

QString broadcastFilter(const char *integrated)
{
    // Differs from the streaming filter in its target of -23 instead of -14. The integrated
    // loudness is a parameter because a test with two tracks needs two filters.
    return QStringLiteral("loudnorm=I=-23:TP=-1:LRA=20:measured_I=%1:measured_TP=-4.47:"
                          "measured_LRA=2.40:measured_thresh=-37.78:offset=0.50:linear=true")
        .arg(QLatin1String(integrated));
}

// Works on its own copy, so a settings value can be built and evened in one expression within a
// row.
ConversionSettings evened(ConversionSettings settings, LoudnessTarget target)
{
    settings.loudness = target;
    return settings;
}

ConversionSettings audioSettings(AudioCodec codec, LoudnessTarget target)
{
    ConversionSettings settings;
    // The mode has to be set here because audioOutputs passes it on to the builder.
    settings.mode = ConversionMode::audioToAudio;
    settings.audioCodec = codec;
    settings.loudness = target;
    return settings;
}

// The default of 200 seconds keeps the padding for very short files out of the expected options;
// the row for that padding passes 0.01.
MediaMetadata audioAt(int sampleRate, double duration = 200)
{
    MediaMetadata metadata;
    metadata.didProbeStreams = true;
    metadata.duration = duration;
    metadata.hasAudio = true;
    metadata.audioCodec = QStringLiteral("FLAC");
    metadata.audioChannels = 2;
    metadata.audioSampleRate = sampleRate;
    return metadata;
}

// From the first audio codec up to the container's flags.
QStringList audioOptions(const QStringList &args)
{
    // Matching the start of the argument finds both -c:a and the numbered -c:a:0. The cut ends
    // before -movflags or the first subtitle codec, and without an audio codec the result is
    // empty.
    qsizetype begin = 0;
    while (begin < args.size() && !args[begin].startsWith("-c:a"))
        ++begin;
    qsizetype end = begin;
    while (end < args.size() && args[end] != "-movflags" && !args[end].startsWith("-c:s"))
        ++end;
    return args.mid(begin, end - begin);
}

} // namespace

class LoudnessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The count is the number of loudnorm filters that were run. The result has one measurement
    // for each of them or is no list at all, so a caller never gets figures for part of the
    // tracks.
    void measurements_data()
    {
        QTest::addColumn<QString>("standardError");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<Measurements>("expected");
        const LoudnessMeasurement quiet{-40.25, -20.00, 2.40, -37.78, 1.25};

        QTest::newRow("one stream")
            << preamble + printed(0, "-27.47") << qsizetype(1) << Measurements({measured});
        // Filter 1 prints before filter 0 here, and the number in the brackets decides the place,
        // not the order of printing.
        QTest::newRow("two streams, in the order of their filters")
            << preamble + printed(1, "-40.25", "-20.00", "1.25") + printed(0, "-27.47")
            << qsizetype(2) << Measurements({measured, quiet});
        // Infinite figures are valid numbers to the parser. That the track is silent is settled
        // later, when the filter is built.
        QTest::newRow("a silent stream")
            << printed(0, "-inf", "-inf", "inf") << qsizetype(1)
            << Measurements({{minusInfinity, minusInfinity, 2.40, -37.78,
                              std::numeric_limits<double>::infinity()}});
        // A title can hold text that looks just like a result. It is printed before the real one,
        // so the later block for the same filter has to win: -27.47 and not -5.00.
        QTest::newRow("a file's tag printed the same way first")
            << QStringLiteral("  Metadata:\n    title           : ") + printed(0, "-5.00") +
                   preamble + printed(0, "-27.47")
            << qsizetype(1) << Measurements({measured});
        // The title names filter 1, but the figures that follow it belong to filter 0. A parser
        // that gave a name the next braces it met would mix up the two tracks.
        QTest::newRow("a tag that names a filter without its figures")
            << QStringLiteral("    title : [Parsed_loudnorm_1 @ 0x1] no figures\n") +
                   printed(0, "-27.47") + printed(1, "-40.25", "-20.00", "1.25")
            << qsizetype(2) << Measurements({measured, quiet});
        // Filter 0 has its figures and filter 1 has none, so the whole result is empty.
        QTest::newRow("one of two missing")
            << preamble + printed(0, "-27.47") << qsizetype(2) << Measurements();
        QTest::newRow("a figure that is no number")
            << printed(0, "loud") << qsizetype(1) << Measurements();
        QTest::newRow("nothing printed") << preamble << qsizetype(1) << Measurements();
        // Number 3 is out of range when one filter was run, and filter 0 is still without figures.
        QTest::newRow("a filter beyond those run")
            << printed(3, "-27.47") << qsizetype(1) << Measurements();
    }
    void measurements()
    {
        QFETCH(QString, standardError);
        QFETCH(qsizetype, count);
        QFETCH(Measurements, expected);
        QCOMPARE(parseLoudnessMeasurements(standardError, count), expected);
    }

    // An empty filter means that the track is left as it is, which differs from a missing
    // measurement: that still gives a filter, only without the measured figures.
    void filters_data()
    {
        QTest::addColumn<LoudnessTarget>("target");
        QTest::addColumn<std::optional<LoudnessMeasurement>>("measurement");
        QTest::addColumn<QString>("filter");
        using Measured = std::optional<LoudnessMeasurement>;
        QTest::newRow("streaming")
            << LoudnessTarget::streaming << Measured(measured) << streamingFilter;
        QTest::newRow("broadcast")
            << LoudnessTarget::broadcast << Measured(measured) << broadcastFilter("-27.47");
        // Without figures loudnorm has to work in a single pass, so neither the measured values
        // nor linear=true are given.
        QTest::newRow("not measured: one pass")
            << LoudnessTarget::streaming << Measured() << "loudnorm=I=-14:TP=-1:LRA=20";
        // No gain brings silence to a target, and minus infinity could not be written as a
        // measured value.
        QTest::newRow("silence has nothing to even out")
            << LoudnessTarget::streaming << Measured({minusInfinity, minusInfinity, 0, -70, 0})
            << QString();
        // Here the loudness is finite, but at -75 it lies under the -70 LUFS below which the EBU R
        // 128 measurement ignores sound.
        QTest::newRow("below the gate")
            << LoudnessTarget::broadcast << Measured({-75, -60, 0, -85, 50}) << QString();
        // Each figure is held to its own range: 2.5 and 3 come down to 0, 120 and 150 to 99, and
        // -120 comes up to -99. An option outside its range would make ffmpeg refuse the whole
        // filter.
        QTest::newRow("figures beyond loudnorm's bounds are held to them")
            << LoudnessTarget::broadcast << Measured({2.5, 120, 150, 3, -120})
            << "loudnorm=I=-23:TP=-1:LRA=20:measured_I=0.00:measured_TP=99.00:"
               "measured_LRA=99.00:measured_thresh=0.00:offset=-99.00:linear=true";
        // For a command line shown before anything has been measured. The names in angle brackets
        // are the keys of the report that loudnorm prints, so a reader can see which figure goes
        // where.
        QTest::newRow("to be measured")
            << LoudnessTarget::streaming << Measured(LoudnessMeasurement::toBeMeasured())
            << "loudnorm=I=-14:TP=-1:LRA=20:measured_I=<input_i>:measured_TP=<input_tp>:"
               "measured_LRA=<input_lra>:measured_thresh=<input_thresh>:"
               "offset=<target_offset>:linear=true";
    }
    void filters()
    {
        QFETCH(LoudnessTarget, target);
        QFETCH(std::optional<LoudnessMeasurement>, measurement);
        QFETCH(QString, filter);
        QCOMPARE(loudnessFilter(target, measurement), filter);
    }

    void measuringCommandLine_data()
    {
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<MediaMetadata>("source");
        QTest::addColumn<QStringList>("expected"); // empty: no measuring run
        // The measuring filter has the same targets as the converting one, since the offset it
        // reports depends on them.
        const QString streaming = QStringLiteral("loudnorm=I=-14:TP=-1:LRA=20:print_format=json");
        // The info level is needed because loudnorm prints its report there; a quieter level would
        // leave the parser nothing to read. The progress goes to standard output, apart from the
        // report on standard error.
        const QStringList leading = {"-hide_banner", "-v",       "info", "-progress",
                                     "pipe:1",       "-nostats", "-i",   "/in/a.mkv"};
        // The null format decodes and filters everything but writes no file.
        const QStringList nullOutput = {"-f", "null", "-"};
        const QStringList one =
            leading +
            QStringList{"-filter_complex", "[0:a:0]" + streaming + "[m0]", "-map", "[m0]"} +
            nullOutput;
        // Fixes the target, so the rows differ only in format, audio handling and tracks.
        const auto streamingVideo = [](VideoFormat format, VideoAudioHandling handling,
                                       TrackSelection tracks) {
            return evened(videoSettings(format, handling, tracks), LoudnessTarget::streaming);
        };

        QTest::newRow("audio") << audioSettings(AudioCodec::mp3, LoudnessTarget::streaming)
                               << audioAt(44100) << one;
        // The clip has two audio tracks and the selection takes the first, so the command is the
        // same as for a file with one.
        QTest::newRow("a video's first track")
            << streamingVideo(VideoFormat::mp4H264, VideoAudioHandling::aacStereo,
                              TrackSelection::first)
            << multiTrackClip() << one;
        // Each track gets a loudnorm and a labelled output of its own. With one filter per chain,
        // the numbers in the printed report follow the order of the tracks, which is what the
        // parser relies on.
        QTest::newRow("every track of a video")
            << streamingVideo(VideoFormat::mkvH264, VideoAudioHandling::copyOriginal,
                              TrackSelection::all)
            << multiTrackClip()
            << leading +
                   QStringList{"-filter_complex",
                               "[0:a:0]" + streaming + "[m0];[0:a:1]" + streaming + "[m1]",
                               "-map",
                               "[m0]",
                               "-map",
                               "[m1]"} +
                   nullOutput;
        // From here on the rows expect an empty list: with nothing to even out, no measuring run
        // takes place.
        QTest::newRow("loudness off") << audioSettings(AudioCodec::mp3, LoudnessTarget::off)
                                      << audioAt(44100) << QStringList();
        QTest::newRow("muted") << streamingVideo(VideoFormat::mp4H264, VideoAudioHandling::mute,
                                                 TrackSelection::all)
                               << multiTrackClip() << QStringList();
        // The audio handling still asks for AAC, but a GIF has no sound, so the format decides.
        QTest::newRow("gif") << streamingVideo(VideoFormat::gif, VideoAudioHandling::aacStereo,
                                               TrackSelection::all)
                             << multiTrackClip() << QStringList();
        // Both are needed, as probedVideo sets hasAudio whatever the stream list holds.
        MediaMetadata silentVideo = probedVideo({stream(Kind::video, "h264")});
        silentVideo.hasAudio = false;
        QTest::newRow("a video without audio")
            << streamingVideo(VideoFormat::mp4H264, VideoAudioHandling::aacStereo,
                              TrackSelection::all)
            << silentVideo << QStringList();
    }
    void measuringCommandLine()
    {
        QFETCH(ConversionSettings, settings);
        QFETCH(MediaMetadata, source);
        QFETCH(QStringList, expected);
        QCOMPARE(loudnessMeasuringCommandLine(settings, "/in/a.mkv", source), expected);
    }

    // A video's evened track is encoded, never copied, at its own rate.
    void videoTracks_data()
    {
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<QList<LoudnessMeasurement>>("figures");
        QTest::addColumn<QStringList>("expected");
        const auto aac = VideoAudioHandling::aacStereo;
        const auto copy = VideoAudioHandling::copyOriginal;
        const auto first = TrackSelection::first;
        // The same figures as in the silent row of the filter test, which give an empty filter.
        const LoudnessMeasurement silent{minusInfinity, minusInfinity, 0, -70, 0};
        const QList<LoudnessMeasurement> one = {measured};

        // The rate is that of the clip's first track. It has to be named because loudnorm can
        // resample to 192 kHz for its work, and the encoder would otherwise be fed from that.
        QTest::newRow("mp4, first track")
            << evened(videoSettings(VideoFormat::mp4H264, aac, first), LoudnessTarget::streaming)
            << one << QStringList{"-c:a",      "aac",           "-b:a", "192k",
                                  "-filter:a", streamingFilter, "-ar",  "44100"};
        // A copied stream cannot pass through a filter, so the wish to copy gives way and the AAC
        // track is encoded as AAC again.
        QTest::newRow("mkv copy is encoded instead")
            << evened(videoSettings(VideoFormat::mkvH264, copy, first), LoudnessTarget::broadcast)
            << one
            << QStringList{"-c:a", "aac",  "-b:a", "192k", "-filter:a", broadcastFilter("-27.47"),
                           "-ar",  "44100"};
        // The first track is at 44.1 kHz, a rate that libopus does not take, so 48 kHz stands here
        // in place of the source's own.
        QTest::newRow("webm Opus at 48 kHz")
            << evened(videoSettings(VideoFormat::webmVP9, copy, first), LoudnessTarget::streaming)
            << one << QStringList{"-c:a", "libopus",   "-b:a",          "128k", "-vbr",
                                  "on",   "-filter:a", streamingFilter, "-ar",  "48000"};
        QTest::newRow("remux encodes what it would copy")
            << evened(videoSettings(VideoFormat::remuxMP4, aac, first), LoudnessTarget::streaming)
            << one << QStringList{"-c:a",      "aac",           "-b:a", "192k",
                                  "-filter:a", streamingFilter, "-ar",  "44100"};
        // Once there are several tracks, each option carries the number of its output track.
        // Loudness and rate differ between the two: -27.47 at 44100 for the first, -40.00 at 48000
        // for the second.
        QTest::newRow("every track, each by its own figures")
            << evened(videoSettings(VideoFormat::mkvH264, copy), LoudnessTarget::broadcast)
            << QList<LoudnessMeasurement>{measured, {-40.00, -4.47, 2.40, -37.78, 0.50}}
            << QStringList{"-c:a:0",      "aac",
                           "-b:a:0",      "192k",
                           "-filter:a:0", broadcastFilter("-27.47"),
                           "-ar:a:0",     "44100",
                           "-c:a:1",      "aac",
                           "-b:a:1",      "192k",
                           "-filter:a:1", broadcastFilter("-40.00"),
                           "-ar:a:1",     "48000"};
        // The second track gets neither a filter nor a rate, only the encoder options. It is not
        // copied, although the settings ask for that and nothing is done to its sound.
        QTest::newRow("a silent track is encoded as it is")
            << evened(videoSettings(VideoFormat::mkvH264, copy), LoudnessTarget::streaming)
            << QList<LoudnessMeasurement>{measured, silent}
            << QStringList{"-c:a:0",  "aac",   "-b:a:0", "192k", "-filter:a:0", streamingFilter,
                           "-ar:a:0", "44100", "-c:a:1", "aac",  "-b:a:1",      "192k"};
    }
    void videoTracks()
    {
        QFETCH(ConversionSettings, settings);
        QFETCH(QList<LoudnessMeasurement>, figures);
        QFETCH(QStringList, expected);
        // The default capabilities will do, as the video options are cut away before the
        // comparison.
        const QStringList args =
            settings.videoFFmpegArguments(multiTrackClip(), EncoderCapabilities{}, figures);
        QCOMPARE(audioOptions(args), expected);
    }

    void audioOutputs_data()
    {
        // The tail is what the loudness adds. The encoder options before it are not written out,
        // since the test takes them from a run with the loudness off.
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<std::optional<MediaMetadata>>("source");
        QTest::addColumn<QList<LoudnessMeasurement>>("figures");
        QTest::addColumn<QStringList>("tail"); // after the encoder options
        using Source = std::optional<MediaMetadata>;
        const QList<LoudnessMeasurement> one = {measured};
        const QStringList streaming = {"-af", streamingFilter};

        QTest::newRow("mp3 keeps the source's rate")
            << audioSettings(AudioCodec::mp3, LoudnessTarget::streaming) << Source(audioAt(44100))
            << one << QStringList{"-ar", "44100"} + streaming;
        // MP3 goes no higher than 48 kHz, so a 96 kHz source is brought down, while the FLAC row
        // below keeps the full rate.
        QTest::newRow("mp3 from 96 kHz at its own bound")
            << audioSettings(AudioCodec::mp3, LoudnessTarget::streaming) << Source(audioAt(96000))
            << one << QStringList{"-ar", "48000"} + streaming;
        QTest::newRow("flac at 96 kHz")
            << audioSettings(AudioCodec::flac, LoudnessTarget::broadcast) << Source(audioAt(96000))
            << one << QStringList{"-ar", "96000", "-af", broadcastFilter("-27.47")};
        // Opus encodes at 48, 24, 16, 12 or 8 kHz. 44.1 kHz is not among them and becomes 48 kHz,
        // while the 16 kHz of the next row is and stays.
        QTest::newRow("opus from 44.1 kHz at 48 kHz")
            << audioSettings(AudioCodec::opus, LoudnessTarget::streaming) << Source(audioAt(44100))
            << one << QStringList{"-ar", "48000"} + streaming;
        QTest::newRow("opus from 16 kHz keeps it")
            << audioSettings(AudioCodec::opus, LoudnessTarget::streaming) << Source(audioAt(16000))
            << one << QStringList{"-ar", "16000"} + streaming;
        // The source is at 48 kHz, so the expected 44100 can only come from the settings.
        ConversionSettings chosenRate = audioSettings(AudioCodec::wav, LoudnessTarget::streaming);
        chosenRate.audioSampleRate = AudioSampleRate::hz44100;
        QTest::newRow("the chosen rate stands") << chosenRate << Source(audioAt(48000)) << one
                                                << QStringList{"-ar", "44100"} + streaming;
        // With no source to ask, the rate cannot be kept and 48 kHz is the fallback.
        QTest::newRow("unprobed at 48 kHz")
            << audioSettings(AudioCodec::aac, LoudnessTarget::streaming) << Source() << one
            << QStringList{"-ar", "48000"} + streaming;
        // An empty tail means that the arguments equal the plain recipe, without even a rate.
        QTest::newRow("silence is not filtered")
            << audioSettings(AudioCodec::mp3, LoudnessTarget::streaming) << Source(audioAt(44100))
            << QList<LoudnessMeasurement>{{minusInfinity, minusInfinity, 0, -70, 0}}
            << QStringList();
        // At 44.1 kHz, 0.01 seconds are 441 samples. The padding brings the output to 0.05
        // seconds, or 2205 samples, and comes after loudnorm in the same -af, because a second -af
        // would replace the first.
        QTest::newRow("a few samples are padded after")
            << audioSettings(AudioCodec::aac, LoudnessTarget::streaming)
            << Source(audioAt(44100, 0.01)) << one
            << QStringList{"-ar", "44100", "-af", streamingFilter + ",apad=whole_dur=0.05"};
        // Figures are passed in although the loudness is off, and they must have no effect.
        QTest::newRow("off") << audioSettings(AudioCodec::mp3, LoudnessTarget::off)
                             << Source(audioAt(44100)) << one << QStringList();
    }
    void audioOutputs()
    {
        QFETCH(ConversionSettings, settings);
        QFETCH(std::optional<MediaMetadata>, source);
        QFETCH(QList<LoudnessMeasurement>, figures);
        QFETCH(QStringList, tail);
        const QStringList args =
            settings.audioFFmpegArguments(settings.mode, source, everyEncoder(), figures);
        // The same settings with only the loudness switched off give the recipe to compare
        // against.
        ConversionSettings off = settings;
        off.loudness = LoudnessTarget::off;
        const QStringList without = off.audioFFmpegArguments(settings.mode, source, everyEncoder());
        // The loudness adds to the recipe's end and takes nothing from it.
        QStringList recipe = without;
        // A rate already in the recipe moves to the tail, so the option and its value are taken
        // out together. This happens only when the tail has a rate of its own; otherwise the
        // recipe's must still be there.
        if (const qsizetype rate = recipe.indexOf("-ar"); rate >= 0 && tail.contains("-ar"))
            recipe.remove(rate, 2);
        // The same goes for a filter in the plain recipe, since the tail's -af then holds the
        // whole chain.
        if (const qsizetype pad = recipe.indexOf("-af"); pad >= 0 && tail.contains("-af"))
            recipe.remove(pad, 2);
        // Compares the full lists, so an option that is lost, doubled or out of place fails as
        // well as a wrong value.
        QCOMPARE(args, recipe + tail);
    }
};

PELKO_REGISTER_TEST(LoudnessTest)
#include "tst_loudness.moc"
