/*
 * Checks how the text of ffmpeg's encoder list becomes an EncoderCapabilities value and how a GPU
 * encoder is chosen from it. The parse function turns lines into flags, while listedGpuEncoders
 * reads the same text for GPU candidates and leaves the value alone. The gpuEncoders list is
 * filled separately, and gpuEncoder then picks from it by codec. The EncoderCapabilities::fields
 * table links flags to names, and the tests walk it instead of naming each flag in code.
 */
#include "TestRegistry.h"
#include "model/EncoderCapabilities.h"

#include <QTest>

using namespace pelko;

namespace {

// Gives the names of the set flags in the order of the fields table, not in the order of the
// parsed text. Expected lists have to follow the table too.
QStringList setFields(const EncoderCapabilities &capabilities)
{
    QStringList names;
    for (const EncoderCapabilities::Field &field : EncoderCapabilities::fields) {
        // The table stores a pointer to member, and .* reads that flag from the object passed in.
        if (capabilities.*field.flag)
            names << QLatin1String(field.fieldName);
    }
    return names;
}

// The opening of a real encoder list: heading, legend and separator set nothing.
const QString listHeader = QStringLiteral("Encoders:\n"
                                          " V..... = Video\n"
                                          " A..... = Audio\n"
                                          " S..... = Subtitle\n"
                                          " .F.... = Frame-level multithreading\n"
                                          " ------\n");

} // namespace

class EncoderCapabilitiesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows pin down what counts as an encoder line: a word of six flag characters that starts
    // with the right letter, then spaces, then a name that matches exactly. A line that breaks one
    // of these rules is skipped without an error.
    void parse_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("only line feeds") << "\n\n\n" << QStringList();
        QTest::newRow("header only") << listHeader << QStringList();
        QTest::newRow("libx264") << listHeader + " V....D libx264   libx264 H.264 / AVC\n"
                                 << QStringList{"hasLibx264"};
        // There is no line feed at the end here, so the last line has to count without one.
        QTest::newRow("flac audio")
            << " A....D flac   FLAC (Free Lossless Audio Codec)" << QStringList{"hasFlac"};
        QTest::newRow("subtitle letter") << " S..... flac   not an audio encoder" << QStringList();
        // Names that contain, extend or shorten a known one, or differ only in letter case. A
        // search by prefix or substring would wrongly set hasLibx264 for libx264rgb.
        QTest::newRow("near names")
            << " V....D libx264rgb  RGB\n V....D h264_nvenc NVENC\n V....D LIBX264 upper\n"
               " V....D libvpx  VP8\n A....D libmp3lame_extra x"
            << QStringList();
        QTest::newRow("five-character flags") << " V...D libx264 d" << QStringList();
        QTest::newRow("seven-character flags") << " V.....D libx264 d" << QStringList();
        // Neither the leading space nor the description is required, and the last flag may be a
        // dot instead of D.
        QTest::newRow("no description") << "A..... wmav2" << QStringList{"hasWMAv2"};
        QTest::newRow("tabs and runs of spaces") << "\t  V....D      libvpx-vp9    VP9\t\n"
                                                 << QStringList{"hasLibvpxVP9"};
        // Tabs are dropped at the ends of a line but do not separate columns. The first word here
        // is the whole of V....D, tab and libx264, 14 characters instead of six.
        QTest::newRow("tab between columns is no separator")
            << " V....D\tlibx264 description" << QStringList();
        QTest::newRow("name only, no flags") << "libx264" << QStringList();
        // The name read is wmav2 plus the carriage return, which equals no known name.
        QTest::newRow("carriage return stays part of the name") << " A....D wmav2\r\n"
                                                                << QStringList();
        // WavPack comes first in the text and appears twice, yet it is reported once and after
        // SVT-AV1, as the table has it.
        QTest::newRow("duplicates and order")
            << " A....D wavpack x\n V....D libsvtav1 y\n A....D wavpack x\n"
            << QStringList{"hasLibSvtAv1", "hasWavPack"};
        // The expected list is also the order of the fields table, so moving an entry there means
        // moving it here.
        QTest::newRow("all sixteen")
            << " V....D h264_videotoolbox a\n V....D hevc_videotoolbox a\n"
               " V....D prores_videotoolbox a\n V....D libx264 a\n V....D libx265 a\n"
               " V....D libvpx-vp9 a\n V....D libsvtav1 a\n VF...D prores_ks a\n"
               " A....D aac_at a\n A....D alac_at a\n A....D libmp3lame a\n"
               " A....D libopus a\n A....D libvorbis a\n A....D flac a\n A....D wavpack a\n"
               " A....D wmav2 a"
            << QStringList{"hasH264VideoToolbox",
                           "hasHEVCVideoToolbox",
                           "hasProResVideoToolbox",
                           "hasLibx264",
                           "hasLibx265",
                           "hasLibvpxVP9",
                           "hasLibSvtAv1",
                           "hasProResKS",
                           "hasAudioToolboxAAC",
                           "hasAudioToolboxALAC",
                           "hasLibMp3Lame",
                           "hasLibOpus",
                           "hasLibVorbis",
                           "hasFlac",
                           "hasWavPack",
                           "hasWMAv2"};
    }
    void parse()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, expected);
        QCOMPARE(setFields(EncoderCapabilities::parse(output)), expected);
    }

    void equalityComparesEveryFlag()
    {
        EncoderCapabilities a;
        EncoderCapabilities b;
        QCOMPARE(a, b);
        // Walking the table means that a flag added to it is covered without a change here.
        // Setting true makes a difference only because the flags start out false.
        for (const EncoderCapabilities::Field &field : EncoderCapabilities::fields) {
            b = a;
            b.*field.flag = true;
            // The loop has no data rows, so the message is what tells which flag was left out of
            // the comparison.
            QVERIFY2(a != b, field.fieldName);
        }
        b = a;
        // The GPU list is not part of the fields table and needs its own check. The second half
        // changes nothing but the device path, so two render nodes must not count as equal.
        b.gpuEncoders = {GpuEncoder{GpuCodec::h264, GpuApi::vaapi, "/dev/dri/renderD128"}};
        QVERIFY(a != b);
        a.gpuEncoders = {GpuEncoder{GpuCodec::h264, GpuApi::vaapi, "/dev/dri/renderD129"}};
        QVERIFY(a != b);
    }

    // A listed GPU encoder is only a candidate for a trial; parse never offers it.
    void listedGpuEncoders_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none") << listHeader + " V....D libx264 H.264\n" << QStringList();
        // The text goes codec by codec, but the result puts both NVENC encoders ahead of both
        // VA-API ones. The QSV and VP9 lines are passed over.
        QTest::newRow("Debian's list, in the order of preference")
            << listHeader +
                   " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\n"
                   " V..... h264_qsv             H.264 (Intel Quick Sync Video acceleration)\n"
                   " V....D h264_vaapi           H.264/AVC (VAAPI) (codec h264)\n"
                   " V....D hevc_nvenc           NVIDIA NVENC hevc encoder (codec hevc)\n"
                   " V....D hevc_vaapi           H.265/HEVC (VAAPI) (codec hevc)\n"
                   " V....D vp9_vaapi            VP9 (VAAPI) (codec vp9)\n"
            << QStringList{"h264_nvenc", "hevc_nvenc", "h264_vaapi", "hevc_vaapi"};
        // The subtitle letter, the five flag characters and the capitals each rule out a line, and
        // the repeated line counts once, which leaves a single name.
        QTest::newRow("same rules as the other encoders")
            << " S..... h264_vaapi x\n V...D hevc_vaapi x\n V....D H264_NVENC x\n"
               " V....D hevc_nvenc x\n V....D hevc_nvenc x"
            << QStringList{"hevc_nvenc"};
    }
    void listedGpuEncoders()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, expected);
        QStringList names;
        for (const EncoderCapabilities::GpuKind &kind :
             EncoderCapabilities::listedGpuEncoders(output))
            names << QLatin1String(kind.encoderName);
        QCOMPARE(names, expected);
        QCOMPARE(EncoderCapabilities::parse(output).gpuEncoders, QList<GpuEncoder>());
    }

    void gpuEncoderPrefersNvenc()
    {
        const GpuEncoder h264Vaapi{GpuCodec::h264, GpuApi::vaapi, "/dev/dri/renderD128"};
        const GpuEncoder h264Nvenc{GpuCodec::h264, GpuApi::nvenc, {}};
        const GpuEncoder hevcVaapi{GpuCodec::hevc, GpuApi::vaapi, "/dev/dri/renderD129"};
        EncoderCapabilities capabilities;
        QCOMPARE(capabilities.gpuEncoder(GpuCodec::h264), std::nullopt);
        // HEVC is placed first on purpose: taking the first entry without comparing the codec
        // would return it for H.264.
        capabilities.gpuEncoders = {hevcVaapi, h264Vaapi};
        QCOMPARE(capabilities.gpuEncoder(GpuCodec::h264), h264Vaapi);
        QCOMPARE(capabilities.gpuEncoder(GpuCodec::hevc), hevcVaapi);
        // NVENC is appended last and still wins, so the API decides and not the position in the
        // list.
        capabilities.gpuEncoders.append(h264Nvenc);
        QCOMPARE(capabilities.gpuEncoder(GpuCodec::h264), h264Nvenc);
        QCOMPARE(h264Nvenc.name(), "h264_nvenc");
        QCOMPARE(hevcVaapi.name(), "hevc_vaapi");
    }
};

PELKO_REGISTER_TEST(EncoderCapabilitiesTest)
#include "tst_encodercapabilities.moc"
