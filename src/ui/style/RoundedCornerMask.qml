import QtQuick
import QtQuick.Shapes

// Covers the corners outside a rounded rectangle with `color`, the colour of what lies
// beneath: a rounded clip that also works where the renderer cannot mask.
Shape {
    id: mask

    property real radius: 0
    property color color: "white"

    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
    layer.samples: 4

    ShapePath {
        fillColor: mask.color
        fillRule: ShapePath.OddEvenFill
        strokeWidth: -1
        startX: 0
        startY: 0

        PathLine { x: mask.width; y: 0 }
        PathLine { x: mask.width; y: mask.height }
        PathLine { x: 0; y: mask.height }
        PathLine { x: 0; y: 0 }
        PathMove { x: mask.radius; y: 0 }
        PathLine { x: mask.width - mask.radius; y: 0 }
        PathArc { x: mask.width; y: mask.radius; radiusX: mask.radius; radiusY: mask.radius }
        PathLine { x: mask.width; y: mask.height - mask.radius }
        PathArc {
            x: mask.width - mask.radius; y: mask.height
            radiusX: mask.radius; radiusY: mask.radius
        }
        PathLine { x: mask.radius; y: mask.height }
        PathArc { x: 0; y: mask.height - mask.radius; radiusX: mask.radius; radiusY: mask.radius }
        PathLine { x: 0; y: mask.radius }
        PathArc { x: mask.radius; y: 0; radiusX: mask.radius; radiusY: mask.radius }
    }
}
