/*
 * Feeds JSON as ffprobe prints it, from fixture files and inline text, to FFprobeOutput::parse and
 * compares the resulting MediaMetadata. Each data function fills a table that the test function of
 * the same name reads row by row: parse compares the whole result, while rotation and frameRate
 * look at a single field. The numbers table calls the two text-to-number helpers directly. The
 * small builders at the top keep a row down to the JSON fields and the expected values that matter
 * to it.
 */
#include "TestRegistry.h"
#include "toolchain/FFprobeOutput.h"

#include <QFile>
#include <QTest>

using namespace pelko;

namespace {

// Stops the whole run when the file cannot be opened: an empty array would otherwise pass for bad
// JSON and satisfy the rows that expect a failure.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(PELKO_FIXTURES_DIR "/ffprobe/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// One video stream whose fields the row fills in.
QByteArray videoStream(const char *fields)
{
    return QByteArray(R"({"streams":[{"index":0,"codec_type":"video","codec_name":"h264",)") +
           fields + "}]}";
}

// The audio counterpart of videoStream. The prefix ends in a comma, so `fields` must hold at least
// one key and value, without a trailing comma.
QByteArray audioStream(const char *fields)
{
    return QByteArray(R"({"streams":[{"index":0,"codec_type":"audio","codec_name":"aac",)") +
           fields + "}]}";
}

// Expected result of a successful parse: the default metadata with didProbeStreams set, then
// whatever `fill` changes. A field that a row leaves out is thereby expected to keep its default,
// which the comparison of whole objects checks. A plain function pointer is enough because the
// rows' lambdas capture nothing.
MediaMetadata probed(void (*fill)(MediaMetadata &))
{
    MediaMetadata metadata;
    metadata.didProbeStreams = true;
    fill(metadata);
    return metadata;
}

} // namespace

using Expected = std::optional<MediaMetadata>;

class FFprobeOutputTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Expected>("expected");
        // An empty optional stands for a parse that gives no metadata at all, as opposed to
        // metadata with nothing filled in.
        const Expected failed;

        QTest::newRow("mp3 with cover picture")
            << fixture("cover-art-mp3.json") << Expected(probed([](MediaMetadata &m) {
                   m.duration = 3.03;
                   m.bitRate = 129376;
                   m.hasAudio = true;
                   m.audioCodec = "MP3";
                   m.audioSampleRate = 44100;
                   m.audioChannels = 2;
                   // The cover goes to the attached picture fields alone: hasVideo keeps its
                   // default and `streams` lists just the audio.
                   m.attachedPicStreamIndex = 1;
                   m.attachedPicCodec = "mjpeg";
                   m.streams = {{MediaStream::Kind::audio, "mp3", 44100, {}}};
               }));
        QTest::newRow("phone video rotated by side data")
            << fixture("phone-side-data-rotation.json") << Expected(probed([](MediaMetadata &m) {
                   m.duration = 12.5;
                   m.hasVideo = true;
                   m.videoCodec = "H264";
                   // The upright size, with the sides already exchanged for the rotation;
                   // rotation_data covers that rule on its own.
                   m.width = 1080;
                   m.height = 1920;
                   // Written as a division to get the same double as the parsed fraction
                   // 30000/1001, since optionals are compared exactly.
                   m.frameRate = 30000.0 / 1001.0;
                   m.hasAudio = true;
                   m.audioCodec = "AAC";
                   m.audioSampleRate = 48000;
                   m.audioChannels = 2;
                   m.streams = {{MediaStream::Kind::video, "h264", std::nullopt, {}},
                                {MediaStream::Kind::audio, "aac", 48000, {}}};
               }));
        // One value of the wrong JSON type loses the whole result, not merely its own field. The
        // rows marked as failing below pin this for other fields.
        QTest::newRow("channels as text fails the decode")
            << fixture("wrong-type-channels.json") << failed;
        QTest::newRow("not json") << QByteArray("Invalid data found when processing input")
                                  << failed;
        // Valid JSON, but the top level has to be an object.
        QTest::newRow("json array") << QByteArray("[]") << failed;
        // Durations are expected as text, so even a sensible number is refused.
        QTest::newRow("duration as number fails")
            << QByteArray(R"({"format":{"duration":12.5}})") << failed;
        // The replacement edits the prefix that videoStream adds, turning its numeric index into
        // text.
        QTest::newRow("index as text fails")
            << videoStream(R"("width":1)").replace(R"("index":0)", R"("index":"0")") << failed;
        // A size has to be a whole number; 1.5 is neither rounded nor dropped.
        QTest::newRow("fractional width fails") << videoStream(R"("width":1.5)") << failed;
        // Tag values have to be text, while the rotation in side data has to be a number, as the
        // next row shows.
        QTest::newRow("numeric tag value fails")
            << videoStream(R"("tags":{"rotate":90})") << failed;
        QTest::newRow("rotation as text fails")
            << videoStream(R"("side_data_list":[{"rotation":"90"}])") << failed;
        // Success without any facts: an object is there, so the result has a value with only
        // didProbeStreams set.
        QTest::newRow("empty object")
            << QByteArray("{}") << Expected(probed([](MediaMetadata &) {}));
        // A null counts as a missing key, not as a wrong type. The stream is still listed by its
        // codec_type, with an empty codec name, and audioCodec stays unset.
        QTest::newRow("nulls leave fields absent")
            << QByteArray(R"({"format":null,"streams":[{"index":null,"codec_type":"audio",)"
                          R"("codec_name":null,"channels":null,"sample_rate":null}]})")
            << Expected(probed([](MediaMetadata &m) {
                   m.hasAudio = true;
                   m.streams = {{MediaStream::Kind::audio, "", std::nullopt, {}}};
               }));
        QTest::newRow("unknown keys ignored")
            << QByteArray(R"({"programs":[1],"format":{"duration":"2","nb_streams":3}})")
            << Expected(probed([](MediaMetadata &m) { m.duration = 2; }));
        // "0.000000" is read as unknown, so the length comes from the stream's own "4.5".
        QTest::newRow("zero format duration is missing")
            << QByteArray(R"({"format":{"duration":"0.000000"},"streams":[{"codec_type":"video",)"
                          R"("codec_name":"h264","duration":"4.5"}]})")
            << Expected(probed([](MediaMetadata &m) {
                   m.duration = 4.5;
                   m.hasVideo = true;
                   m.videoCodec = "H264";
                   m.streams = {{MediaStream::Kind::video, "h264", std::nullopt, {}}};
               }));
        QTest::newRow("container format")
            << QByteArray(R"({"format":{"format_name":"ogg"}})")
            << Expected(probed([](MediaMetadata &m) { m.containerFormat = "ogg"; }));
        // Without a codec_name the list holds an empty string, while audioCodec is left at its
        // default.
        QTest::newRow("sample rate and bit rate")
            << QByteArray(R"({"format":{"bit_rate":"320000"},"streams":[{"codec_type":"audio",)"
                          R"("sample_rate":"44100","channels":6}]})")
            << Expected(probed([](MediaMetadata &m) {
                   m.bitRate = 320000;
                   m.hasAudio = true;
                   m.audioSampleRate = 44100;
                   m.audioChannels = 6;
                   m.streams = {{MediaStream::Kind::audio, "", 44100, {}}};
               }));
        // The png has no index and holds the place only until a cover with one appears. The mjpeg
        // at index 2 takes over, and the bmp at index 3 no longer replaces it. Covers alone make
        // neither hasVideo nor a listed stream.
        QTest::newRow("cover without index is replaced by a later cover")
            << QByteArray(R"({"streams":[{"codec_type":"video","codec_name":"png",)"
                          R"("disposition":{"attached_pic":1}},{"index":2,"codec_type":"video",)"
                          R"("codec_name":"mjpeg","disposition":{"attached_pic":1}},)"
                          R"({"index":3,"codec_type":"video","codec_name":"bmp",)"
                          R"("disposition":{"attached_pic":1}}]})")
            << Expected(probed([](MediaMetadata &m) {
                   m.attachedPicStreamIndex = 2;
                   m.attachedPicCodec = "mjpeg";
               }));
        // Size, channels and codec facts come from the first stream of each kind, so the later
        // width 4 and the 6 channels are ignored. Codec names are in capitals in the facts but in
        // lower case in the list.
        QTest::newRow("the first video and audio streams give the facts; every one is listed")
            << QByteArray(R"({"streams":[{"codec_type":"video","codec_name":"hevc","width":8,)"
                          R"("height":6},{"codec_type":"video","codec_name":"h264","width":4},)"
                          R"({"codec_type":"audio","codec_name":"opus","channels":2},)"
                          R"({"codec_type":"audio","codec_name":"aac","channels":6},)"
                          R"({"codec_type":"subtitle","codec_name":"mov_text"}]})")
            << Expected(probed([](MediaMetadata &m) {
                   m.hasVideo = true;
                   m.videoCodec = "HEVC";
                   m.width = 8;
                   m.height = 6;
                   m.hasAudio = true;
                   m.audioCodec = "OPUS";
                   m.audioChannels = 2;
                   using Kind = MediaStream::Kind;
                   m.streams = {{Kind::video, "hevc", std::nullopt, {}},
                                {Kind::video, "h264", std::nullopt, {}},
                                {Kind::audio, "opus", std::nullopt, {}},
                                {Kind::audio, "aac", std::nullopt, {}},
                                {Kind::subtitle, "mov_text", std::nullopt, {}}};
               }));
        // With neither a format duration nor a video stream, the audio stream's length is used.
        QTest::newRow("audio duration when the format has none")
            << audioStream(R"("duration":"7.25")") << Expected(probed([](MediaMetadata &m) {
                   m.duration = 7.25;
                   m.hasAudio = true;
                   m.audioCodec = "AAC";
                   m.streams = {{MediaStream::Kind::audio, "aac", std::nullopt, {}}};
               }));
        // Names in any case, as Matroska and MP4 write them; other tags are left out, and
        // so are data streams and covers.
        QTest::newRow("streams by kind, with their names")
            << QByteArray(R"({"streams":[{"codec_type":"video","codec_name":"h264",)"
                          R"("tags":{"ENCODER":"x"}},{"codec_type":"audio","codec_name":"AAC",)"
                          R"("sample_rate":"48000","tags":{"LANGUAGE":"eng","Title":"Game",)"
                          R"("handler_name":"SoundHandler"}},{"codec_type":"subtitle",)"
                          R"("codec_name":"hdmv_pgs_subtitle","tags":{"language":"deu"}},)"
                          R"({"codec_type":"data","codec_name":"bin_data"},)"
                          R"({"codec_type":"attachment","tags":{"filename":"a.ttf",)"
                          R"("mimetype":"font/ttf"}},{"codec_type":"video","codec_name":"png",)"
                          R"("disposition":{"attached_pic":1}}]})")
            << Expected(probed([](MediaMetadata &m) {
                   using Kind = MediaStream::Kind;
                   m.hasVideo = true;
                   m.videoCodec = "H264";
                   m.hasAudio = true;
                   m.audioCodec = "AAC";
                   m.audioSampleRate = 48000;
                   // This cover has no index, so its codec is known while attachedPicStreamIndex
                   // stays unset.
                   m.attachedPicCodec = "png";
                   // "AAC" is listed as "aac" and the keys "LANGUAGE" and "Title" become lower
                   // case, with their values untouched. "ENCODER" and "handler_name" are dropped,
                   // and the attachment, which has no codec_name, gets an empty one.
                   m.streams = {
                       {Kind::video, "h264", std::nullopt, {}},
                       {Kind::audio, "aac", 48000, {{"language", "eng"}, {"title", "Game"}}},
                       {Kind::subtitle, "hdmv_pgs_subtitle", std::nullopt, {{"language", "deu"}}},
                       {Kind::attachment,
                        "",
                        std::nullopt,
                        {{"filename", "a.ttf"}, {"mimetype", "font/ttf"}}}};
               }));
        QTest::newRow("the first video's colour")
            << QByteArray(R"({"streams":[{"codec_type":"video","codec_name":"hevc",)"
                          R"("color_range":"tv","color_space":"bt2020nc",)"
                          R"("color_transfer":"smpte2084","color_primaries":"bt2020"},)"
                          R"({"codec_type":"video","codec_name":"h264",)"
                          R"("color_transfer":"bt709"}]})")
            << Expected(probed([](MediaMetadata &m) {
                   // The second video's bt709 must not overwrite the smpte2084 of the first.
                   m.hasVideo = true;
                   m.videoCodec = "HEVC";
                   m.colorRange = "tv";
                   m.colorSpace = "bt2020nc";
                   m.colorTransfer = "smpte2084";
                   m.colorPrimaries = "bt2020";
                   m.streams = {{MediaStream::Kind::video, "hevc", std::nullopt, {}},
                                {MediaStream::Kind::video, "h264", std::nullopt, {}}};
               }));
        QTest::newRow("a colour given as a number fails")
            << videoStream(R"("color_transfer":16)") << failed;
    }
    void parse()
    {
        QFETCH(QByteArray, json);
        QFETCH(Expected, expected);
        const std::optional<MediaMetadata> actual = FFprobeOutput::parse(json);
        QCOMPARE(actual.has_value(), expected.has_value());
        // Both sides are empty here, and the lines below would dereference them.
        if (!expected)
            return;
        // These fields come first so that a mismatch stops at a line naming the field; the
        // comparison of the whole objects then covers the rest.
        QCOMPARE(actual->duration, expected->duration);
        QCOMPARE(actual->width, expected->width);
        QCOMPARE(actual->height, expected->height);
        QCOMPARE(actual->frameRate, expected->frameRate);
        QCOMPARE(*actual, *expected);
    }

    void rotation_data()
    {
        // Only the width is checked: with sides of 16 and 9, a result of 9 means that they were
        // exchanged and 16 that they were not.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<int>>("width");
        QTest::newRow("side data -90")
            << videoStream(R"("width":16,"height":9,"side_data_list":[{"rotation":-90}])")
            << std::optional(9);
        // The half goes away from zero. Rounded up to -89 it would be no quarter turn, and the
        // width would stay 16.
        QTest::newRow("side data -89.5 rounds to -90")
            << videoStream(R"("width":16,"height":9,"side_data_list":[{"rotation":-89.5}])")
            << std::optional(9);
        QTest::newRow("side data 180")
            << videoStream(R"("width":16,"height":9,"side_data_list":[{"rotation":180}])")
            << std::optional(16);
        // 450 is 360 + 90, but the angle is taken as it stands, so it does not count as a quarter
        // turn.
        QTest::newRow("side data 450 is not reduced")
            << videoStream(R"("width":16,"height":9,"side_data_list":[{"rotation":450}])")
            << std::optional(16);
        // The entry without a rotation is passed over, 270 is taken, and the 0 after it has no
        // say.
        QTest::newRow("first entry with a rotation wins")
            << videoStream(
                   R"("width":16,"height":9,"side_data_list":[{"x":1},{"rotation":270},{"rotation":0}])")
            << std::optional(9);
        // A rotation of 0 is still a rotation given, so the tag's 90 is not consulted.
        QTest::newRow("side data wins over tag")
            << videoStream(
                   R"("width":16,"height":9,"side_data_list":[{"rotation":0}],"tags":{"rotate":"90"})")
            << std::optional(16);
        // The number is valid JSON and does not fail the parse, though no int could hold it. It
        // also keeps the tag from being used, or the width would be 9.
        QTest::newRow("huge side data is no rotation")
            << videoStream(
                   R"("width":16,"height":9,"side_data_list":[{"rotation":1e300}],"tags":{"rotate":"90"})")
            << std::optional(16);
        QTest::newRow("tag 270") << videoStream(R"("width":16,"height":9,"tags":{"rotate":"270"})")
                                 << std::optional(9);
        QTest::newRow("tag -90") << videoStream(R"("width":16,"height":9,"tags":{"rotate":"-90"})")
                                 << std::optional(9);
        // The tag has to read as a whole number. "90.0" does not, which leaves the video unrotated
        // but the parse successful.
        QTest::newRow("tag not an integer")
            << videoStream(R"("width":16,"height":9,"tags":{"rotate":"90.0"})")
            << std::optional(16);
        // The exchange moves absent values as well: the known height of 9 becomes the width
        // although no width was given.
        QTest::newRow("presence swaps too")
            << videoStream(R"("height":9,"tags":{"rotate":"90"})") << std::optional(9);
    }
    void rotation()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<int>, width);
        const std::optional<MediaMetadata> metadata = FFprobeOutput::parse(json);
        // A rotation that cannot be used must not fail the parse, so every row needs a result.
        QVERIFY(metadata);
        QCOMPARE(metadata->width, width);
    }

    void frameRate_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<double>>("rate");
        QTest::newRow("ntsc") << videoStream(R"("avg_frame_rate":"30000/1001")")
                              << std::optional(30000.0 / 1001.0);
        // 0/0 gives no usable rate, so the second field is asked.
        QTest::newRow("0/0 falls to r_frame_rate")
            << videoStream(R"("avg_frame_rate":"0/0","r_frame_rate":"25/1")")
            << std::optional(25.0);
        // A rate of 1000 is over the accepted range; the row for 240 below shows a value that is
        // still inside it.
        QTest::newRow("1000/1 falls to r_frame_rate")
            << videoStream(R"("avg_frame_rate":"1000/1","r_frame_rate":"30/1")")
            << std::optional(30.0);
        // With no usable field left the rate is absent, yet the rest of the metadata is still
        // returned.
        QTest::newRow("both out of range")
            << videoStream(R"("avg_frame_rate":"1000/1","r_frame_rate":"0/0")")
            << std::optional<double>();
        QTest::newRow("plain number")
            << videoStream(R"("avg_frame_rate":"24")") << std::optional(24.0);
        QTest::newRow("exactly 240")
            << videoStream(R"("avg_frame_rate":"240/1")") << std::optional(240.0);
        // Splitting at the slashes leaves "50" and "2" once the empty pieces are gone, and 50 / 2
        // is 25.
        QTest::newRow("empty pieces dropped")
            << videoStream(R"("avg_frame_rate":"/50/2/")") << std::optional(25.0);
        // Only one or two pieces make a rate; a third makes the text invalid instead of being
        // ignored.
        QTest::newRow("three pieces")
            << videoStream(R"("avg_frame_rate":"1/2/3")") << std::optional<double>();
        QTest::newRow("empty") << videoStream(R"("avg_frame_rate":"")") << std::optional<double>();
    }
    void frameRate()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<double>, rate);
        const std::optional<MediaMetadata> metadata = FFprobeOutput::parse(json);
        QVERIFY(metadata);
        QCOMPARE(metadata->frameRate, rate);
    }

    void numbers_data()
    {
        // Each text goes through both helpers, so a row also shows where they differ: "12.5" is a
        // decimal number but no integer.
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("decimal");
        QTest::addColumn<std::optional<qint64>>("integer");
        QTest::newRow("integer") << "44100" << std::optional(44100.0)
                                 << std::optional<qint64>(44100);
        QTest::newRow("signed") << "-90" << std::optional(-90.0) << std::optional<qint64>(-90);
        QTest::newRow("plus") << "+7" << std::optional(7.0) << std::optional<qint64>(7);
        QTest::newRow("fraction") << "12.5" << std::optional(12.5) << std::optional<qint64>();
        QTest::newRow("N/A") << "N/A" << std::optional<double>() << std::optional<qint64>();
        // Blanks are not trimmed, and the next row shows that a valid start such as "5" does not
        // rescue the text after it.
        QTest::newRow("leading space")
            << " 5" << std::optional<double>() << std::optional<qint64>();
        QTest::newRow("trailing text")
            << "5s" << std::optional<double>() << std::optional<qint64>();
        // This is 2^63, one more than a qint64 can hold. The integer is refused instead of
        // wrapping or being capped, while a double holds the value exactly.
        QTest::newRow("beyond 64 bits")
            << "9223372036854775808" << std::optional(9223372036854775808.0)
            << std::optional<qint64>();
        QTest::newRow("empty") << "" << std::optional<double>() << std::optional<qint64>();
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, decimal);
        QFETCH(std::optional<qint64>, integer);
        QCOMPARE(FFprobeOutput::parseDecimalNumber(text), decimal);
        QCOMPARE(FFprobeOutput::parseDecimalInteger(text), integer);
    }
};

PELKO_REGISTER_TEST(FFprobeOutputTest)
#include "tst_ffprobeoutput.moc"
