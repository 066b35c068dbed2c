import QtQuick
import QtQuick.Layouts
import Pelko

// The finished batch: how many files were converted, the output's size and saving, the
// failures, and what to do next.
Item {
    id: banner

    required property QueueController queue

    readonly property bool anyFailed: queue.summaryFailed.length > 0
    readonly property color statusColor: anyFailed ? AppTheme.warning : AppTheme.success

    implicitHeight: row.implicitHeight + 28

    SoftShadow {
        anchors.fill: parent
        radius: 12
        blur: 8
        offsetY: 2
        color: AppTheme.subtleShadow
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: AppTheme.cardBackground
        border.width: 1
        border.color: Qt.rgba(banner.statusColor.r, banner.statusColor.g, banner.statusColor.b, 0.35)
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 14

        Rectangle {
            Layout.preferredWidth: 42
            Layout.preferredHeight: 42
            radius: 21
            color: Qt.rgba(banner.statusColor.r, banner.statusColor.g, banner.statusColor.b, 0.16)
            SymbolIcon {
                anchors.centerIn: parent
                symbol: banner.anyFailed ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                size: 20
                color: banner.statusColor
            }
        }

        // The message wraps where the buttons leave it little room; the buttons never shrink.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Text {
                textFormat: Text.PlainText
                objectName: "summaryTitle"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: banner.queue.summaryTitle
                font.pixelSize: 14 // 13.5 rounded: pixel sizes are whole
                font.weight: Font.DemiBold
                color: AppTheme.primaryLabel
                Accessible.name: text
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    textFormat: Text.PlainText
                    objectName: "summaryOutput"
                    height: delta.implicitHeight
                    verticalAlignment: Text.AlignVCenter
                    visible: text.length > 0
                    text: banner.queue.summaryOutput
                    font.pixelSize: 10
                    color: AppTheme.secondaryLabel
                    Accessible.name: text
                }
                FormatBadge {
                    id: delta
                    objectName: "summaryDelta"
                    visible: banner.queue.summaryOutput.length > 0 && text.length > 0
                    text: banner.queue.summaryDelta
                    tint: banner.queue.summaryDeltaSmaller ? AppTheme.success : AppTheme.secondaryLabel
                }
                FormatBadge {
                    objectName: "summaryFailed"
                    visible: banner.anyFailed
                    text: banner.queue.summaryFailed
                    tint: AppTheme.danger
                }
                FormatBadge {
                    objectName: "summaryAlreadyConverted"
                    visible: text.length > 0
                    text: banner.queue.summaryAlreadyConverted
                    tint: AppTheme.secondaryLabel
                }
            }
        }

        Row {
            Layout.minimumWidth: implicitWidth
            spacing: 8
            PelkoButton {
                objectName: "retryFailedButton"
                visible: banner.anyFailed
                small: true
                symbol: "arrow.clockwise"
                text: "Retry Failed"
                onClicked: banner.queue.retryFailed()
            }
            PelkoButton {
                objectName: "showInFolderButton"
                visible: banner.queue.summaryOutput.length > 0
                small: true
                prominent: true
                symbol: "folder"
                text: "Show in Folder"
                onClicked: banner.queue.revealOutputFolder()
            }
            PelkoButton {
                objectName: "newBatchButton"
                small: true
                text: "New Batch"
                onClicked: banner.queue.newBatch()
            }
        }
    }
}
