import QtQuick
import QtQuick.Controls.Fusion
import Pelko

Rectangle {
    objectName: "probingFFmpegView"
    color: AppTheme.canvasBackground

    Column {
        anchors.centerIn: parent
        spacing: 14

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 36
            running: true
            palette.dark: AppTheme.secondaryLabel
            Accessible.name: "Checking FFmpeg capabilities…"
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Checking FFmpeg capabilities…"
            font.pixelSize: 12
            color: AppTheme.secondaryLabel
            Accessible.name: text
        }
    }
}
