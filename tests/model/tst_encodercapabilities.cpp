#include "TestRegistry.h"
#include "model/EncoderCapabilities.h"

#include <QTest>

using namespace pelko;

namespace {

QStringList setFields(const EncoderCapabilities &capabilities)
{
    QStringList names;
    for (const EncoderCapabilities::Field &field : EncoderCapabilities::fields) {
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
    void parse_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("only line feeds") << "\n\n\n" << QStringList();
        QTest::newRow("header only") << listHeader << QStringList();
        QTest::newRow("libx264") << listHeader + " V....D libx264   libx264 H.264 / AVC\n"
                                 << QStringList{"hasLibx264"};
        QTest::newRow("flac audio") << " A....D flac   FLAC (Free Lossless Audio Codec)"
                                    << QStringList{"hasFlac"};
        QTest::newRow("subtitle letter") << " S..... flac   not an audio encoder" << QStringList();
        QTest::newRow("near names")
            << " V....D libx264rgb  RGB\n V....D h264_nvenc NVENC\n V....D LIBX264 upper\n"
               " V....D libvpx  VP8\n A....D libmp3lame_extra x"
            << QStringList();
        QTest::newRow("five-character flags") << " V...D libx264 d" << QStringList();
        QTest::newRow("seven-character flags") << " V.....D libx264 d" << QStringList();
        QTest::newRow("no description") << "A..... wmav2" << QStringList{"hasWMAv2"};
        QTest::newRow("tabs and runs of spaces")
            << "\t  V....D      libvpx-vp9    VP9\t\n" << QStringList{"hasLibvpxVP9"};
        QTest::newRow("tab between columns is no separator")
            << " V....D\tlibx264 description" << QStringList();
        QTest::newRow("name only, no flags") << "libx264" << QStringList();
        QTest::newRow("carriage return stays part of the name")
            << " A....D wmav2\r\n" << QStringList();
        QTest::newRow("duplicates and order")
            << " A....D wavpack x\n V....D libsvtav1 y\n A....D wavpack x\n"
            << QStringList{"hasLibSvtAv1", "hasWavPack"};
        QTest::newRow("all sixteen")
            << " V....D h264_videotoolbox a\n V....D hevc_videotoolbox a\n"
               " V....D prores_videotoolbox a\n V....D libx264 a\n V....D libx265 a\n"
               " V....D libvpx-vp9 a\n V....D libsvtav1 a\n VF...D prores_ks a\n"
               " A....D aac_at a\n A....D alac_at a\n A....D libmp3lame a\n"
               " A....D libopus a\n A....D libvorbis a\n A....D flac a\n A....D wavpack a\n"
               " A....D wmav2 a"
            << QStringList{"hasH264VideoToolbox", "hasHEVCVideoToolbox", "hasProResVideoToolbox",
                           "hasLibx264",          "hasLibx265",          "hasLibvpxVP9",
                           "hasLibSvtAv1",        "hasProResKS",         "hasAudioToolboxAAC",
                           "hasAudioToolboxALAC", "hasLibMp3Lame",       "hasLibOpus",
                           "hasLibVorbis",        "hasFlac",             "hasWavPack",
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
        for (const EncoderCapabilities::Field &field : EncoderCapabilities::fields) {
            b = a;
            b.*field.flag = true;
            QVERIFY2(a != b, field.fieldName);
        }
    }
};

PELKO_REGISTER_TEST(EncoderCapabilitiesTest)
#include "tst_encodercapabilities.moc"
