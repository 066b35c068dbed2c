import QtQuick
import QtQuick.Shapes

// A rounded rectangle's outline stroked inside its edge, `dash` on and `gap` off, in
// points. It takes no clicks.
Shape {
    id: outline

    property real radius: 0
    property real lineWidth: 1
    property color color: "black"
    property real dash: 6
    property real gap: 5

    readonly property real inset: lineWidth / 2
    readonly property real arc: Math.max(0, radius - inset)
    readonly property real rightEdge: width - inset
    readonly property real bottomEdge: height - inset

    // Curves need multisampling under OpenGL; the software renderer smooths them itself.
    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
    layer.samples: 4

    ShapePath {
        strokeColor: outline.color
        strokeWidth: outline.lineWidth
        fillColor: "transparent"
        strokeStyle: ShapePath.DashLine
        // The pattern is counted in line widths.
        dashPattern: [outline.dash / outline.lineWidth, outline.gap / outline.lineWidth]
        capStyle: ShapePath.FlatCap
        joinStyle: ShapePath.RoundJoin
        startX: outline.inset + outline.arc
        startY: outline.inset

        PathLine { x: outline.rightEdge - outline.arc; y: outline.inset }
        PathArc {
            x: outline.rightEdge; y: outline.inset + outline.arc
            radiusX: outline.arc; radiusY: outline.arc
        }
        PathLine { x: outline.rightEdge; y: outline.bottomEdge - outline.arc }
        PathArc {
            x: outline.rightEdge - outline.arc; y: outline.bottomEdge
            radiusX: outline.arc; radiusY: outline.arc
        }
        PathLine { x: outline.inset + outline.arc; y: outline.bottomEdge }
        PathArc {
            x: outline.inset; y: outline.bottomEdge - outline.arc
            radiusX: outline.arc; radiusY: outline.arc
        }
        PathLine { x: outline.inset; y: outline.inset + outline.arc }
        PathArc {
            x: outline.inset + outline.arc; y: outline.inset
            radiusX: outline.arc; radiusY: outline.arc
        }
    }
}
