pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Templates as T
import Pelko

Item {
    id: pill

    required property AppController controller
    property bool animated: false
    // The chosen look's button; count re-evaluates this once the buttons exist.
    readonly property Item selectedButton: {
        for (let i = 0; i < buttons.count; ++i) {
            if (controller.appearanceModes[i].mode === controller.appearanceMode)
                return buttons.itemAt(i)
        }
        return null
    }

    implicitWidth: row.implicitWidth + 4
    implicitHeight: row.implicitHeight + 4

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: AppTheme.elevatedSurface
        border.width: 1
        border.color: AppTheme.cardBorder
    }
    Rectangle {
        objectName: "selectedAppearance"
        x: 2 + (pill.selectedButton ? pill.selectedButton.x + (pill.selectedButton.width - width) / 2 : 0)
        y: 2
        width: 24
        height: 24
        radius: 12
        color: AppTheme.accent
        Behavior on x {
            enabled: pill.animated
            NumberAnimation { duration: 160; easing.type: Easing.InOutQuad }
        }
    }
    Row {
        id: row
        x: 2
        y: 2
        spacing: 2
        Repeater {
            id: buttons
            model: pill.controller.appearanceModes
            delegate: T.AbstractButton {
                id: button
                required property var modelData
                readonly property bool selected: modelData.mode === pill.controller.appearanceMode

                implicitWidth: 26
                implicitHeight: 24
                // Its tool tip names the choice, so it shows wherever the desktop turns hovering off.
                hoverEnabled: true
                text: modelData.tooltip

                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: button.modelData.symbol
                    size: 11.5
                    color: button.selected ? AppTheme.accentInk : AppTheme.secondaryLabel
                }
                // Around the circle, not the button.
                Item {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    FocusRing {
                        control: button
                        shapeRadius: 12
                    }
                }
                // Clicks land on the circle only.
                containmentMask: QtObject {
                    function contains(point: point): bool {
                        return Math.hypot(point.x - button.width / 2, point.y - button.height / 2) <= 12
                    }
                }
                onClicked: {
                    pill.animated = true
                    pill.controller.appearanceMode = button.modelData.mode
                }

                PelkoToolTip {
                    shown: button.hovered
                    text: button.modelData.tooltip
                }

                Accessible.role: Accessible.Button
                Accessible.name: modelData.tooltip
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.onPressAction: if (button.enabled) button.clicked()
            }
        }
    }
}
