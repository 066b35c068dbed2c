/*
 * Checks that a thumbnail decoded in process matches the one the ffmpeg program makes from the
 * same file at the same position. Clips are synthesised with colours that reveal a wrong time or a
 * wrong orientation. The decoded picture is then checked for size, for its centre colour, and for
 * its mean difference from ffmpeg's picture. The corpus test repeats the comparison on real files,
 * where no colour is known beforehand. Further tests cover input without a video stream and the
 * size arithmetic alone. The time sought comes from MediaProbeService in two forms, seconds for
 * the libraries and text for the command line, so both sides aim at the same frame.
 */
#include "MediaGenerator.h"
#include "TestRegistry.h"
#include "platform/desktop/PictureImage.h"
#include "toolchain/LibavProbe.h"
#include "toolchain/LibavThumbnail.h"
#include "toolchain/MediaProbeService.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

using namespace pelko;

namespace {

// The mean difference of two pictures of one size, over every channel of every pixel.
double meanDifference(const QImage &a, const QImage &b)
{
    // In this format a pixel is one 32-bit QRgb, which is what makes the scan line casts below
    // valid whatever format the pictures came in.
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    qint64 sum = 0;
    // The loops run over the size of `a` alone, so `b` must be at least as large. The callers
    // compare the sizes first.
    for (int y = 0; y < left.height(); ++y) {
        const auto *l = reinterpret_cast<const QRgb *>(left.constScanLine(y));
        const auto *r = reinterpret_cast<const QRgb *>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x)
            sum += std::abs(qRed(l[x]) - qRed(r[x])) + std::abs(qGreen(l[x]) - qGreen(r[x])) +
                   std::abs(qBlue(l[x]) - qBlue(r[x]));
    }
    // The result is on the 0 to 255 scale of a channel: pictures that differ by 3 in red alone
    // give 1. Two empty pictures give 0/0, a NaN, which fails a "less than" check.
    return double(sum) / (3.0 * left.width() * left.height());
}

} // namespace

