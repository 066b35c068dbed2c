/*
 * Checks that a queued thumbnail gives back the pixels that a JPEG of quality 90 gives. Each data
 * row's image takes two ways: through Qt's own JPEG writer and reader, and through pictureOf,
 * QueueThumbnail and imageOf. The two results must be equal, not merely close. A second test
 * covers version numbers and null pictures.
 */
#include "NoiseImage.h"
#include "TestRegistry.h"
#include "platform/desktop/PictureImage.h"
#include "state/QueueThumbnail.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace pelko;

// A queued picture comes back as it did when Qt's JPEG plugin kept it: the rows show the
// same pixels.
class QueueThumbnailTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keptAsQtKeptIt_data()
    {
        QTest::addColumn<QImage>("image");
        QImage gradient(128, 84, QImage::Format_RGB32);
        for (int y = 0; y < gradient.height(); ++y) {
            // Blue wraps at 256, which puts hard edges into a smooth gradient; red and green stay
            // in range, at most 2 * 127 = 254 and 3 * 83 = 249.
            for (int x = 0; x < gradient.width(); ++x)
                gradient.setPixel(x, y, qRgb(2 * x, 3 * y, (x * y) % 256));
        }
        QTest::newRow("the row's tile at twice the pixels") << gradient;
        const QImage noise = test::noiseImage({74, 42}, 42);
        QTest::newRow("noise, the row's tile") << noise;
        // Neither 13 nor 7 is a multiple of JPEG's 8-pixel block, so the edge blocks are only
        // partly covered.
        QTest::newRow("an odd size") << noise.copy(3, 5, 13, 7);
        QTest::newRow("one pixel") << noise.copy(0, 0, 1, 1);
    }
    void keptAsQtKeptIt()
    {
        QFETCH(QImage, image);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "JPEG", 90));
        const QueueThumbnail thumbnail(pictureOf(image));
        QVERIFY(!thumbnail.isNull());
        QCOMPARE(imageOf(thumbnail.picture()),
                 QImage::fromData(jpeg, "JPEG").convertToFormat(QImage::Format_RGB32));
    }

    void eachPictureIsANewVersion()
    {
        const Picture picture(QSize(8, 8));
        const QueueThumbnail first(picture);
        const QueueThumbnail second(picture);
        // The version follows the construction, not the content: the same picture given twice
        // still yields two versions.
        QVERIFY(first.version() != second.version());
        QVERIFY(QueueThumbnail(Picture()).isNull());
        QVERIFY(QueueThumbnail().picture().isNull());
    }
};

PELKO_REGISTER_TEST(QueueThumbnailTest)
#include "tst_queuethumbnail.moc"
