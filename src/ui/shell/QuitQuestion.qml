import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import QtQuick.Templates as T
import Pelko

// Asked before the window quits during a batch. Keep Converting (also Escape) leaves the
// batch running; Stop and Quit cancels it in order, so its temporary files go first.
Popup {
    id: question

    required property MenuCommands commands

    anchors.centerIn: T.Overlay.overlay
    width: 320
    padding: 20
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape

    // A batch that ends while the question is open leaves nothing to ask about.
    Connections {
        target: question.commands
        function onUnfinishedCountChanged() {
            if (question.commands.unfinishedCount === 0)
                question.close()
        }
    }

    T.Overlay.modal: Rectangle {
        color: AppTheme.dark ? Qt.rgba(0, 0, 0, 0.45) : Qt.rgba(0, 0, 0, 0.18)
    }
    background: PopupCard {}

    ColumnLayout {
        anchors.fill: parent
        spacing: 18
        Accessible.role: Accessible.Dialog
        Accessible.name: question.commands.quitQuestion

        Text {
            objectName: "quitQuestionText"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: question.commands.quitQuestion
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: AppTheme.primaryLabel
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            PelkoButton {
                id: keepButton
                objectName: "keepConvertingButton"
                text: "Keep Converting"
                focus: true
                KeyNavigation.tab: quitButton
                KeyNavigation.backtab: quitButton
                onClicked: question.close()
            }
            PelkoButton {
                id: quitButton
                objectName: "stopAndQuitButton"
                text: "Stop and Quit"
                prominent: true
                tint: AppTheme.danger
                KeyNavigation.tab: keepButton
                KeyNavigation.backtab: keepButton
                onClicked: {
                    question.close()
                    question.commands.quitInOrder()
                }
            }
        }
    }
}