// The picture decoded in process is the one the ffmpeg command makes: the same frame, as
// upright and as wide, at the size it is drawn.
class LibavThumbnailTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    QString m_ffmpeg;

    // Blue for the first 0.9 s, then red, with green growing left to right: a frame from the
    // wrong place has the wrong colour, one turned the wrong way the wrong gradient.
    QString writeClip(const QString &name, const QStringList &options)
    {
        const QString path = m_folder.filePath(name);
        // `options` stand after the input and before the output path, so ffmpeg applies them to
        // the output. The filter makes 10 s at 25 frames a second, 250 frames. In the middle
        // column X/W is 160/320, so green is about 128 there.
        const test::ProgramResult made = test::runProgram(
            m_ffmpeg,
            QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("color=black:s=320x240:r=25:d=10,"
                                       "geq=r='255*gte(T,0.9)':g='255*X/W':b='255*lt(T,0.9)'")} +
                options + QStringList{QStringLiteral("-y"), path});
        if (!made.finished || made.exitCode != 0)
            qWarning() << made.standardError;
        // An empty path tells the caller that no clip was made; the warning above carries ffmpeg's
        // own message.
        return made.finished && made.exitCode == 0 ? path : QString();
    }

    // ffmpeg's own picture at the position, as the fallback command takes it, scaled to `size`.
    QImage ffmpegFrame(const QString &path, const QString &position, QSize size)
    {
        // With -ss ahead of -i, ffmpeg seeks in the input before decoding. The scale filter gets
        // both sides, so the output has exactly the size asked for, even where that changes the
        // proportions.
        const test::ProgramResult run = test::runProgram(
            m_ffmpeg,
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), position,
             QStringLiteral("-i"), path, QStringLiteral("-frames:v"), QStringLiteral("1"),
             QStringLiteral("-vf"),
             QStringLiteral("scale=%1:%2:flags=bicubic").arg(size.width()).arg(size.height()),
             QStringLiteral("-f"), QStringLiteral("image2pipe"), QStringLiteral("-vcodec"),
             QStringLiteral("png"), QStringLiteral("pipe:1")});
        // A failed run gives a null image, which callers recognise by its size or by isNull().
        return run.finished && run.exitCode == 0 ? QImage::fromData(run.standardOutput, "PNG")
                                                 : QImage();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (m_ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
    }

    void sameFrameAsFFmpeg_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QSize>("box");
        // The fit is stored as an int and cast back in the test, while `size` is the size expected
        // of the picture and `colour` that of its centre pixel.
        QTest::addColumn<int>("fit");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRgb>("colour");
        // The argument is the longest distance between key frames, in frames. At 25 a second,
        // "250" spans the whole clip and "5" is a fifth of a second.
        const auto x264 = [](const char *gop) {
            return QStringList{QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                               QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                               QStringLiteral("-g"),       QString::fromLatin1(gop)};
        };
        const int inside = int(LibavThumbnail::Fit::inside);
        const int cover = int(LibavThumbnail::Fit::cover);
        // A key frame only at the start: the frame at 1 s is decoded up to, not sought.
        QTest::newRow("one key frame, at a tenth")
            << "long-gop.mp4" << x264("250") << 10.0 << QSize(240, 180) << inside << QSize(240, 180)
            << qRgb(255, 128, 0);
        // To cover 128x84, the 320x240 frame is scaled by 0.4 to 128x96, and then 12 rows are cut
        // away.
        QTest::newRow("key frame every 5, at a tenth")
            << "short-gop.mkv" << x264("5") << 10.0 << QSize(128, 84) << cover << QSize(128, 84)
            << qRgb(255, 128, 0);
        // What covers the box is cut to its shape: never larger than the tile.
        QTest::newRow("at the start") << "start.mp4" << x264("25") << 1.5 << QSize(64, 42) << cover
                                      << QSize(64, 42) << qRgb(0, 128, 255);
        // ffmpeg 5.1 writes the display matrix only when it copies the stream.
        QTest::newRow("rotated a quarter") << "rotated.mp4" << x264("25") << 10.0 << QSize(240, 180)
                                           << inside << QSize(135, 180) << qRgb(255, 128, 0);
        // The pixels are twice as wide as they are high, so 320x240 stored is 640x240 shown.
        // Scaled by 0.375 to fit the box, that is 240x90.
        QTest::newRow("anamorphic 2:1")
            << "wide-pixels.mkv"
            << x264("25") + QStringList{QStringLiteral("-vf"), QStringLiteral("setsar=2")} << 10.0
            << QSize(240, 180) << inside << QSize(240, 90) << qRgb(255, 128, 0);
        QTest::newRow("VP9 in webm")
            << "vp9.webm" << QStringList{QStringLiteral("-c:v"),      QStringLiteral("libvpx-vp9"),
                                         QStringLiteral("-deadline"), QStringLiteral("realtime"),
                                         QStringLiteral("-cpu-used"), QStringLiteral("8")}
            << 10.0 << QSize(240, 180) << inside << QSize(240, 180) << qRgb(255, 128, 0);
    }
    // No index: the seek lands past the only key frame, where nothing decodes (ffmpeg's
    // picture command gives none there either); the picture is decoded from the start.
    void transportStreamWithOneKeyFrame()
    {
        // At 25 frames a second, a key frame distance of 250 leaves the 10 s clip with the one at
        // its start.
        const QString path = writeClip(QStringLiteral("one-gop.ts"),
                                       {QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                        QStringLiteral("-g"), QStringLiteral("250")});
        QVERIFY(!path.isEmpty());
        // A duration of 10 s gives a seek to 1 s, a tenth of it, which is 0.1 s after the clip
        // turns red.
        const std::optional<Picture> picture =
            LibavThumbnail::frameAt(path, MediaProbeService::thumbnailSeekSeconds(10), {240, 180},
                                    LibavThumbnail::Fit::inside);
        QVERIFY(picture);
        const QImage image = imageOf(*picture);
        QCOMPARE(image.size(), QSize(240, 180));
        // Red from 0.9 s on: the frame at 1 s, not the first one.
        const QColor centre = image.pixelColor(120, 90);
        // A frame from before 0.9 s would have blue near 255 and red near 0, so these wide limits
        // tell the two apart despite lossy coding.
        QVERIFY2(centre.red() > 200 && centre.blue() < 50, qPrintable(centre.name()));
    }

    void sameFrameAsFFmpeg()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, options);
        QFETCH(double, duration);
        QFETCH(QSize, box);
        QFETCH(int, fit);
        QFETCH(QSize, size);
        QFETCH(QRgb, colour);
        // ffmpeg picks the container from the suffix of `name`, so the rows cover mp4, mkv and
        // webm.
        QString path = writeClip(name, options);
        QVERIFY(!path.isEmpty());
        // The row is recognised by its file name. The clip is copied into a second file that
        // carries the rotation, and the picture is taken from that one. A 320x240 frame turned a
        // quarter is 240x320, which fits the box at 135x180.
        if (name.startsWith(QLatin1String("rotated"))) {
            const QString rotated = m_folder.filePath(QStringLiteral("turned-") + name);
            const test::ProgramResult remuxed = test::runProgram(
                m_ffmpeg,
                {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                 QStringLiteral("-i"), path, QStringLiteral("-c"), QStringLiteral("copy"),
                 QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"), rotated});
            QVERIFY2(remuxed.finished && remuxed.exitCode == 0, qPrintable(remuxed.standardError));
            path = rotated;
        }

        const std::optional<Picture> picture =
            LibavThumbnail::frameAt(path, MediaProbeService::thumbnailSeekSeconds(duration), box,
                                    static_cast<LibavThumbnail::Fit>(fit));
        QVERIFY(picture);
        const QImage image = imageOf(*picture);
        // The size is checked before any pixel is read, because the centre lookup and the mean
        // difference both depend on it.
        QCOMPARE(image.size(), size);
        const QColor centre = image.pixelColor(size.width() / 2, size.height() / 2);
        // The margin of 8 in a channel leaves room for the lossy codecs and for rounding in the
        // colour conversion.
        QVERIFY2(std::abs(centre.red() - qRed(colour)) <= 8 &&
                     std::abs(centre.green() - qGreen(colour)) <= 8 &&
                     std::abs(centre.blue() - qBlue(colour)) <= 8,
                 qPrintable(centre.name()));
        // ffmpeg scales straight to `size` and cuts nothing. The pictures still agree where
        // covering cuts rows away, because the colours of the clip change from left to right and
        // not from top to bottom.
        const QImage expected =
            ffmpegFrame(path, MediaProbeService::thumbnailSeekPosition(duration), size);
        QCOMPARE(expected.size(), size);
        QVERIFY2(meanDifference(image, expected) < 3,
                 qPrintable(QString::number(meanDifference(image, expected))));
    }

    // Every video of the corpus, where it has been gathered: containers the header does
    // not describe fully, packed B-frames, non-square pixels.
    void sameFrameOnTheCorpus_data()
    {
        // The filter probes the files while the rows are built and keeps those with a video
        // stream.
        test::addCorpusRows([](const QString &path) {
            const std::optional<MediaMetadata> facts = LibavProbe::probe(path);
            return facts && facts->hasVideo;
        });
    }
    void sameFrameOnTheCorpus()
    {
        QFETCH(QString, path);
        if (path.isEmpty())
            QSKIP("no corpus here: bench/corpus.sh gathers it");
        // The optional is dereferenced unchecked because the rows were filtered by this same
        // probe.
        const double duration = LibavProbe::probe(path)->duration;
        const std::optional<Picture> picture =
            LibavThumbnail::frameAt(path, MediaProbeService::thumbnailSeekSeconds(duration),
                                    {240, 180}, LibavThumbnail::Fit::inside);
        // Without a picture there is no size to match, so the box serves instead and what matters
        // is whether ffmpeg makes a picture at all.
        const QImage expected =
            ffmpegFrame(path, MediaProbeService::thumbnailSeekPosition(duration),
                        picture ? picture->size() : QSize(240, 180));
        // Both sides may fail together. The reverse case, a picture from the libraries and none
        // from ffmpeg, fails at the size comparison below.
        QVERIFY2(picture || expected.isNull(), "ffmpeg made a picture, the libraries none");
        if (!picture)
            return;
        QCOMPARE(expected.size(), picture->size());
        const double difference = meanDifference(imageOf(*picture), expected);
        // Real footage gets a slightly wider limit than the 3 allowed for the synthetic clips.
        QVERIFY2(difference < 4, qPrintable(QString::number(difference)));
    }

    void nothingWithoutAVideo_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("no such file") << QStringLiteral("missing.mp4");
        QTest::newRow("not media") << QStringLiteral("notes.mp4");
        QTest::newRow("a cover is not a video") << QStringLiteral("cover");
    }
    void nothingWithoutAVideo()
    {
        QFETCH(QString, path);
        // "cover" is a marker and not a file name: it is replaced by the path of a generated mp3
        // with an embedded picture.
        if (path == QLatin1String("cover")) {
            path = test::generateSample(m_ffmpeg, test::SampleMedia::mp3WithCover, m_folder.path());
            QVERIFY(!path.isEmpty());
        } else {
            path = m_folder.filePath(path);
            // Just this row gets a file; "missing.mp4" stays absent. `notes` goes out of scope at
            // the end of the block, which closes the file and flushes the text before it is read.
            if (path.endsWith(QLatin1String("notes.mp4"))) {
                QFile notes(path);
                QVERIFY(notes.open(QIODevice::WriteOnly));
                notes.write("just some notes\n");
            }
        }
        QVERIFY(!LibavThumbnail::frameAt(path, 0, {240, 180}, LibavThumbnail::Fit::inside));
    }

    void scaledSize_data()
    {
        // Fitting inside takes the smaller of the two ratios and covering takes the larger, with
        // the fraction of a pixel dropped. For 1080x1920 covering 128x84 the ratio is 128/1080,
        // and 1920 times that is 227.6, hence 227. The size is the one before anything is cut to
        // the box.
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<int>("fit");
        QTest::addColumn<QSize>("size");
        const int inside = int(LibavThumbnail::Fit::inside);
        const int cover = int(LibavThumbnail::Fit::cover);
        QTest::newRow("wide, inside")
            << QSize(1920, 1080) << QSize(240, 180) << inside << QSize(240, 135);
        QTest::newRow("wide, cover")
            << QSize(1920, 1080) << QSize(128, 84) << cover << QSize(149, 84);
        QTest::newRow("tall, cover")
            << QSize(1080, 1920) << QSize(128, 84) << cover << QSize(128, 227);
        // The ratio would be 3.75 here, but a picture is not enlarged.
        QTest::newRow("smaller than the box stays")
            << QSize(64, 48) << QSize(240, 180) << inside << QSize(64, 48);
        // At a ratio of 0.016 the height would drop to 0, so it is held at 1.
        QTest::newRow("a sliver keeps a pixel")
            << QSize(4000, 1) << QSize(64, 42) << inside << QSize(64, 1);
    }
    void scaledSize()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, box);
        QFETCH(int, fit);
        QFETCH(QSize, size);
        QCOMPARE(LibavThumbnail::scaledSize(source, box, static_cast<LibavThumbnail::Fit>(fit)),
                 size);
    }
};

PELKO_REGISTER_TEST(LibavThumbnailTest)
#include "tst_libavthumbnail.moc"
