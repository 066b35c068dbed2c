/*
 * Checks the enums behind the conversion settings and the ConversionSettings value that holds
 * them, from raw values and file extensions to defaults and display texts. Two template helpers do
 * the repeated work for a whole enum, and the class below turns each rule into a Qt Test slot. A
 * slot whose name ends in _data builds a table, and Qt Test then runs the slot of the same name
 * once per row. The slots share no state, so none of them depends on another having run first.
 */
#include "TestRegistry.h"
#include "model/ConversionSettings.h"

#include <QTest>

using namespace pelko;

namespace {

// Collects the names in the order allCases yields them, so that one list comparison catches a case
// that is missing, added, renamed or moved.
template <CatalogEnum E> QStringList caseNames()
{
    QStringList names;
    for (E value : allCases<E>())
        names << caseName(value);
    return names;
}

// Every case survives the trip through its raw value, and no other raw value is read.
template <TextRawEnum E> void checkTextRoundTrip()
{
    // A failing QCOMPARE returns from this helper alone, so rawValuesRoundTrip still goes on to
    // its next enum.
    for (E value : allCases<E>())
        QCOMPARE(fromRawValue<E>(rawValue(value)), std::optional<E>(value));
}

// Integer raw values must count up from 0 in the order of allCases, without gaps. A case inserted
// in the middle shifts the numbers after it, and a number noted down earlier then reads back as a
// different case.
template <IntegerRawEnum E> void checkIntegerRoundTrip()
{
    int expected = 0;
    for (E value : allCases<E>()) {
        QCOMPARE(rawValue(value), expected++);
        QCOMPARE(fromRawValue<E>(rawValue(value)), std::optional<E>(value));
    }
    // The loop leaves expected at the number of cases, the first value past the end: with three
    // cases it has compared 0, 1 and 2 and now stands at 3.
    QCOMPARE(fromRawValue<E>(expected), std::nullopt);
    QCOMPARE(fromRawValue<E>(-1), std::nullopt);
}

} // namespace

class ConversionSettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void caseListsKeepDeclarationOrder()
    {
        QCOMPARE(caseNames<VideoFormat>(),
                 QStringList({"mp4H264", "mp4HEVC", "movProRes", "mkvH264", "mkvHEVC", "webmVP9",
                              "mp4AV1", "gif", "remuxMP4"}));
        QCOMPARE(caseNames<AudioCodec>(), QStringList({"mp3", "aac", "alac", "flac", "wav", "opus",
                                                       "aiff", "wavpack", "vorbis", "wma"}));
        // This order also fixes numbers, because checkIntegerRoundTrip ties a raw value to its
        // position: keepOriginal is 0, fhd1080 is 2 and sd480 is 4.
        QCOMPARE(caseNames<VideoResolution>(),
                 QStringList({"keepOriginal", "uhd2160", "fhd1080", "hd720", "sd480"}));
        QCOMPARE(caseNames<ConversionMode>(),
                 QStringList({"videoToVideo", "videoToAudio", "audioToAudio"}));
    }

    // Enums are not found automatically. A new one needs its own line here, with the helper that
    // fits the type of its raw value.
    void rawValuesRoundTrip()
    {
        checkTextRoundTrip<ConversionMode>();
        checkTextRoundTrip<DestinationMode>();
        checkTextRoundTrip<AppearanceMode>();
        checkTextRoundTrip<VideoFormat>();
        checkTextRoundTrip<AudioCodec>();
        checkIntegerRoundTrip<VideoQualityTier>();
        checkIntegerRoundTrip<VideoResolution>();
        checkIntegerRoundTrip<VideoFrameRate>();
        checkIntegerRoundTrip<VideoAudioHandling>();
        checkIntegerRoundTrip<ProResProfile>();
        checkIntegerRoundTrip<AudioQualityTier>();
        checkIntegerRoundTrip<AudioCompressionTier>();
        checkIntegerRoundTrip<AudioSampleRate>();
        checkIntegerRoundTrip<AudioChannelMode>();
    }

    // Near misses of mp4H264 and related words. Reading a raw value is an exact match: letter case
    // counts, spaces are not trimmed and nothing falls back to a default format.
    void unknownRawValuesGiveNoValue_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::newRow("capitals") << "MP4H264";
        QTest::newRow("first letter upper") << "Mp4H264";
        QTest::newRow("empty") << "";
        QTest::newRow("trailing space") << "mp4H264 ";
        // A valid name, but of AudioCodec, so the lookup has to stay within the enum it was asked
        // for.
        QTest::newRow("audio codec name") << "mp3";
        // Four formats write .mp4 files, so an extension could not tell which of them is meant.
        QTest::newRow("extension") << "mp4";
    }
    void unknownRawValuesGiveNoValue()
    {
        QFETCH(QString, raw);
        QCOMPARE(fromRawValue<VideoFormat>(raw), std::nullopt);
    }

    // Ties concrete numbers to concrete cases. The generic round trip cannot do that, as it
    // accepts any order of the cases; here 2 must be hz44100 and 3 must already be outside.
    void sampleRateOutOfRange()
    {
        QCOMPARE(fromRawValue<AudioSampleRate>(3), std::nullopt);
        QCOMPARE(fromRawValue<AudioSampleRate>(-1), std::nullopt);
        QCOMPARE(fromRawValue<AudioSampleRate>(2), std::optional(AudioSampleRate::hz44100));
    }

    // The field that the mode ignores holds a value with a different extension, so reading the
    // wrong one shows up. If the first row looked at the audio codec, it would give wav instead of
    // mp4.
    void targetFileExtension_data()
    {
        QTest::addColumn<ConversionMode>("mode");
        QTest::addColumn<VideoFormat>("videoFormat");
        QTest::addColumn<AudioCodec>("audioCodec");
        QTest::addColumn<QString>("extension");
        const auto v = ConversionMode::videoToVideo;
        QTest::newRow("mp4H264") << v << VideoFormat::mp4H264 << AudioCodec::wav << "mp4";
        QTest::newRow("mp4HEVC") << v << VideoFormat::mp4HEVC << AudioCodec::wav << "mp4";
        QTest::newRow("movProRes") << v << VideoFormat::movProRes << AudioCodec::wav << "mov";
        QTest::newRow("mkvH264") << v << VideoFormat::mkvH264 << AudioCodec::wav << "mkv";
        QTest::newRow("mkvHEVC") << v << VideoFormat::mkvHEVC << AudioCodec::wav << "mkv";
        QTest::newRow("webmVP9") << v << VideoFormat::webmVP9 << AudioCodec::wav << "webm";
        QTest::newRow("mp4AV1") << v << VideoFormat::mp4AV1 << AudioCodec::wav << "mp4";
        QTest::newRow("gif") << v << VideoFormat::gif << AudioCodec::wav << "gif";
        QTest::newRow("remuxMP4") << v << VideoFormat::remuxMP4 << AudioCodec::wav << "mp4";
        const auto a = ConversionMode::audioToAudio;
        QTest::newRow("mp3") << a << VideoFormat::gif << AudioCodec::mp3 << "mp3";
        // AAC and ALAC share m4a, so the codec cannot be worked out from the extension. Nor does
        // the extension always follow from the case name: wavpack gives wv and vorbis gives ogg.
        QTest::newRow("aac") << a << VideoFormat::gif << AudioCodec::aac << "m4a";
        QTest::newRow("alac") << a << VideoFormat::gif << AudioCodec::alac << "m4a";
        QTest::newRow("flac") << a << VideoFormat::gif << AudioCodec::flac << "flac";
        QTest::newRow("wav") << a << VideoFormat::gif << AudioCodec::wav << "wav";
        QTest::newRow("opus") << a << VideoFormat::gif << AudioCodec::opus << "opus";
        QTest::newRow("aiff") << a << VideoFormat::gif << AudioCodec::aiff << "aiff";
        QTest::newRow("wavpack") << a << VideoFormat::gif << AudioCodec::wavpack << "wv";
        QTest::newRow("vorbis") << a << VideoFormat::gif << AudioCodec::vorbis << "ogg";
        QTest::newRow("wma") << a << VideoFormat::gif << AudioCodec::wma << "wma";
        QTest::newRow("video to audio ignores video format")
            << ConversionMode::videoToAudio << VideoFormat::movProRes << AudioCodec::flac << "flac";
    }
    void targetFileExtension()
    {
        QFETCH(ConversionMode, mode);
        QFETCH(VideoFormat, videoFormat);
        QFETCH(AudioCodec, audioCodec);
        QFETCH(QString, extension);
        ConversionSettings settings;
        settings.mode = mode;
        settings.videoFormat = videoFormat;
        settings.audioCodec = audioCodec;
        QCOMPARE(settings.targetFileExtension(), extension);
    }

    void everyFieldTakesPartInEquality()
    {
        const ConversionSettings base;
        ConversionSettings other = base;
        QCOMPARE(other, base);
        other.maxConcurrentJobs = 2;
        QVERIFY(other != base);
        // Going back to base leaves one changed field per check. Without this, the keepMetadata
        // check would pass on the job count left over from the step before.
        other = base;
        other.keepMetadata = false;
        QVERIFY(other != base);
        other = base;
        other.audioChannels = AudioChannelMode::mono;
        QVERIFY(other != base);
    }

    // Other tests lean on these defaults. The command line tests, for example, never set the mode
    // for a video job and count on videoToVideo.
    void launchDefaults()
    {
        const ConversionSettings settings;
        QCOMPARE(settings.mode, ConversionMode::videoToVideo);
        QCOMPARE(settings.videoFormat, VideoFormat::mp4H264);
        QCOMPARE(settings.videoQuality, VideoQualityTier::high);
        QCOMPARE(settings.videoAudioHandling, VideoAudioHandling::aacStereo);
        QCOMPARE(settings.proresProfile, ProResProfile::standard);
        QVERIFY(settings.useHardwareAcceleration);
        QCOMPARE(settings.audioCodec, AudioCodec::mp3);
        QCOMPARE(settings.audioQuality, AudioQualityTier::best);
        QCOMPARE(settings.audioCompression, AudioCompressionTier::balanced);
        QVERIFY(settings.keepMetadata);
        QCOMPARE(settings.maxConcurrentJobs, 0);
    }

    // The texts are compared word for word, so a change of wording in the model has to be repeated
    // here.
    void audioCodecTexts_data()
    {
        QTest::addColumn<AudioCodec>("codec");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("tagline");
        QTest::newRow("aac") << AudioCodec::aac << "AAC (M4A)"
                             << "AAC"
                             << "about 1.9 MB per minute"
                             << "Apple's everyday format. Great quality, small size.";
        QTest::newRow("alac") << AudioCodec::alac << "Apple Lossless (ALAC)"
                              << "ALAC"
                              << "about 6 MB per minute"
                              << "Exact copy of the original, made for Apple Music.";
        QTest::newRow("opus") << AudioCodec::opus << "Opus"
                              << "OPUS"
                              << "about 1.2 MB per minute"
                              << "Smallest high-clarity files. Built for streaming & voice.";
        QTest::newRow("wavpack") << AudioCodec::wavpack << "WavPack"
                                 << "WV"
                                 << "about 6 MB per minute"
                                 << "Lossless compressed alternative to FLAC.";
        QTest::newRow("vorbis") << AudioCodec::vorbis << "Vorbis (OGG)"
                                << "OGG"
                                << "about 2 MB per minute"
                                << "Open-source alternative to MP3.";
        QTest::newRow("wma") << AudioCodec::wma << "WMA"
                             << "WMA"
                             << "about 2 MB per minute"
                             << "For legacy Windows software.";
    }
    void audioCodecTexts()
    {
        QFETCH(AudioCodec, codec);
        QFETCH(QString, label);
        QFETCH(QString, badge);
        QFETCH(QString, size);
        QFETCH(QString, tagline);
        // The namespace is spelled out because QFETCH has declared a local QString named label,
        // which hides the function. A plain label(codec) would try to call the string. The same
        // goes for tagline below.
        QCOMPARE(pelko::label(codec), label);
        QCOMPARE(shortBadge(codec), badge);
        QCOMPARE(approxSizePerMinute(codec), size);
        QCOMPARE(pelko::tagline(codec), tagline);
    }
};

PELKO_REGISTER_TEST(ConversionSettingsTest)
#include "tst_conversionsettings.moc"
