pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import Pelko

// The queue pane: a drop target for files and folders, the empty drop zone or the
// queue with its header, the finished batch's banner and one row per file.
Rectangle {
    id: pane

    required property AppController controller
    readonly property QueueController queue: controller.queue
    property bool isDropTargeted: false

    objectName: "dropQueuePane"
    color: AppTheme.canvasBackground

    DropArea {
        id: dropArea
        anchors.fill: parent
        onEntered: drag => {
            drag.accepted = pane.queue.acceptsDrag(drag.urls)
            pane.isDropTargeted = drag.accepted
        }
        onExited: pane.isDropTargeted = false
        onDropped: drop => {
            pane.isDropTargeted = false
            if (pane.queue.drop(drop.urls))
                drop.acceptProposedAction()
            else
                drop.accepted = false
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        IntakeNoticeBanner {
            objectName: "intakeNoticeBanner"
            Layout.fillWidth: true
            visible: message.length > 0
            message: pane.queue.intakeNotice
            onDismissed: pane.queue.dismissNotice()
        }

        EmptyDropZoneCard {
            objectName: "emptyDropZoneCard"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: pane.queue.isEmpty
            queue: pane.queue
            mode: pane.controller.mode
            isDropTargeted: pane.isDropTargeted
        }

        QueueHeaderBar {
            objectName: "queueHeaderBar"
            Layout.fillWidth: true
            visible: !pane.queue.isEmpty
            queue: pane.queue
        }

        SummaryBannerView {
            objectName: "summaryBanner"
            Layout.fillWidth: true
            visible: !pane.queue.isEmpty && pane.queue.finished
            queue: pane.queue
        }

        ListView {
            id: rows
            objectName: "queueRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !pane.queue.isEmpty
            clip: true
            spacing: 8
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            model: pane.queue.model
            bottomMargin: 12
            delegate: MediaQueueRow {
                width: ListView.view.width
                canRemove: !pane.queue.running
                onRemoveRequested: fileId => pane.queue.remove(fileId)
                onRevealRequested: path => pane.queue.revealOutput(path)
            }
            ScrollBar.vertical: ScrollBar {
                policy: rows.contentHeight > rows.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
        }
    }

    // Over the queue only: the empty drop zone shows the drag in its own outline.
    Item {
        objectName: "dropHighlight"
        anchors.fill: parent
        anchors.margins: 12
        visible: pane.isDropTargeted && !pane.queue.isEmpty

        Rectangle {
            anchors.fill: parent
            radius: 16
            color: Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.06)
        }
        DashedRoundedRect {
            anchors.fill: parent
            radius: 16
            color: AppTheme.accent
            lineWidth: 2.5
            dash: 8
            gap: 5
        }
    }
}
