import QtQuick
import QtQuick.Layouts
import Pelko

// Above the queue after a session that ended with files left: the question whether to put
// them back, Restore and Not Now.
Rectangle {
    id: banner

    property string question
    property bool canRestore: true
    signal restoreRequested()
    signal declined()

    implicitHeight: row.implicitHeight + 20
    radius: 10
    color: AppTheme.cardBackground
    border.width: 1
    border.color: Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.28)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: question

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 10
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 10

        SymbolIcon {
            symbol: "clock.arrow.circlepath"
            size: 14
            color: AppTheme.accent
        }
        // Wraps where the buttons leave it little room; the buttons never shrink.
        Text {
            objectName: "restoreQuestionText"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: banner.question
            wrapMode: Text.Wrap
            font.pixelSize: 12
            font.weight: Font.Medium
            color: AppTheme.primaryLabel
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Row {
            Layout.minimumWidth: implicitWidth
            spacing: 8
            PelkoButton {
                objectName: "notNowButton"
                small: true
                text: "Not Now"
                onClicked: banner.declined()
            }
            PelkoButton {
                objectName: "restoreButton"
                small: true
                prominent: true
                text: "Restore"
                enabled: banner.canRestore
                onClicked: banner.restoreRequested()
            }
        }
    }
}
