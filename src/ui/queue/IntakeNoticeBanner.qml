import QtQuick
import QtQuick.Layouts
import Pelko

// The one-line notice that intake leaves, with a button that dismisses it.
Rectangle {
    id: banner

    property string message
    signal dismissed()

    implicitHeight: row.implicitHeight + 16
    radius: 10
    color: AppTheme.cardBackground
    border.width: 1
    border.color: Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.28)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 10

        SymbolIcon {
            symbol: "info.circle.fill"
            size: 12
            color: AppTheme.accent
        }
        Text {
            textFormat: Text.PlainText
            objectName: "intakeNoticeText"
            Layout.fillWidth: true
            text: banner.message
            elide: Text.ElideRight
            font.pixelSize: 10
            color: AppTheme.primaryLabel
            Accessible.name: text
        }
        BorderlessButton {
            objectName: "dismissNoticeButton"
            symbol: "xmark"
            symbolSize: 10
            toolTipText: "Dismiss"
            onClicked: banner.dismissed()
        }
    }
}
