import QtQuick
import Pelko

Rectangle {
    id: view

    required property AppController controller
    property bool copied: false

    objectName: "missingFFmpegView"

    color: AppTheme.canvasBackground

    Column {
        anchors.centerIn: parent
        padding: 40
        spacing: 16

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            radius: 32
            color: Qt.rgba(AppTheme.warning.r, AppTheme.warning.g, AppTheme.warning.b, 0.15)
            SymbolIcon {
                anchors.centerIn: parent
                symbol: "terminal.fill"
                size: 28
                color: AppTheme.warning
            }
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: "FFmpeg Not Found"
            font.pixelSize: 17
            font.weight: Font.Bold
            color: AppTheme.primaryLabel
            Accessible.name: text
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 420)
            text: "Pelko Converter uses FFmpeg on your computer for fast, private video and audio conversion. Install it with your package manager or locate your existing binary."
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 12
            lineHeight: 1.15
            color: AppTheme.secondaryLabel
            Accessible.name: text
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: commandRow.implicitWidth + 28
            height: commandRow.implicitHeight + 18
            radius: 9
            color: AppTheme.cardBackground
            border.width: 1
            border.color: AppTheme.cardBorder

            Row {
                id: commandRow
                anchors.centerIn: parent
                spacing: 10
                Text {
                    textFormat: Text.PlainText
                    objectName: "installCommand"
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.controller.installCommand
                    font.family: AppTheme.monospaceFontFamily
                    font.pixelSize: 13 // 12.5 rounded: pixel sizes are whole
                    color: AppTheme.primaryLabel
                    Accessible.name: text
                }
                PelkoButton {
                    anchors.verticalCenter: parent.verticalCenter
                    small: true
                    text: view.copied ? "Copied!" : "Copy"
                    onClicked: {
                        view.controller.copyInstallCommand()
                        view.copied = true
                    }
                }
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            PelkoButton {
                prominent: true
                text: "Re-check FFmpeg"
                onClicked: view.controller.recheckFFmpeg()
            }
            PelkoButton {
                text: "Locate Binary…"
                onClicked: view.controller.chooseCustomFFmpegBinary()
            }
        }
    }
}
