import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Templates as T
import Pelko

// The desktop push button in its bordered and prominent styles, regular or small.
T.Button {
    id: control

    property bool prominent: false
    property bool small: false
    property color tint: AppTheme.accent
    property string symbol
    property real extraPadding: 0
    property string toolTipText

    // The ink made for the accent on an accent fill; white on any other colour (the red of
    // Cancel) in both schemes.
    readonly property color labelColor: !prominent ? AppTheme.primaryLabel
                                        : Qt.colorEqual(tint, AppTheme.accent) ? AppTheme.accentInk
                                        : "white"

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(small ? 20 : 24, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: (small ? 8 : 10) + extraPadding
    rightPadding: (small ? 8 : 10) + extraPadding
    topPadding: 3
    bottomPadding: 3
    font.pixelSize: small ? 11 : 12
    font.weight: Font.Medium
    opacity: enabled ? 1 : 0.45
    // A desktop pointer always gets feedback, whatever the platform theme says.
    hoverEnabled: true

    contentItem: Row {
        spacing: 5
        SymbolIcon {
            visible: control.symbol.length > 0
            symbol: control.symbol
            size: 11
            color: control.labelColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            textFormat: Text.PlainText
            text: control.text
            font: control.font
            color: control.labelColor
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        radius: control.small ? 5 : 6
        // Pressed is deepest; under the pointer a step lighter (prominent) or stronger.
        color: {
            if (control.prominent)
                return control.down ? Qt.darker(control.tint, 1.12)
                                    : control.hovered ? Qt.lighter(control.tint, 1.08) : control.tint
            const alpha = AppTheme.dark ? (control.down ? 0.2 : control.hovered ? 0.16 : 0.12)
                                        : (control.down ? 0.12 : control.hovered ? 0.09 : 0.06)
            return AppTheme.dark ? Qt.rgba(1, 1, 1, alpha) : Qt.rgba(0, 0, 0, alpha)
        }
        border.width: control.prominent ? 0 : 1
        border.color: AppTheme.cardBorder
        FocusRing {
            control: control
            shapeRadius: parent.radius
        }
    }

    PelkoToolTip {
        shown: control.hovered && control.toolTipText.length > 0
        text: control.toolTipText
    }

    Accessible.role: Accessible.Button
    Accessible.name: text.length > 0 ? text : toolTipText
    Accessible.description: toolTipText
    Accessible.onPressAction: if (control.enabled) control.clicked()
}
