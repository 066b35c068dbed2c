import QtQuick
import Pelko

// A capsule label tinted with `tint`.
Rectangle {
    id: badge

    property alias text: label.text
    property color tint: AppTheme.accent

    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 5
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)

    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        font.pixelSize: 10
        font.weight: Font.DemiBold
        color: badge.tint
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: label.text
}
