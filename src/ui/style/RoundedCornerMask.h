#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace pelko {

// Covers the corners outside a rounded rectangle with `color`, the colour of what lies
// beneath: a rounded clip that also works where the renderer cannot mask. Painted, not a
// Shape: Qt 6.4's software renderer gives a Shape lying wholly outside its clipping
// ancestor (the picture of a row scrolled just out of the list) an empty clip, which the
// Shape takes for none, so it draws outside the list where nothing repaints it.
class RoundedCornerMask : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QColor color MEMBER m_color NOTIFY appearanceChanged)
    Q_PROPERTY(qreal radius MEMBER m_radius NOTIFY appearanceChanged)

public:
    explicit RoundedCornerMask(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void appearanceChanged();

private:
    QColor m_color = Qt::white;
    qreal m_radius = 0;
};

} // namespace pelko
