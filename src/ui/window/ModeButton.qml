import QtQuick
import QtQuick.Templates as T
import Pelko

// One conversion mode in the top bar's switcher; the shared highlight lies behind it.
T.AbstractButton {
    id: control

    property string label
    property string symbol
    property bool selected: false
    // How much of the button the sliding highlight covers, 0 to 1: the label's colour
    // follows it, so it never shows dark on the dark track while the highlight moves.
    property real highlightCoverage: selected ? 1 : 0

    readonly property color offColor: Qt.rgba(AppTheme.primaryLabel.r, AppTheme.primaryLabel.g,
                                              AppTheme.primaryLabel.b, AppTheme.primaryLabel.a * 0.8)
    readonly property color labelColor: {
        const c = Math.max(0, Math.min(1, highlightCoverage))
        const on = AppTheme.accentInk
        return Qt.rgba(offColor.r + (on.r - offColor.r) * c, offColor.g + (on.g - offColor.g) * c,
                       offColor.b + (on.b - offColor.b) * c, offColor.a + (on.a - offColor.a) * c)
    }

    // Disabled while a batch runs: the others fade, the chosen one keeps its highlight.
    opacity: enabled || selected ? 1 : 0.4
    implicitWidth: content.implicitWidth + 22
    implicitHeight: content.implicitHeight + 12
    text: label

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 5
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: control.symbol
            size: 11
            color: control.labelColor
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: control.label
            font.pixelSize: 12
            font.weight: control.selected ? Font.DemiBold : Font.Medium
            color: control.labelColor
        }
    }

    FocusRing {
        control: control
        shapeRadius: height / 2
    }

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: if (control.enabled) control.clicked()
}
