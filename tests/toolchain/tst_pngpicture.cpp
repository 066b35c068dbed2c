/*
 * Checks PngPicture in both directions, with Qt's own PNG code as the reference. The reading tests
 * feed it PNGs encoded in memory from generated images and one made by ffmpeg, and compare the
 * pixels with Qt's decoding of the same bytes; broken input has to give nothing. The writing test
 * goes the other way: PngPicture writes a file and Qt reads it back. Both sides are turned into
 * Picture values by pictureOf before they are compared.
 */
#include "MediaGenerator.h"
#include "NoiseImage.h"
#include "TestRegistry.h"
#include "platform/desktop/PictureImage.h"
#include "toolchain/PngPicture.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace pelko;

namespace {

QImage noise(QSize size, bool opaque)
{
    // The number passed here depends on the size alone, so a row asks for the same image in each
    // run: 57x31 gives 57 * 31 + 31 = 1798.
    return test::noiseImage(size, quint32(size.width() * 31 + size.height()), opaque);
}

// Channels of 16 bits that 8 do not hold.
QImage deep(QSize size)
{
    QImage image(size, QImage::Format_RGBX64);
    // A fixed seed keeps the row repeatable: 13x11 gives 13 * 17 + 11 = 232. C++ leaves open which
    // of the three channels below draws its number first, but that does not matter, as both
    // decoders read the same encoded bytes.
    QRandomGenerator random(size.width() * 17 + size.height());
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y,
                                QColor::fromRgba64(quint16(random.generate()),
                                                   quint16(random.generate()),
                                                   quint16(random.generate())));
    }
    return image;
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    // The image writer opens the closed buffer itself, and what it writes lands in `bytes`.
    QBuffer buffer(&bytes);
    image.save(&buffer, "PNG");
    return bytes;
}

// ffmpeg's thumbnail of a video marked BT.709, as most are: its gAMA and cHRM chunks are
// not applied by Qt's reader. Empty without ffmpeg.
QByteArray ffmpegPng()
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return {};
    // One generated frame goes to standard output. setparams only marks it as BT.709, and scale
    // keeps the proportions, so 64x48 becomes 48x36.
    const test::ProgramResult run = test::runProgram(
        ffmpeg,
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=64x48"),
         QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"),
         QStringLiteral("setparams=color_trc=bt709:color_primaries=bt709:colorspace=bt709,"
                        "scale=48:-1"),
         QStringLiteral("-f"), QStringLiteral("image2pipe"), QStringLiteral("-vcodec"),
         QStringLiteral("png"), QStringLiteral("pipe:1")});
    // A run that fails or does not end gives empty bytes too, which the reading test skips.
    return run.finished && run.exitCode == 0 ? run.standardOutput : QByteArray();
}

// The colours without the alpha channel, which a picture does not keep.
QImage opaque(const QImage &image)
{
    // ARGB32 is not premultiplied, so a translucent pixel keeps its full colour values while the
    // loop overwrites just the alpha byte: 0x80102030 becomes 0xff102030. Deeper channels are cut
    // to 8 bits here.
    QImage colours = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < colours.height(); ++y) {
        for (int x = 0; x < colours.width(); ++x)
            colours.setPixel(x, y, 0xff000000 | colours.pixel(x, y));
    }
    return colours.convertToFormat(QImage::Format_RGB32);
}

} // namespace

// ffmpeg's PNG thumbnails read as Qt read them, and the CLI's PNG shows the picture's pixels.
class PngPictureTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void readsAsQtReads_data()
    {
        QTest::addColumn<QByteArray>("png");
        const QImage rgb = noise({57, 31}, true).convertToFormat(QImage::Format_RGB32);
        QTest::newRow("8-bit RGB") << pngOf(rgb);
        QTest::newRow("ffmpeg's, with gAMA") << ffmpegPng();
        QTest::newRow("grey") << pngOf(
            noise({20, 9}, true).convertToFormat(QImage::Format_Grayscale8));
        QTest::newRow("palette") << pngOf(
            noise({16, 16}, true).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither));
        QTest::newRow("16-bit") << pngOf(deep({13, 11}));
        QTest::newRow("with alpha") << pngOf(noise({12, 12}, false));
    }
    void readsAsQtReads()
    {
        QFETCH(QByteArray, png);
        if (png.isEmpty())
            QSKIP("ffmpeg is not installed");
        const std::optional<Picture> picture = PngPicture::read(png);
        // Ends the test when nothing was read, so the dereference below has a value.
        QVERIFY(picture);
        // The pixels: Qt's image also names the colour space that the file's chunks give.
        QCOMPARE(*picture, pictureOf(opaque(QImage::fromData(png, "PNG"))));
    }

    void readsNothingButAPng_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray png = pngOf(noise({30, 30}, true));
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("garbage\n");
        // The header is whole but the data stops halfway: a partial picture must not be returned.
        QTest::newRow("cut short") << png.left(png.size() / 2);
        QByteArray damaged = png;
        // The mask flips four bits, so the byte is sure to differ from the one written and no
        // longer fits the file's checksums.
        damaged[png.size() / 2] = char(damaged[png.size() / 2] ^ 0x55);
        QTest::newRow("damaged") << damaged;
    }
    void readsNothingButAPng()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(PngPicture::read(bytes), std::nullopt);
    }

    void writesThePixels()
    {
        const Picture picture = pictureOf(noise({41, 23}, true));
        const QString path = m_dir.filePath(QStringLiteral("thumb.png"));
        QVERIFY(PngPicture::write(picture, path));
        QCOMPARE(pictureOf(QImage(path, "PNG")), picture);
        // The folder does not exist, so the file cannot be created, and write has to report that.
        QVERIFY(!PngPicture::write(picture, m_dir.filePath(QStringLiteral("no/such/folder.png"))));
    }
};

PELKO_REGISTER_TEST(PngPictureTest)
#include "tst_pngpicture.moc"
