/*
 * Supplies the application's icon, from the bundled picture if it loads and otherwise drawn by
 * code, and paints it in a Qt Quick item. The choice is made once and the image is then shared.
 * The drawing is built in layers: a shadow and a black tile go on the image, gradients and a white
 * glyph go on a second one, and that one is trimmed to the tile and laid over the first. Shadows
 * are the shape's alpha, blurred and drawn in black.
 */
#include "AppBrandIcon.h"

#include "platform/SystemPaths.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pelko {

namespace {

// Three box blurs approximate a Gaussian of the given standard deviation.
void blurAlpha(QImage &alpha, double sigma)
{
    // Three boxes of width 2 * radius + 1 have a combined variance of (width² - 1) / 4; this
    // solves that for the radius and rounds it. A sigma of 4.864 gives a width of about 9.78,
    // hence a radius of 4.39, rounded to 4.
    const int radius =
        static_cast<int>(std::floor((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0 + 0.5));
    // A sigma below about 0.87 rounds to radius 0, and the image stays sharp.
    if (radius < 1)
        return;
    const int width = alpha.width();
    const int height = alpha.height();
    // Each row or column is copied here first, so the blurred values can be written in place while
    // the sums still read the old ones.
    std::vector<int> line(static_cast<std::size_t>(std::max(width, height)));
    const auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < length; ++j)
                line[static_cast<std::size_t>(j)] = *at(i, j);
            int sum = 0;
            // The sum for the first pixel. Pixels beyond the ends count as 0, so a shadow fades
            // towards the image's border.
            for (int j = -radius; j <= radius; ++j)
                sum += (j >= 0 && j < length) ? line[static_cast<std::size_t>(j)] : 0;
            for (int j = 0; j < length; ++j) {
                *at(i, j) = static_cast<uchar>(sum / (2 * radius + 1));
                // The window slides by one pixel instead of being summed afresh, so the cost does
                // not grow with the radius. With radius 4, going from pixel 10 to 11 drops pixel 6
                // and adds pixel 15.
                const int leaving = j - radius;
                const int entering = j + radius + 1;
                sum -= (leaving >= 0) ? line[static_cast<std::size_t>(leaving)] : 0;
                sum += (entering < length) ? line[static_cast<std::size_t>(entering)] : 0;
            }
        }
    };
    for (int repeat = 0; repeat < 3; ++repeat) {
        pass(height, width, [&](int y, int x) { return alpha.scanLine(y) + x; });
        pass(width, height, [&](int x, int y) { return alpha.scanLine(y) + x; });
    }
}

// Draws the shadow `shape` would cast: black at `opacity`, blurred, moved by `offset`.
// Shape and offset are in the painter's coordinates; `blur` in pixels.
void drawShadow(QPainter &painter, const QPainterPath &shape, QPointF offset, double blur,
                double opacity)
{
    const QSize size(painter.device()->width(), painter.device()->height());
    QImage alpha(size, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter mask(&alpha);
        mask.setRenderHint(QPainter::Antialiasing);
        // With the painter's own transform the offset follows its axes: where y grows upwards, a
        // negative y offset moves the shadow down.
        mask.setTransform(painter.transform());
        mask.fillPath(shape.translated(offset), Qt::black);
    }
    // The blur is taken as twice the standard deviation.
    blurAlpha(alpha, blur / 2.0);
    QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        const uchar *source = alpha.constScanLine(y);
        auto *target = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            target[x] = qRgba(0, 0, 0, static_cast<int>(std::lround(source[x] * opacity)));
    }
    painter.save();
    // The shadow is already in device pixels, so the transform must not be applied a second time.
    painter.resetTransform();
    painter.drawImage(0, 0, shadow);
    painter.restore();
}

QColor calibrated(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

QPointF along(QPointF from, QPointF to, double distance)
{
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    // The two points must differ, as the step is divided by their distance.
    return from + d * (distance / length);
}

double edge(QPointF a, QPointF b)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

} // namespace

QImage AppBrandIconRenderer::bundledIcon()
{
    const std::optional<QString> folder = SystemPaths::applicationResourcesFolder();
    if (!folder)
        return {};
    // A file that cannot be loaded gives a null image, just as a missing folder does, and the
    // caller then draws the icon.
    return QImage(*folder + QStringLiteral("/AppIcon.png"));
}

const QImage &AppBrandIconRenderer::cachedBundledOrRenderedIcon()
{
    static const QImage icon = [] {
        QImage bundled = bundledIcon();
        return bundled.isNull() ? renderedImage(256) : bundled;
    }();
    return icon;
}

