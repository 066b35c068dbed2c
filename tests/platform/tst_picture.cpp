/*
 * Holds Picture's own scaling and turning to the results of QImage, pixel for pixel. A test draws
 * a QImage, takes it through pictureOf, the operation and imageOf, and compares it with what Qt
 * makes of the same image. The remaining tests cover the limits: a size that would enlarge, an
 * empty size, and pixel data too short for its size all give a null picture.
 */
#include "NoiseImage.h"
#include "TestRegistry.h"
#include "platform/Picture.h"
#include "platform/desktop/PictureImage.h"

#include <QImage>
#include <QTest>
#include <QTransform>

using namespace pelko;

namespace {

// Noise shows any pixel weighed wrongly; a gradient shows a shift by one.
QImage sample(QSize size, bool noise)
{
    // The number comes from the size, 240135 for 240×135, so each run asks for the same noise.
    if (noise)
        return test::noiseImage(size, quint32(size.width() * 1000 + size.height()));
    QImage image(size, QImage::Format_RGB32);
    // Red grows to the right and green downwards. In images wider than 255 neighbours can share a
    // red value, but blue still changes with each step, so a shift by one shows.
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           qRgb(x * 255 / size.width(), y * 255 / size.height(), (x + y) % 256));
    }
    return image;
}

} // namespace

// The pictures the toolchain makes without Qt Gui have the pixels Qt Gui made of them: the
// window's thumbnails look as they did.
class PictureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scaledDownAsQtScales_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<bool>("noise");
        QTest::newRow("a framework frame to the row's tile")
            << QSize(240, 135) << QSize(74, 42) << true;
        QTest::newRow("to the tile at twice the pixels")
            << QSize(240, 135) << QSize(149, 84) << false;
        QTest::newRow("ffmpeg's portrait frame into its box")
            << QSize(240, 427) << QSize(101, 180) << true;
        QTest::newRow("a frame larger than the framework's square")
            << QSize(1920, 1080) << QSize(240, 135) << true;
        // From here two rows scale in one direction only, while the other side stays as it is.
        QTest::newRow("the width kept") << QSize(64, 300) << QSize(64, 37) << true;
        QTest::newRow("the height kept") << QSize(301, 42) << QSize(77, 42) << false;
        QTest::newRow("a third of a pixel's step") << QSize(100, 100) << QSize(99, 67) << true;
        QTest::newRow("down to one pixel") << QSize(37, 23) << QSize(1, 1) << true;
        QTest::newRow("a single row") << QSize(500, 1) << QSize(7, 1) << false;
    }
    void scaledDownAsQtScales()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(bool, noise);
        const QImage image = sample(from, noise);
        // The aspect ratio is ignored because the target sizes are rounded: 135 × 74/240 is 41.6,
        // not 42. The format is converted because images of different formats never compare equal.
        const QImage expected = image.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_RGB32);
        const QImage made = imageOf(pictureOf(image).scaledDown(to));
        QCOMPARE(made.size(), to);
        QCOMPARE(made, expected);
    }

    void scaledDownKeepsTheSameSize()
    {
        const Picture picture = pictureOf(sample({40, 30}, true));
        QCOMPARE(picture.scaledDown({40, 30}), picture);
    }

    // The source is 40×30. One side too large by a single pixel is enough, even when the other
    // shrinks, as in 20×31.
    void scaledDownNeverEnlarges_data()
    {
        QTest::addColumn<QSize>("to");
        QTest::newRow("wider") << QSize(41, 30);
        QTest::newRow("taller") << QSize(20, 31);
        QTest::newRow("empty") << QSize(0, 10);
    }
    void scaledDownNeverEnlarges()
    {
        QFETCH(QSize, to);
        QVERIFY(pictureOf(sample({40, 30}, true)).scaledDown(to).isNull());
    }

    // Odd, unequal sides make a swapped width and height or an index off by one show up: a quarter
    // turn of 7×3 must give 3×7.
    void turnedAsQtTurns_data()
    {
        QTest::addColumn<int>("quarterTurns");
        QTest::addColumn<QSize>("size");
        QTest::newRow("none") << 0 << QSize(7, 3);
        QTest::newRow("a quarter") << 1 << QSize(7, 3);
        QTest::newRow("a half") << 2 << QSize(7, 3);
        QTest::newRow("three quarters") << 3 << QSize(7, 3);
        QTest::newRow("a quarter back") << -1 << QSize(5, 9);
    }
    void turnedAsQtTurns()
    {
        QFETCH(int, quarterTurns);
        QFETCH(QSize, size);
        const QImage image = sample(size, true);
        // Positive turns go clockwise, as QTransform's angles do with y pointing down; -1 means
        // 90° back.
        QCOMPARE(imageOf(pictureOf(image).turned(quarterTurns)),
                 image.transformed(QTransform().rotate(90.0 * quarterTurns)));
    }

    void pixelsMustFillTheSize()
    {
        // Four bytes a pixel: 2 × 2 × 4 is 16, and 15 is one short.
        QVERIFY(!Picture(QSize(2, 2), QByteArray(16, '\xff')).isNull());
        QVERIFY(Picture(QSize(2, 2), QByteArray(15, '\xff')).isNull());
        // No bytes are needed for this size, so the data fits, yet an empty size still makes a
        // null picture.
        QVERIFY(Picture(QSize(0, 2), QByteArray()).isNull());
    }
};

PELKO_REGISTER_TEST(PictureTest)
#include "tst_picture.moc"
