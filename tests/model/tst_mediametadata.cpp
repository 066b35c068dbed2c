/*
 * Checks the short texts and the high dynamic range answer that a media record derives from its
 * probed fields. Each slot starts from a default record and fills just the fields under test, so a
 * label must not need any others. A missing or senseless value has to give no label at all, and
 * most of the rows sit at the points where rounding, wording or that cut-off changes.
 */
#include "TestRegistry.h"
#include "model/MediaMetadata.h"

#include <QTest>

#include <limits>

using namespace pelko;

namespace {
using Label = std::optional<QString>;
// The expected result where there is nothing to show. An empty optional differs from a label that
// holds an empty string.
const Label none;
} // namespace

class MediaMetadataTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resolutionLabel_data()
    {
        QTest::addColumn<std::optional<int>>("width");
        QTest::addColumn<std::optional<int>>("height");
        QTest::addColumn<Label>("label");
        // The sign between the numbers is U+00D7, not the letter x. The escape takes exactly four
        // hex digits, so the 1080 after it stays text.
        QTest::newRow("full hd") << std::optional(1920) << std::optional(1080)
                                 << Label(QStringLiteral("1920\u00d71080"));
        // Both sides must be present and above zero; one bad side is enough to drop the label.
        QTest::newRow("zero width") << std::optional(0) << std::optional(1080) << none;
        QTest::newRow("no height") << std::optional(640) << std::optional<int>() << none;
        QTest::newRow("negative") << std::optional(-4) << std::optional(4) << none;
    }
    void resolutionLabel()
    {
        QFETCH(std::optional<int>, width);
        QFETCH(std::optional<int>, height);
        QFETCH(Label, label);
        MediaMetadata metadata;
        metadata.width = width;
        metadata.height = height;
        QCOMPARE(metadata.resolutionLabel(), label);
    }

    void frameRateLabel_data()
    {
        QTest::addColumn<std::optional<double>>("rate");
        QTest::addColumn<Label>("label");
        QTest::newRow("absent") << std::optional<double>() << none;
        QTest::newRow("zero") << std::optional(0.0) << none;
        // NaN compares false with everything, so a plain "rate <= 0" test would let it through.
        QTest::newRow("nan") << std::optional(std::numeric_limits<double>::quiet_NaN()) << none;
        // A rate near a whole number is shown as that number: 29.97 is 0.03 away and 25.04 is 0.04
        // away. 59.94 is 0.06 away and keeps two decimals, so the limit lies between 0.04 and
        // 0.06.
        QTest::newRow("29.97") << std::optional(29.97) << Label("30 fps");
        QTest::newRow("23.976") << std::optional(23.976) << Label("24 fps");
        QTest::newRow("59.94") << std::optional(59.94) << Label("59.94 fps");
        QTest::newRow("24.0004") << std::optional(24.0004) << Label("24 fps");
        QTest::newRow("25.04") << std::optional(25.04) << Label("25 fps");
        QTest::newRow("25.1") << std::optional(25.1) << Label("25.10 fps");
        QTest::newRow("12.5") << std::optional(12.5) << Label("12.50 fps");
        // 100000 still has a label, while 1e30 and infinity have none. Converting doubles that
        // large to int would be undefined behaviour.
        QTest::newRow("highest shown") << std::optional(100'000.0) << Label("100000 fps");
        QTest::newRow("absurd") << std::optional(1e30) << none;
        QTest::newRow("infinite") << std::optional(std::numeric_limits<double>::infinity()) << none;
    }
    void frameRateLabel()
    {
        QFETCH(std::optional<double>, rate);
        QFETCH(Label, label);
        MediaMetadata metadata;
        metadata.frameRate = rate;
        QCOMPARE(metadata.frameRateLabel(), label);
    }

    void sampleRateLabel_data()
    {
        QTest::addColumn<std::optional<int>>("rate");
        QTest::addColumn<Label>("label");
        QTest::newRow("absent") << std::optional<int>() << none;
        QTest::newRow("zero") << std::optional(0) << none;
        QTest::newRow("48000") << std::optional(48000) << Label("48 kHz");
        QTest::newRow("44100") << std::optional(44100) << Label("44.1 kHz");
        // 22.05 kHz is rounded to one decimal and shown as 22.1.
        QTest::newRow("22050") << std::optional(22050) << Label("22.1 kHz");
        QTest::newRow("8000") << std::optional(8000) << Label("8 kHz");
        QTest::newRow("11025") << std::optional(11025) << Label("11.0 kHz");
        // Any rate above zero has a label. 0.001 kHz counts as the whole number 0, whereas 11.025
        // is 0.025 away from 11 and keeps its decimal.
        QTest::newRow("one hertz") << std::optional(1) << Label("0 kHz");
    }
    void sampleRateLabel()
    {
        QFETCH(std::optional<int>, rate);
        QFETCH(Label, label);
        MediaMetadata metadata;
        metadata.audioSampleRate = rate;
        QCOMPARE(metadata.sampleRateLabel(), label);
    }

    void channelLabel_data()
    {
        QTest::addColumn<std::optional<int>>("channels");
        QTest::addColumn<Label>("label");
        QTest::newRow("absent") << std::optional<int>() << none;
        QTest::newRow("zero") << std::optional(0) << none;
        QTest::newRow("mono") << std::optional(1) << Label("Mono");
        QTest::newRow("stereo") << std::optional(2) << Label("Stereo");
        // Counts without a name of their own fall back to the number and "ch"; 1, 2, 6 and 8 have
        // names.
        QTest::newRow("three") << std::optional(3) << Label("3ch");
        QTest::newRow("four") << std::optional(4) << Label("4ch");
        QTest::newRow("5.1") << std::optional(6) << Label("5.1");
        QTest::newRow("7.1") << std::optional(8) << Label("7.1");
        QTest::newRow("twelve") << std::optional(12) << Label("12ch");
    }
    void channelLabel()
    {
        QFETCH(std::optional<int>, channels);
        QFETCH(Label, label);
        MediaMetadata metadata;
        metadata.audioChannels = channels;
        QCOMPARE(metadata.channelLabel(), label);
    }

    void extraStreamsLabel_data()
    {
        using Kind = MediaStream::Kind;
        QTest::addColumn<QList<Kind>>("kinds");
        QTest::addColumn<Label>("label");
        const Kind video = Kind::video;
        const Kind audio = Kind::audio;
        const Kind subtitle = Kind::subtitle;
        const Kind attachment = Kind::attachment;
        QTest::newRow("not listed") << QList<Kind>{} << none;
        QTest::newRow("one video, one audio") << QList<Kind>{video, audio} << none;
        QTest::newRow("audio only") << QList<Kind>{audio} << none;
        // Video and audio are named only from the second stream on, subtitles and attachments from
        // the first. Here the single video is left out and the single subtitle is not.
        QTest::newRow("two audio and a subtitle")
            << QList<Kind>{video, audio, audio, subtitle} << Label("2 audio \u2022 1 subtitle");
        QTest::newRow("subtitles without audio")
            << QList<Kind>{video, subtitle, subtitle} << Label("2 subtitles");
        // The label goes video, audio, subtitle, attachment, whatever the order in the file.
        QTest::newRow("everything, in a fixed order")
            << QList<Kind>{attachment, subtitle, audio, video, audio, video, audio}
            << Label("2 video \u2022 3 audio \u2022 1 subtitle \u2022 1 attachment");
        QTest::newRow("fonts") << QList<Kind>{video, audio, attachment, attachment}
                               << Label("2 attachments");
    }
    void extraStreamsLabel()
    {
        QFETCH(QList<MediaStream::Kind>, kinds);
        QFETCH(Label, label);
        MediaMetadata metadata;
        // Only the kind differs between the streams, so the label can rest on nothing but the
        // kinds and their number.
        for (MediaStream::Kind kind : kinds)
            metadata.streams.append({kind, QStringLiteral("codec"), std::nullopt, {}});
        QCOMPARE(metadata.extraStreamsLabel(), label);
    }

    void highDynamicRange_data()
    {
        QTest::addColumn<std::optional<QString>>("transfer");
        QTest::addColumn<bool>("high");
        QTest::newRow("PQ") << std::optional<QString>("smpte2084") << true;
        QTest::newRow("HLG") << std::optional<QString>("arib-std-b67") << true;
        QTest::newRow("BT.709") << std::optional<QString>("bt709") << false;
        // BT.2020 colour and ten bits do not make a video HDR; the transfer has to be PQ or HLG.
        QTest::newRow("BT.2020 10-bit SDR") << std::optional<QString>("bt2020-10") << false;
        QTest::newRow("unspecified") << std::optional<QString>() << false;
    }
    void highDynamicRange()
    {
        QFETCH(std::optional<QString>, transfer);
        QFETCH(bool, high);
        MediaMetadata metadata;
        metadata.colorTransfer = transfer;
        QCOMPARE(metadata.isHighDynamicRange(), high);
    }
};

PELKO_REGISTER_TEST(MediaMetadataTest)
#include "tst_mediametadata.moc"