QImage AppBrandIconRenderer::renderedImage(int pixelSize)
{
    const double n = pixelSize;
    QImage image(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    // A size of 0 or less ends here, before a painter is opened on a null image.
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);

    // Margin, side and corner radius of the tile all scale with the image: at 256 pixels they are
    // about 25.1, 205.8 and 45.9.
    const double c = 0.098 * n;
    const double w = n - 2 * c;
    const double r = 0.223 * w;
    const double minX = c, minY = c, maxX = c + w, maxY = c + w;
    const double midX = c + w / 2, midY = c + w / 2;
    QPainterPath tile;
    tile.addRoundedRect(QRectF(minX, minY, w, w), r, r);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The drawing is measured from the bottom-left corner with y growing upwards.
    painter.translate(0, n);
    // From here maxY is the top edge of the picture and minY the bottom one.
    painter.scale(1, -1);

    drawShadow(painter, tile, QPointF(0, -0.018 * n), 0.038 * n, 0.26);
    painter.fillPath(tile, Qt::black);

    // Everything inside the tile is drawn on a layer that the tile then trims, so the
    // clip edge stays antialiased.
    QImage layer(image.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter inner(&layer);
        inner.setRenderHint(QPainter::Antialiasing);
        inner.setTransform(painter.transform());

        // Runs from the top-left corner to the bottom-right, given the flipped y axis.
        QLinearGradient body(QPointF(minX, maxY), QPointF(maxX, minY));
        body.setColorAt(0, calibrated(1.0, 0.34, 0.49));
        body.setColorAt(0.5, calibrated(0.92, 0.14, 0.42));
        body.setColorAt(1, calibrated(0.44, 0.16, 0.85));
        inner.fillRect(QRectF(minX, minY, w, w), body);

        QRadialGradient highlight(QPointF(minX + 0.28 * w, maxY - 0.22 * w), 0.65 * w);
        highlight.setColorAt(0, calibrated(1, 1, 1, 0.22));
        highlight.setColorAt(1, calibrated(1, 1, 1, 0));
        inner.fillRect(QRectF(minX, minY, w, w), highlight);

        const double glyphWidth = 0.78 * w;
        const double x0 = midX - glyphWidth / 2 + 0.014 * w;
        const double tw = 0.35 * glyphWidth;
        const double th = 0.5 * w;
        const double gap = 0.1 * glyphWidth;
        // The room for the bars is 7.5 bar widths: five bars and four spaces of 0.625 each. At 256
        // pixels it is about 88.3, which makes bw 11.8 and s 7.4.
        const double barArea = glyphWidth - tw - gap;
        const double bw = barArea / 7.5;
        const double s = (barArea - 5 * bw) / 4;
        const double maxH = 0.68 * w;
        const double q = std::max(1.0, 0.14 * tw);

        const QPointF a(x0, midY + th / 2);
        const QPointF b(x0 + tw, midY);
        const QPointF cc(x0, midY - th / 2);
        const double ab = edge(a, b), bc = edge(b, cc), ca = edge(cc, a);
        // A corner is cut by at most 35% of either edge that meets there, so the cuts at the two
        // ends of an edge cannot cross.
        const double dA = std::min({0.35 * ab, 0.35 * ca, q});
        const double dB = std::min({0.35 * ab, 0.35 * bc, q});
        const double dC = std::min({0.35 * bc, 0.35 * ca, q});
        QPainterPath glyph;
        glyph.setFillRule(Qt::WindingFill);
        // Each corner becomes a quadratic curve with the corner as its control point, between a
        // point on either edge. The path starts just past the first corner's curve, and closing it
        // draws the last edge.
        glyph.moveTo(along(a, cc, dA));
        glyph.quadTo(a, along(a, b, dA));
        glyph.lineTo(along(b, a, dB));
        glyph.quadTo(b, along(b, cc, dB));
        glyph.lineTo(along(cc, b, dC));
        glyph.quadTo(cc, along(cc, a, dC));
        glyph.closeSubpath();

        static constexpr std::array<double, 5> factors = {0.4, 0.72, 1.0, 0.76, 0.46};
        for (std::size_t k = 0; k < factors.size(); ++k) {
            // Never lower than the bar is wide, so the round ends of radius bw / 2 fit. Bars are
            // centred on midY.
            const double height = std::max(bw, factors[k] * maxH);
            const double x = x0 + tw + gap + static_cast<double>(k) * (bw + s);
            glyph.addRoundedRect(QRectF(x, midY - height / 2, bw, height), bw / 2, bw / 2);
        }

        drawShadow(inner, glyph, QPointF(0, -0.01 * n), 0.024 * n, 0.2);
        inner.fillPath(glyph, Qt::white);

        QImage mask(image.size(), QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.setTransform(painter.transform());
        maskPainter.fillPath(tile, Qt::black);
        maskPainter.end();
        inner.resetTransform();
        // Keeps the layer's pixels in proportion to the mask's alpha: gone outside the tile,
        // partly transparent along its edge. The mask is in device pixels, hence the transform
        // reset before it.
        inner.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        inner.drawImage(0, 0, mask);
    }
    painter.resetTransform();
    painter.drawImage(0, 0, layer);
    return image;
}

AppBrandIconView::AppBrandIconView(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void AppBrandIconView::paint(QPainter *painter)
{
    const QImage &icon = AppBrandIconRenderer::cachedBundledOrRenderedIcon();
    if (icon.isNull())
        return;
    // The icon keeps its proportions and is centred: a square one in an item of 100 by 60 is drawn
    // 60 by 60, starting at x 20.
    const QSizeF fitted = QSizeF(icon.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2,
                        fitted.width(), fitted.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, icon);
}

} // namespace pelko
