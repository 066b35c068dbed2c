/*
 * Checks the FFmpeg arguments that the settings build for a video's audio, subtitle and attachment
 * streams, and the note on what is left out. The tests pass a record of the file's streams and
 * compare parts of the resulting list, which mapping() and streamOptions() cut out. One group runs
 * a clip with many tracks through the containers, another shows where "all" and "first" must
 * agree, and a third crosses subtitle codecs with containers. No FFmpeg process is started here;
 * the lists are compared as text.
 */
#include "EncoderFixtures.h"
#include "TestRegistry.h"
#include "TrackFixtures.h"

#include <QTest>

using namespace pelko;
using namespace pelko::test;

namespace {

using Metadata = std::optional<MediaMetadata>;
using Kind = MediaStream::Kind;

// With AudioToolbox off, AAC has to come out as FFmpeg's own "aac" encoder, so the expected lists
// are the same on each machine.
EncoderCapabilities software()
{
    EncoderCapabilities capabilities = everyEncoder();
    capabilities.hasAudioToolboxAAC = false;
    return capabilities;
}

// The mapping after the first video's, up to the video filters or, for a remux, the codec.
QStringList mapping(const QStringList &args)
{
    // If "0:v:0" is missing, indexOf() gives -1 and the slice starts at the head of the list, so
    // the comparison shows the whole front part.
    const qsizetype begin = args.indexOf("0:v:0") + 1;
    qsizetype end = begin;
    while (end < args.size() && args[end] != "-vf" && args[end] != "-c:v")
        ++end;
    return args.mid(begin, end - begin);
}

// The options of the kept streams: from the first audio, subtitle or attachment codec up to
// the container's flags.
QStringList streamOptions(const QStringList &args)
{
    qsizetype begin = 0;
    // Audio and subtitle codecs carry a stream index, as in -c:a:0, so a prefix is matched. With
    // none of the three present, begin reaches the end and the slice is empty.
    while (begin < args.size() && !args[begin].startsWith("-c:a") &&
           !args[begin].startsWith("-c:s") && !args[begin].startsWith("-c:t"))
        ++begin;
    qsizetype end = begin;
    // Where there is no -movflags, as can be the case for Matroska or WebM, the slice runs to the
    // end of the list.
    while (end < args.size() && args[end] != "-movflags")
        ++end;
    return args.mid(begin, end - begin);
}

// MP4 and MOV carry a track's name in handler_name. The indexes count output streams, and there is
// one subtitle entry because the clip's second subtitle is not mapped for these containers.
const QStringList mp4Names = {"-metadata:s:a:0",  "handler_name=Game", "-metadata:s:a:1",
                              "handler_name=Mic", "-metadata:s:s:0",   "handler_name=Captions"};

// Puts one video and one audio stream in front. FFmpeg counts streams per type, so the first
// subtitle passed in is still 0:s:0.
MediaMetadata withSubtitles(QList<MediaStream> subtitles)
{
    QList<MediaStream> streams = {stream(Kind::video, "h264"), stream(Kind::audio, "aac")};
    return probedVideo(streams + subtitles);
}

} // namespace

class VideoTracksTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyTrack_data()
    {
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<QStringList>("mapping");
        QTest::addColumn<QStringList>("streamOptions");
        const auto aac = VideoAudioHandling::aacStereo;
        const auto copy = VideoAudioHandling::copyOriginal;
        // Two audio tracks, two subtitles and one attachment, each mapped by its own index. -dn
        // then keeps data streams out.
        const QStringList everyMapping = {"-map", "0:a:0", "-map", "0:a:1", "-map", "0:s:0",
                                          "-map", "0:s:1", "-map", "0:t:0", "-dn"};
        // What remains for the containers other than Matroska: the second subtitle, 0:s:1, and the
        // attachment, 0:t:0, are gone.
        const QStringList withoutPictures = {"-map", "0:a:0", "-map", "0:a:1",
                                             "-map", "0:s:0", "-dn"};

        QTest::newRow("mkv copies every stream")
            << videoSettings(VideoFormat::mkvH264, copy) << everyMapping
            << QStringList{"-c:a:0", "copy",   "-c:a:1", "copy", "-c:s:0",
                           "copy",   "-c:s:1", "copy",   "-c:t", "copy"};
        QTest::newRow("mkv encodes every audio track")
            << videoSettings(VideoFormat::mkvHEVC, aac) << everyMapping
            << QStringList{"-c:a:0", "aac",    "-b:a:0", "192k",   "-c:a:1", "aac",  "-b:a:1",
                           "192k",   "-c:s:0", "copy",   "-c:s:1", "copy",   "-c:t", "copy"};
        QTest::newRow("mp4 writes text subtitles as mov_text and names its tracks")
            << videoSettings(VideoFormat::mp4H264, aac) << withoutPictures
            << QStringList{"-c:a:0", "aac",    "-b:a:0", "192k",   "-c:a:1",
                           "aac",    "-b:a:1", "192k",   "-c:s:0", "mov_text"} +
                   mp4Names;
        // Copying is decided track by track. The first audio track is copied, while the second is
        // encoded to AAC although copyOriginal is set; in the WebM row below it is the other way
        // round.
        QTest::newRow("mp4 copies what it holds")
            << videoSettings(VideoFormat::mp4HEVC, copy) << withoutPictures
            << QStringList{"-c:a:0", "copy", "-c:a:1", "aac",
                           "-b:a:1", "192k", "-c:s:0", "mov_text"} +
                   mp4Names;
        QTest::newRow("webm writes Opus and WebVTT")
            << videoSettings(VideoFormat::webmVP9, copy) << withoutPictures
            << QStringList{"-c:a:0", "libopus", "-b:a:0", "128k",   "-vbr:a:0",
                           "on",     "-c:a:1",  "copy",   "-c:s:0", "webvtt"};
        // The settings ask for AAC, yet this format gets PCM, which has no bitrate option.
        QTest::newRow("mov writes PCM")
            << videoSettings(VideoFormat::movProRes, aac) << withoutPictures
            << QStringList{"-c:a:0", "pcm_s16le", "-c:a:1", "pcm_s16le", "-c:s:0", "mov_text"} +
                   mp4Names;
        // A remux also copies where it can, although AAC is asked for; only the second audio track
        // is encoded.
        QTest::newRow("remux copies what MP4 holds")
            << videoSettings(VideoFormat::remuxMP4, aac) << withoutPictures
            << QStringList{"-c:a:0", "copy", "-c:a:1", "aac",
                           "-b:a:1", "192k", "-c:s:0", "mov_text"} +
                   mp4Names;
        // -an takes the place of the audio mappings, and the subtitle and attachment mappings
        // follow unchanged.
        QTest::newRow("mute keeps the subtitles")
            << videoSettings(VideoFormat::mkvH264, VideoAudioHandling::mute)
            << QStringList{"-an", "-map", "0:s:0", "-map", "0:s:1", "-map", "0:t:0", "-dn"}
            << QStringList{"-c:s:0", "copy", "-c:s:1", "copy", "-c:t", "copy"};
        // With keepMetadata off, the language and title of each stream have to be written out one
        // by one. The attachment needs its file name and MIME type as well, since Matroska stores
        // both with it.
        ConversionSettings bare = videoSettings(VideoFormat::mkvH264, copy);
        bare.keepMetadata = false;
        QTest::newRow("without the file's metadata each stream keeps its names")
            << bare << everyMapping
            << QStringList{"-c:a:0",
                           "copy",
                           "-c:a:1",
                           "copy",
                           "-c:s:0",
                           "copy",
                           "-c:s:1",
                           "copy",
                           "-c:t",
                           "copy",
                           "-metadata:s:a:0",
                           "language=eng",
                           "-metadata:s:a:0",
                           "title=Game",
                           "-metadata:s:a:1",
                           "language=fin",
                           "-metadata:s:a:1",
                           "title=Mic",
                           "-metadata:s:s:0",
                           "language=eng",
                           "-metadata:s:s:0",
                           "title=Captions",
                           "-metadata:s:s:1",
                           "language=deu",
                           "-metadata:s:s:1",
                           "title=Signs",
                           "-metadata:s:t:0",
                           "filename=font.ttf",
                           "-metadata:s:t:0",
                           "mimetype=application/x-truetype-font"};
    }
    void everyTrack()
    {
        QFETCH(ConversionSettings, settings);
        QFETCH(QStringList, mapping);
        QFETCH(QStringList, streamOptions);
        const QStringList args = settings.videoFFmpegArguments(multiTrackClip(), software());
        // The lists fetched above hide the functions of the same names, so the calls need the
        // leading colons.
        QCOMPARE(::mapping(args), mapping);
        QCOMPARE(::streamOptions(args), streamOptions);
    }

    // The first video and audio stream stay the default, and "all" says the same where a
    // file holds no more or is not known.
    void firstStreamsWhereNothingMore_data()
    {
        QTest::addColumn<VideoFormat>("format");
        for (VideoFormat format : allCases<VideoFormat>())
            QTest::newRow(qPrintable(caseName(format))) << format;
    }
    void firstStreamsWhereNothingMore()
    {
        QFETCH(VideoFormat, format);
        const ConversionSettings first =
            videoSettings(format, VideoAudioHandling::aacStereo, TrackSelection::first);
        const ConversionSettings all = videoSettings(format);
        // The title is there on purpose: if "all" wrote a track name for a file with a single
        // audio track, its arguments would differ from those of "first".
        const MediaMetadata single = probedVideo(
            {stream(Kind::video, "h264"), stream(Kind::audio, "aac", {{"title", "Main"}})});
        const QStringList expected = first.videoFFmpegArguments(single, software());
        QCOMPARE(all.videoFFmpegArguments(single, software()), expected);
        // With "first", the additional streams of the large clip must leave no trace in the
        // arguments.
        QCOMPARE(first.videoFFmpegArguments(multiTrackClip(), software()), expected);
        // Without a probed record the further streams are unknown, so "all" has to fall back to
        // what "first" does.
        QCOMPARE(all.videoFFmpegArguments(std::nullopt, software()),
                 first.videoFFmpegArguments(std::nullopt, software()));
        // The question mark makes the mapping optional, so FFmpeg does not fail on a video without
        // sound. A GIF holds no audio and gets -an instead.
        const QStringList firstMapping = format == VideoFormat::gif
                                             ? QStringList{"-an", "-sn", "-dn"}
                                             : QStringList{"-map", "0:a:0?", "-sn", "-dn"};
        QCOMPARE(mapping(expected), firstMapping);
    }

    void subtitleFormats_data()
    {
        QTest::addColumn<VideoFormat>("format");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("written"); // empty: left out
        const QList<std::pair<VideoFormat, QString>> targets = {{VideoFormat::mkvH264, "mkv"},
                                                                {VideoFormat::mp4AV1, "mp4"},
                                                                {VideoFormat::movProRes, "mov"},
                                                                {VideoFormat::webmVP9, "webm"}};
        // One line of the expected table: a source codec and the codec option expected in each
        // container. MOV has no column of its own and is checked against the mp4 one.
        struct Source {
            const char *codec;
            const char *mkv;
            const char *mp4;
            const char *webm;
        };
        // Text subtitles can be converted, so they reach all the containers; Matroska copies the
        // first three and turns mov_text and microdvd into srt. Image subtitles cannot become
        // text, so the PGS, DVD and DVB ones are copied into Matroska and dropped elsewhere, and
        // xsub is dropped everywhere.
        const Source sources[] = {
            {"subrip", "copy", "mov_text", "webvtt"},
            {"ass", "copy", "mov_text", "webvtt"},
            {"webvtt", "copy", "mov_text", "webvtt"},
            {"mov_text", "srt", "mov_text", "webvtt"},
            {"microdvd", "srt", "mov_text", "webvtt"},
            {"hdmv_pgs_subtitle", "copy", "", ""},
            {"dvd_subtitle", "copy", "", ""},
            {"dvb_subtitle", "copy", "", ""},
            {"xsub", "", "", ""},
            {"", "", "", ""},
        };
        for (const Source &source : sources) {
            for (const auto &[format, container] : targets) {
                const char *written = container == "mkv"    ? source.mkv
                                      : container == "webm" ? source.webm
                                                            : source.mp4;
                // Qt Test stores a const char * in a QString column as a QString, so the table can
                // hold plain literals.
                QTest::addRow("%s to %s", source.codec, qPrintable(container))
                    << format << source.codec << written;
            }
        }
    }
    void subtitleFormats()
    {
        QFETCH(VideoFormat, format);
        QFETCH(QString, source);
        QFETCH(QString, written);
        const ConversionSettings settings = videoSettings(format);
        const MediaMetadata metadata = withSubtitles({stream(Kind::subtitle, qPrintable(source))});
        const QStringList args = settings.videoFFmpegArguments(metadata, software());
        // The dropped subtitle was the only one, so subtitles are switched off as a whole with -sn
        // and the user is told by the note.
        if (written.isEmpty()) {
            QVERIFY(args.contains("-sn"));
            QVERIFY(!args.contains("-c:s:0"));
            QCOMPARE(settings.leftOutNote(metadata), QStringLiteral("1 image subtitle left out"));
        } else {
            // mid(2) skips the two arguments that map the audio track.
            QCOMPARE(mapping(args).mid(2), QStringList({"-map", "0:s:0", "-dn"}));
            // If the option were missing, the index would be -1 + 1 = 0 and the first argument
            // would be compared, which fails the test without reading out of range.
            QCOMPARE(args.value(args.indexOf("-c:s:0") + 1), written);
            QCOMPARE(settings.leftOutNote(metadata), std::nullopt);
        }
    }

    void leftOutNote_data()
    {
        QTest::addColumn<ConversionSettings>("settings");
        QTest::addColumn<std::optional<QString>>("note");
        const std::optional<QString> none;
        QTest::newRow("mp4") << videoSettings(VideoFormat::mp4H264)
                             << std::optional<QString>("2 image subtitles left out");
        QTest::newRow("remux") << videoSettings(VideoFormat::remuxMP4)
                               << std::optional<QString>("2 image subtitles left out");
        QTest::newRow("mkv keeps them") << videoSettings(VideoFormat::mkvHEVC) << none;
        // Here the user chose to keep one track, so nothing is reported as lost.
        QTest::newRow("first track only, by choice")
            << videoSettings(VideoFormat::mp4H264, VideoAudioHandling::aacStereo,
                             TrackSelection::first)
            << none;
        QTest::newRow("gif keeps one stream") << videoSettings(VideoFormat::gif) << none;
        // The video format stays MP4, but the mode alone decides that no video is written and so
        // no note is due.
        ConversionSettings extract = videoSettings(VideoFormat::mp4H264);
        extract.mode = ConversionMode::videoToAudio;
        QTest::newRow("audio from a video") << extract << none;
    }
    void leftOutNote()
    {
        QFETCH(ConversionSettings, settings);
        QFETCH(std::optional<QString>, note);
        // A text subtitle stands between two image ones. MP4 keeps it as mov_text, so the note has
        // to count 2, not 3.
        const MediaMetadata metadata = withSubtitles({stream(Kind::subtitle, "hdmv_pgs_subtitle"),
                                                      stream(Kind::subtitle, "subrip"),
                                                      stream(Kind::subtitle, "dvd_subtitle")});
        QCOMPARE(settings.leftOutNote(metadata), note);
    }
};

// The class is defined in a .cpp file, so moc's output has to be included after it; without that
// its meta-object would be missing at link time.
PELKO_REGISTER_TEST(VideoTracksTest)
#include "tst_videotracks.moc"
