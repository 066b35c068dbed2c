pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Pelko

// The empty queue: the mode's picture, what to drop, and buttons that open the panels.
Item {
    id: card

    required property QueueController queue
    required property int mode
    property bool isDropTargeted: false

    SoftShadow {
        anchors.fill: parent
        radius: 16
        blur: 12
        offsetY: 3
        color: AppTheme.subtleShadow
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: AppTheme.cardBackground
    }
    DashedRoundedRect {
        objectName: "dropZoneOutline"
        anchors.fill: parent
        radius: 16
        color: card.isDropTargeted ? AppTheme.accent : AppTheme.cardBorder
        lineWidth: card.isDropTargeted ? 2 : 1.25
        dash: card.isDropTargeted ? 7 : 6
        gap: 5
        Behavior on color { ColorAnimation { duration: 180; easing.type: Easing.InOutQuad } }
        Behavior on lineWidth { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 20

        Item { Layout.fillHeight: true }

        AnimatedWaveformView {
            Layout.alignment: Qt.AlignHCenter
            mode: card.mode
            isTargeted: card.isDropTargeted
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            Text {
                textFormat: Text.PlainText
                objectName: "dropZoneTitle"
                // Centred by its alignment, not by the layout: a title that changes while
                // the card is hidden keeps its old width when the card shows again.
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: card.queue.dropZoneTitle
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: AppTheme.primaryLabel
                Accessible.name: text
            }
            Text {
                textFormat: Text.PlainText
                objectName: "dropZoneSubtitle"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 440
                text: card.queue.dropZoneSubtitle
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
                color: AppTheme.secondaryLabel
                Accessible.name: text
            }
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            Repeater {
                model: card.queue.dropZoneBadges
                FormatBadge {
                    required property string modelData
                    text: modelData
                    tint: AppTheme[card.queue.dropZoneBadgeTone]
                }
            }
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10
            PelkoButton {
                objectName: "addFilesButton"
                prominent: true
                text: "Add Files"
                symbol: "plus.circle.fill"
                font.pixelSize: 13
                font.weight: Font.DemiBold
                extraPadding: 8
                topPadding: 7
                bottomPadding: 7
                onClicked: card.queue.addFiles()
            }
            PelkoButton {
                objectName: "addFolderButton"
                text: "Add Folder"
                symbol: "folder.badge.plus"
                font.pixelSize: 13
                extraPadding: 6
                topPadding: 7
                bottomPadding: 7
                onClicked: card.queue.addFolder()
            }
        }

        Item { Layout.fillHeight: true }

        Text {
            textFormat: Text.PlainText
            objectName: "dropZoneFooter"
            Layout.alignment: Qt.AlignHCenter
            text: "100% offline processing on your computer via FFmpeg  •  Ctrl+O to open"
            font.pixelSize: 10
            color: AppTheme.tertiaryLabel
            Accessible.name: text
        }
    }
}
