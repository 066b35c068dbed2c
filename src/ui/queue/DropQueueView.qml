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

        RestoreSessionBanner {
            objectName: "restoreSessionBanner"
            Layout.fillWidth: true
            visible: question.length > 0
            question: pane.queue.restoreQuestion
            canRestore: pane.queue.canRestore
            onRestoreRequested: pane.queue.restoreLastSession()
            onDeclined: pane.queue.declineRestore()
        }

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

        // One stop of the Tab chain, as a desktop list is: its current row, then that row's
        // own buttons. The arrow keys, Home, End and the page keys move the current row
        // and the view with it; rows out of view need not exist for that.
        ListView {
            id: rows

            // A page: the rows of the current row's height that fit wholly in the view.
            readonly property int pageRows: currentItem
                ? Math.max(1, Math.floor((height + spacing) / (currentItem.height + spacing)))
                : 1

            function moveCurrent(index: int) {
                currentIndex = Math.max(0, Math.min(count - 1, index))
                positionViewAtIndex(currentIndex, ListView.Contain)
            }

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
                current: ListView.isCurrentItem
                canRemove: !pane.queue.running
                onRemoveRequested: fileId => pane.queue.remove(fileId)
                onRevealRequested: path => pane.queue.revealOutput(path)
            }
            Keys.onPressed: event => {
                if ((event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier)
                    return
                switch (event.key) {
                case Qt.Key_Up: moveCurrent(currentIndex - 1); break
                case Qt.Key_Down: moveCurrent(currentIndex + 1); break
                case Qt.Key_PageUp: moveCurrent(currentIndex - pageRows); break
                case Qt.Key_PageDown: moveCurrent(currentIndex + pageRows); break
                case Qt.Key_Home: moveCurrent(0); break
                case Qt.Key_End: moveCurrent(count - 1); break
                default: return
                }
                event.accepted = true
            }
            Accessible.role: Accessible.List
            Accessible.name: "Queue"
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
