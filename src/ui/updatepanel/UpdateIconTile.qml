import QtQuick
import Pelko

// The 58-point gradient tile that opens every update screen, with the symbol or
// spinner it holds centred on it.
Item {
    id: tile

    property color startColor
    property color endColor
    property real fillOpacity: 1
    property color shadowColor: "transparent"
    property real shadowOffset: 4
    default property alias content: holder.data

    implicitWidth: 58
    implicitHeight: 58

    SoftShadow {
        anchors.fill: parent
        visible: tile.shadowColor.a > 0
        radius: 18
        blur: 10
        offsetY: tile.shadowOffset
        color: tile.shadowColor
    }
    DiagonalGradientRect {
        anchors.fill: parent
        radius: 18
        opacity: tile.fillOpacity
        startColor: tile.startColor
        endColor: tile.endColor
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
