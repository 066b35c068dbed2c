#include "RoundedCornerMask.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace pelko {

RoundedCornerMask::RoundedCornerMask(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &RoundedCornerMask::appearanceChanged, this, [this] { update(); });
}

void RoundedCornerMask::paint(QPainter *painter)
{
    const QRectF bounds(0, 0, width(), height());
    const qreal radius = std::min({m_radius, width() / 2, height() / 2});
    // The whole rectangle less the rounded one (odd-even): only the corners are filled.
    QPainterPath corners;
    corners.addRect(bounds);
    corners.addRoundedRect(bounds, radius, radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(corners, m_color);
}

} // namespace pelko
