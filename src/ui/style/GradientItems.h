#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// Gradient fills the scene graph has no node for. Painted, so they also draw under the
// software renderer.
namespace pelko {

// A rounded rectangle filled from its top-left to its bottom-right corner.
class DiagonalGradientRect : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QColor startColor MEMBER m_startColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor endColor MEMBER m_endColor NOTIFY appearanceChanged)
    Q_PROPERTY(qreal radius MEMBER m_radius NOTIFY appearanceChanged)

public:
    explicit DiagonalGradientRect(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void appearanceChanged();

private:
    QColor m_startColor;
    QColor m_endColor;
    qreal m_radius = 0;
};

// A disc of `color` to a small radius, fading to transparent at the item's edge.
class RadialGlow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QColor color MEMBER m_color NOTIFY appearanceChanged)
    Q_PROPERTY(qreal solidRadius MEMBER m_solidRadius NOTIFY appearanceChanged)

public:
    explicit RadialGlow(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void appearanceChanged();

private:
    QColor m_color;
    qreal m_solidRadius = 0;
};

// A symbol glyph painted with a top-left to bottom-right gradient.
class GradientSymbol : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString symbol MEMBER m_symbol NOTIFY appearanceChanged)
    Q_PROPERTY(qreal size MEMBER m_size NOTIFY appearanceChanged)
    Q_PROPERTY(QColor startColor MEMBER m_startColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor endColor MEMBER m_endColor NOTIFY appearanceChanged)

public:
    explicit GradientSymbol(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void appearanceChanged();

private:
    QString m_symbol;
    qreal m_size = 12;
    QColor m_startColor;
    QColor m_endColor;
};

} // namespace pelko
