import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import Pelko

ColumnLayout {
    id: view

    required property AppController controller
    signal dismissRequested()

    spacing: 12

    Text {
        textFormat: Text.PlainText
        text: "Engine & Preferences"
        font.pixelSize: 13
        font.weight: Font.Bold
        color: AppTheme.primaryLabel
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6
        Text {
            textFormat: Text.PlainText
            text: "Concurrent Jobs"
            font.pixelSize: 10
            font.weight: Font.DemiBold
            color: AppTheme.secondaryLabel
        }
        ComboBox {
            objectName: "concurrencyMenu"
            Layout.fillWidth: true
            model: view.controller.concurrencyChoices
            textRole: "text"
            font.pixelSize: 12
            currentIndex: view.controller.concurrencyIndex
            onActivated: index => view.controller.concurrencyIndex = index
            Accessible.name: "Concurrent Jobs"
        }
        Text {
            textFormat: Text.PlainText
            objectName: "concurrencyNote"
            Layout.fillWidth: true
            text: view.controller.concurrencyNote
            wrapMode: Text.Wrap
            font.pixelSize: 10
            color: AppTheme.secondaryLabel
            Accessible.name: text
        }
    }

    Divider {
        Layout.fillWidth: true
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: "Overwrite existing destination files"
                wrapMode: Text.Wrap
                font.pixelSize: 10
                font.weight: Font.Medium
                color: AppTheme.primaryLabel
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: "Original input files are still always protected."
                wrapMode: Text.Wrap
                font.pixelSize: 10
                color: AppTheme.secondaryLabel
            }
        }
        AccentSwitch {
            id: overwrite
            objectName: "overwriteSwitch"
            checked: view.controller.overwriteExisting
            onToggled: view.controller.overwriteExisting = checked
            Accessible.name: "Overwrite existing destination files"
        }
    }

    SwitchRow {
        objectName: "skipExistingRow"
        Layout.fillWidth: true
        title: "Skip files already converted"
        subtitle: "Sources whose output is already there and up to date are left out."
        checked: view.controller.skipExisting
        onToggled: on => view.controller.skipExisting = on
    }

    Divider {
        Layout.fillWidth: true
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6
        Text {
            textFormat: Text.PlainText
            text: "FFmpeg Path"
            font.pixelSize: 10
            font.weight: Font.DemiBold
            color: AppTheme.secondaryLabel
        }
        Text {
            textFormat: Text.PlainText
            objectName: "ffmpegPath"
            Layout.fillWidth: true
            text: view.controller.ffmpegPathText
            font.family: AppTheme.monospaceFontFamily
            font.pixelSize: 11
            color: AppTheme.secondaryLabel
            wrapMode: Text.WrapAnywhere
            maximumLineCount: 2
            elide: Text.ElideRight
            Accessible.name: text
        }
        Row {
            spacing: 8
            PelkoButton {
                small: true
                text: "Choose Binary…"
                onClicked: {
                    view.dismissRequested()
                    view.controller.chooseCustomFFmpegBinary()
                }
            }
            PelkoButton {
                objectName: "resetToAuto"
                small: true
                visible: view.controller.showsResetToAuto
                text: "Reset to Auto"
                onClicked: view.controller.resetToAuto()
            }
        }
    }

    Divider {
        Layout.fillWidth: true
    }

    RowLayout {
        Layout.fillWidth: true
        PelkoButton {
            objectName: "checkForUpdates"
            small: true
            text: "Check for Updates…"
            enabled: view.controller.updates !== null
            onClicked: {
                view.dismissRequested()
                view.controller.updates.checkForUpdates(true)
            }
        }
        Item {
            Layout.fillWidth: true
        }
    }

    RowLayout {
        Layout.fillWidth: true
        PelkoButton {
            small: true
            text: "About Pelko Converter…"
            onClicked: {
                view.dismissRequested()
                view.controller.showAboutWindow()
            }
        }
        Item {
            Layout.fillWidth: true
        }
        LinkLabel {
            symbol: "globe"
            text: view.controller.homeLabel
            spacing: 3
            font.pixelSize: 10
            color: AppTheme.secondaryLabel
            onClicked: view.controller.openHomePage()
        }
    }
}
