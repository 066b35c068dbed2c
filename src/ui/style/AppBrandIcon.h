#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace pelko {

// The application's brand icon: the shipped "AppIcon" picture when there is one, else
// the icon drawn in code.
class AppBrandIconRenderer {
public:
    // The shared image, made once on first use.
    [[nodiscard]] static const QImage &cachedBundledOrRenderedIcon();
    // The icon drawn for n × n pixels; transparent when it cannot be drawn.
    [[nodiscard]] static QImage renderedImage(int pixelSize);
    // The shipped picture in the resources folder, if any loads.
    [[nodiscard]] static QImage bundledIcon();
};

// Shows the shared brand icon scaled to fit its square, centred.
class AppBrandIconView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit AppBrandIconView(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
};

} // namespace pelko
