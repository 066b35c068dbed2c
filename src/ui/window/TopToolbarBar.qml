pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import Pelko

Rectangle {
    id: bar

    required property AppController controller
    required property bool showPerformancePopover
    signal performancePopoverToggled(bool open)

    implicitHeight: row.implicitHeight + 20
    color: AppTheme.sidebarBackground

    onShowPerformancePopoverChanged: showPerformancePopover ? popover.open() : popover.close()

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 16

        RowLayout {
            spacing: 8
            AppBrandIconView {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
            }
            ColumnLayout {
                spacing: 1
                Text {
                    textFormat: Text.PlainText
                    text: "Pelko Converter"
                    font.pixelSize: 14 // 13.5 rounded: pixel sizes are whole
                    font.weight: Font.Bold
                    color: AppTheme.primaryLabel
                }
                Row {
                    visible: bar.controller.hasInstallation
                    spacing: 4
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6
                        height: 6
                        radius: 3
                        color: AppTheme.success
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "statusLine"
                        text: bar.controller.statusLine
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        color: AppTheme.secondaryLabel
                        Accessible.name: text
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
        }

        Item {
            id: switcher

            property bool animated: false
            // The chosen mode's button; count re-evaluates this once the buttons exist.
            readonly property Item selectedButton: {
                for (let i = 0; i < modeButtons.count; ++i) {
                    if (bar.controller.modes[i].mode === bar.controller.mode)
                        return modeButtons.itemAt(i)
                }
                return null
            }

            implicitWidth: modeRow.implicitWidth + 6
            implicitHeight: modeRow.implicitHeight + 6

            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: AppTheme.elevatedSurface
            }
            Rectangle {
                id: pill
                objectName: "ActiveModePill"
                x: 3 + (switcher.selectedButton ? switcher.selectedButton.x : 0)
                y: 3
                width: switcher.selectedButton ? switcher.selectedButton.width : 0
                height: modeRow.implicitHeight
                radius: height / 2
                color: AppTheme.accent
                Behavior on x {
                    enabled: switcher.animated
                    ResponsiveSpring { response: 0.28; dampingFraction: 0.82; epsilon: 0.25 }
                }
                Behavior on width {
                    enabled: switcher.animated
                    ResponsiveSpring { response: 0.28; dampingFraction: 0.82; epsilon: 0.25 }
                }
            }
            // The outline lies over the highlight and under the buttons' focus rings.
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: "transparent"
                border.width: 1
                border.color: AppTheme.cardBorder
            }
            Row {
                id: modeRow
                x: 3
                y: 3
                spacing: 3
                Repeater {
                    id: modeButtons
                    model: bar.controller.modes
                    delegate: ModeButton {
                        objectName: "modeButton" + index
                        required property var modelData
                        required property int index
                        label: modelData.label
                        symbol: modelData.symbol
                        selected: modelData.mode === bar.controller.mode
                        // The pill and the buttons share the row's origin (3 in).
                        highlightCoverage: width > 0
                            ? Math.max(0, Math.min(x + width, pill.x - 3 + pill.width)
                                          - Math.max(x, pill.x - 3)) / width
                            : 0
                        enabled: !bar.controller.engineRunning
                        onClicked: {
                            switcher.animated = true
                            bar.controller.switchMode(modelData.mode)
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
        }

        RowLayout {
            spacing: 8

            PelkoButton {
                id: donate
                text: "Donate"
                extraPadding: 2
                toolTipText: bar.controller.donateTooltip
                contentItem: Row {
                    spacing: 5
                    GradientSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "heart.fill"
                        size: 11 * 1.25
                        startColor: Qt.rgba(1.0, 0.32, 0.46, 1)
                        endColor: Qt.rgba(0.92, 0.15, 0.30, 1)
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: donate.text
                        font: donate.font
                        color: AppTheme.primaryLabel
                    }
                }
                onClicked: bar.controller.openSupportPage()
            }

            AppearanceTogglePill {
                controller: bar.controller
            }

            RoundIconButton {
                id: gear
                symbol: "gearshape.fill"
                toolTipText: "Performance & FFmpeg settings"
                onClicked: bar.performancePopoverToggled(!bar.showPerformancePopover)

                Popup {
                    id: popover
                    objectName: "performancePopover"
                    x: gear.width - width + 8
                    y: gear.height + 8
                    width: 290
                    padding: 16
                    margins: 8
                    focus: true
                    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                    onClosed: bar.performancePopoverToggled(false)
                    background: Item {
                        SoftShadow {
                            anchors.fill: parent
                            radius: 10
                            blur: 12
                            offsetY: 4
                            color: AppTheme.dark ? Qt.rgba(0, 0, 0, 0.5) : Qt.rgba(0, 0, 0, 0.14)
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 10
                            color: AppTheme.cardBackground
                            border.width: 1
                            border.color: AppTheme.cardBorder
                        }
                    }
                    contentItem: PerformancePopoverView {
                        controller: bar.controller
                        onDismissRequested: popover.close()
                    }
                }
            }
        }
    }
}
