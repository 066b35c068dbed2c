import QtQuick
import QtQuick.Layouts
import Pelko

// A labelled switch tinted with the accent: a title and an optional subtitle before it.
RowLayout {
    id: row

    required property string title
    property string subtitle
    property alias checked: toggle.checked
    signal toggled(bool checked)

    spacing: 8

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 1
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: row.title
            wrapMode: Text.Wrap
            font.pixelSize: 10
            font.weight: Font.Medium
            color: AppTheme.primaryLabel
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: row.subtitle.length > 0
            text: row.subtitle
            wrapMode: Text.Wrap
            font.pixelSize: 10
            color: AppTheme.secondaryLabel
        }
    }
    AccentSwitch {
        id: toggle
        objectName: "toggle"
        onToggled: row.toggled(toggle.checked)
        Accessible.name: row.title
    }
}
