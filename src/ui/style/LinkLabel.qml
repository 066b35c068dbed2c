import QtQuick
import QtQuick.Templates as T
import Pelko

// A web link: an optional symbol and a text, opened by the caller's handler.
T.AbstractButton {
    id: control

    property string symbol
    // Drawn before the text in place of a symbol.
    default property alias leading: leadingSlot.data
    property color color: AppTheme.accent
    property bool underlined: false

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    spacing: 4
    hoverEnabled: true

    Row {
        id: row
        spacing: control.spacing
        Item {
            id: leadingSlot
            visible: children.length > 0
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
        SymbolIcon {
            visible: control.symbol.length > 0
            anchors.verticalCenter: parent.verticalCenter
            symbol: control.symbol
            size: control.font.pixelSize
            color: control.color
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font.family: control.font.family
            font.pixelSize: control.font.pixelSize
            font.weight: control.font.weight
            font.underline: control.underlined || control.hovered
            color: control.color
        }
    }

    FocusRing {
        control: control
        shapeRadius: 3
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: if (control.enabled) control.clicked()
}
