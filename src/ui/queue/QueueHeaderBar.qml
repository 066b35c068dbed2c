import QtQuick
import QtQuick.Layouts
import Pelko

// Counts and totals of the queue, or the batch's progress while it runs.
Item {
    id: header

    required property QueueController queue

    implicitHeight: column.implicitHeight + 24

    SoftShadow {
        anchors.fill: parent
        radius: 12
        blur: 6
        offsetY: 2
        color: AppTheme.subtleShadow
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: AppTheme.cardBackground
        border.width: 1
        border.color: AppTheme.cardBorder
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    objectName: "queueHeaderTitle"
                    text: header.queue.headerTitle
                    font.pixelSize: 14 // 13.5 rounded: pixel sizes are whole
                    font.weight: Font.DemiBold
                    color: AppTheme.primaryLabel
                    Accessible.name: text
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        textFormat: Text.PlainText
                        objectName: "queueHeaderSubtitle"
                        visible: text.length > 0
                        text: header.queue.headerSubtitle
                        font.pixelSize: 10
                        color: AppTheme.secondaryLabel
                        Accessible.name: text
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "queueHeaderCurrentFile"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: header.queue.headerCurrentFile
                        elide: Text.ElideMiddle
                        font.pixelSize: 10
                        color: AppTheme.secondaryLabel
                        Accessible.name: text
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
            PelkoButton {
                objectName: "addButton"
                visible: !header.queue.running
                small: true
                text: "Add"
                symbol: "plus"
                onClicked: header.queue.addFiles()
            }
            BorderlessButton {
                objectName: "clearButton"
                visible: !header.queue.running
                leftPadding: 4
                rightPadding: 4
                text: "Clear"
                onClicked: header.queue.clear()
            }
        }

        LinearProgressBar {
            objectName: "queueProgress"
            Layout.fillWidth: true
            visible: header.queue.running
            value: header.queue.overallProgress
            name: "Overall progress"
        }
    }
}
