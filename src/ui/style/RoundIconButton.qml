import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Templates as T
import Pelko

// A borderless icon button on a small outlined circle.
T.AbstractButton {
    id: control

    property string symbol
    property string toolTipText

    implicitWidth: 28
    implicitHeight: 28
    // Its tool tip is its only label, so it shows wherever the desktop turns hovering off.
    hoverEnabled: true

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: control.down ? AppTheme.separator : AppTheme.elevatedSurface
        border.width: 1
        border.color: AppTheme.cardBorder
        FocusRing {
            control: control
            shapeRadius: parent.radius
        }
    }
    SymbolIcon {
        anchors.centerIn: parent
        symbol: control.symbol
        size: 12.5
        color: AppTheme.secondaryLabel
    }

    PelkoToolTip {
        shown: control.hovered
        text: control.toolTipText
    }

    Accessible.role: Accessible.Button
    Accessible.name: toolTipText
    Accessible.onPressAction: if (control.enabled) control.clicked()
}
