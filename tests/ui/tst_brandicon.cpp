#include "AppBrandIcon.h"
#include "TestRegistry.h"

#include <QTest>

using namespace pelko;

namespace {

// Points of the n-pixel icon given in the drawing's own measures: fractions of the
// bitmap with the origin at the bottom-left corner.
QColor pixelAt(const QImage &image, double fromLeft, double fromBottom)
{
    const int n = image.width();
    const int x = std::clamp(static_cast<int>(fromLeft * n), 0, n - 1);
    const int y = std::clamp(static_cast<int>((1.0 - fromBottom) * n), 0, n - 1);
    return image.pixelColor(x, y);
}

bool isWhite(const QColor &color)
{
    return color.alpha() == 255 && std::min({color.red(), color.green(), color.blue()}) >= 235;
}

QByteArray describe(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha())
        .toLatin1();
}

} // namespace

class BrandIconTest : public QObject {
    Q_OBJECT

    // The tile spans 0.098 … 0.902 of the bitmap; the glyph's measures follow from it.
    static constexpr double c = 0.098;
    static constexpr double w = 1 - 2 * c;
    static constexpr double glyphWidth = 0.78 * w;
    static constexpr double x0 = 0.5 - glyphWidth / 2 + 0.014 * w;
    static constexpr double tw = 0.35 * glyphWidth;
    static constexpr double barStart = x0 + tw + 0.1 * glyphWidth;
    static constexpr double bw = (glyphWidth - tw - 0.1 * glyphWidth) / 7.5;
    static constexpr double s = (glyphWidth - tw - 0.1 * glyphWidth - 5 * bw) / 4;

    [[nodiscard]] static double barCentre(int k) { return barStart + k * (bw + s) + bw / 2; }

private Q_SLOTS:
    void drawsTheIcon_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("256") << 256;
        QTest::newRow("16") << 16;
    }
    void drawsTheIcon()
    {
        QFETCH(int, n);
        const QImage icon = AppBrandIconRenderer::renderedImage(n);
        QCOMPARE(icon.size(), QSize(n, n));

        // Transparent outside the tile.
        for (const auto &[x, y] : {std::pair{0, 0}, {n - 1, 0}, {0, n - 1}, {n - 1, n - 1}})
            QVERIFY2(icon.pixelColor(x, y).alpha() == 0, describe(icon.pixelColor(x, y)));

        // The body runs from pink at the top left to violet at the bottom right.
        const QColor topLeft = pixelAt(icon, c + 0.22 * w, 1 - c - 0.06 * w);
        const QColor bottomRight = pixelAt(icon, 1 - c - 0.15 * w, c + 0.15 * w);
        QCOMPARE(topLeft.alpha(), 255);
        QVERIFY2(topLeft.red() > 200 && topLeft.red() > topLeft.blue() + 40, describe(topLeft));
        QCOMPARE(bottomRight.alpha(), 255);
        QVERIFY2(bottomRight.blue() > bottomRight.red() + 30, describe(bottomRight));

        // The triangle's middle is white.
        const QColor triangle = pixelAt(icon, x0 + tw / 3, 0.5);
        QVERIFY2(isWhite(triangle), describe(triangle));
    }

    // Only the large icon resolves the clip, the shadow and each bar.
    void largeIconDetails()
    {
        const QImage icon = AppBrandIconRenderer::renderedImage(256);
        // Inside the tile's square but outside its rounded corner: clipped away.
        const QColor corner = pixelAt(icon, c + 0.01, 1 - c - 0.01);
        QVERIFY2(corner.alpha() < 8, describe(corner));

        // The shadow falls below the tile, not above it.
        const QColor below = pixelAt(icon, 0.5, c - 0.012);
        const QColor above = pixelAt(icon, 0.5, 1 - c + 0.012);
        QVERIFY2(below.alpha() > 20, describe(below));
        QVERIFY2(above.alpha() < 12, describe(above));

        // Bars stand where they should: the first is short, the third the tallest.
        QVERIFY(isWhite(pixelAt(icon, barCentre(0), 0.5)));
        QVERIFY(isWhite(pixelAt(icon, barCentre(2), 0.5 + 0.3 * w)));
        QVERIFY(isWhite(pixelAt(icon, barCentre(2), 0.5 - 0.3 * w)));
        QVERIFY(isWhite(pixelAt(icon, barCentre(4), 0.5)));
        const QList<std::pair<double, double>> empty = {
            {barCentre(0), 0.5 + 0.3 * w},        // above the short first bar
            {barCentre(0) + bw / 2 + s / 2, 0.5}, // between the first two bars
            {x0 + tw + 0.05 * glyphWidth, 0.5},   // between triangle and bars
            {x0 + 0.02 * w, 0.5 + 0.3 * w},       // above the triangle
            {barCentre(4) + bw / 2 + 0.02, 0.5},  // right of the last bar
        };
        for (const auto &[x, y] : empty) {
            const QColor color = pixelAt(icon, x, y);
            QVERIFY2(!isWhite(color) && color.green() < 190, describe(color));
        }
    }

    // From 33 pixels on, the picture only scales.
    void scalesLinearly()
    {
        const QImage small = AppBrandIconRenderer::renderedImage(256);
        const QImage large = AppBrandIconRenderer::renderedImage(512);
        for (const auto &[x, y] : {std::pair{64, 64},
                                   {128, 128},
                                   {200, 60},
                                   {69, 128},
                                   {167, 70},
                                   {128, 240},
                                   {180, 200}}) {
            const QColor a = small.pixelColor(x, y);
            const QColor b = large.pixelColor(2 * x, 2 * y);
            for (const auto &[p, q] : {std::pair{a.red(), b.red()},
                                       {a.green(), b.green()},
                                       {a.blue(), b.blue()},
                                       {a.alpha(), b.alpha()}})
                QVERIFY2(std::abs(p - q) <= 16, describe(a) + " vs " + describe(b));
        }
    }

    void sharedIconIsTheDrawnOneWithoutAResource()
    {
        QVERIFY(AppBrandIconRenderer::bundledIcon().isNull());
        QCOMPARE(AppBrandIconRenderer::cachedBundledOrRenderedIcon(),
                 AppBrandIconRenderer::renderedImage(256));
    }
};

PELKO_REGISTER_TEST(BrandIconTest)
#include "tst_brandicon.moc"
