import QtQuick

// A blurred shadow made of stacked translucent rounded rectangles, placed behind a
// shape of the same geometry. Unlike shader effects it also draws under the software
// renderer.
Item {
    id: shadow

    property real radius: 0
    property real blur: 8
    property color color: "#40000000"
    property real offsetX: 0
    property real offsetY: 0
    readonly property int layers: 6

    Repeater {
        model: {
            const layers = []
            for (let i = 1; i <= shadow.layers; ++i) {
                const spread = shadow.blur * i / shadow.layers
                layers.push({
                    x: shadow.offsetX - spread,
                    y: shadow.offsetY - spread,
                    width: shadow.width + 2 * spread,
                    height: shadow.height + 2 * spread,
                    radius: shadow.radius + spread,
                    color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b,
                                   shadow.color.a / shadow.layers)
                })
            }
            return layers
        }
        Rectangle {
            required property var modelData

            x: modelData.x
            y: modelData.y
            width: modelData.width
            height: modelData.height
            radius: modelData.radius
            color: modelData.color
        }
    }
}
