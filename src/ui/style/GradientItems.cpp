/*
 * Paints gradient shapes and glyphs with QPainter in item coordinates, so a gradient stretches
 * with its item. Writing a property stores the member directly and emits appearanceChanged, which
 * the constructors tie to update(), and the next paint reads the members afresh. GradientSymbol
 * also recomputes its implicit size on that signal.
 */
#include "GradientItems.h"

#include "SymbolGlyphs.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace pelko {

namespace {

// A template because each class declares its own appearanceChanged signal. The item is also the
// connection's context, so the link ends with it.
template <typename Item> void repaintOnChange(Item *item)
{
    QObject::connect(item, &Item::appearanceChanged, item, [item] { item->update(); });
}

} // namespace

DiagonalGradientRect::DiagonalGradientRect(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    repaintOnChange(this);
}

void DiagonalGradientRect::paint(QPainter *painter)
{
    const QRectF bounds(0, 0, width(), height());
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
    gradient.setColorAt(0, m_startColor);
    gradient.setColorAt(1, m_endColor);
    QPainterPath shape;
    // Limits the corners to half the shorter side: a radius of 99 on a 40 × 20 item becomes 10, a
    // pill shape.
    const qreal radius = std::min({m_radius, width() / 2, height() / 2});
    shape.addRoundedRect(bounds, radius, radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(shape, gradient);
}

RadialGlow::RadialGlow(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    repaintOnChange(this);
}

void RadialGlow::paint(QPainter *painter)
{
    const qreal radius = std::min(width(), height()) / 2;
    // An empty item draws nothing, and the division by radius below cannot meet zero.
    if (radius <= 0)
        return;
    QRadialGradient gradient(QPointF(width() / 2, height() / 2), radius);
    QColor clear = m_color;
    clear.setAlphaF(0);
    gradient.setColorAt(0, m_color);
    // Converts pixels to a fraction of the disc: on a 100 × 100 item the radius is 50, so a solid
    // radius of 10 puts this stop at 0.2.
    gradient.setColorAt(std::clamp(m_solidRadius / radius, 0.0, 1.0), m_color);
    gradient.setColorAt(1, clear);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    painter->drawEllipse(QPointF(width() / 2, height() / 2), radius, radius);
}

GradientSymbol::GradientSymbol(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    repaintOnChange(this);
    connect(this, &GradientSymbol::appearanceChanged, this, [this] {
        QFont font(Symbols::fontFamily());
        // Must stay the same font and rounding as in paint, or the glyph would not fit its
        // implicit size.
        font.setPixelSize(qRound(m_size));
        const QFontMetricsF metrics(font);
        setImplicitSize(metrics.horizontalAdvance(Symbols::glyph(m_symbol)), metrics.height());
    });
}

void GradientSymbol::paint(QPainter *painter)
{
    QFont font(Symbols::fontFamily());
    font.setPixelSize(qRound(m_size));
    const QRectF bounds(0, 0, width(), height());
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
    gradient.setColorAt(0, m_startColor);
    gradient.setColorAt(1, m_endColor);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(font);
    // Text takes its colour from the pen, so the gradient is passed as the pen's brush.
    painter->setPen(QPen(QBrush(gradient), 0));
    painter->drawText(bounds, Qt::AlignCenter, Symbols::glyph(m_symbol));
}

} // namespace pelko
