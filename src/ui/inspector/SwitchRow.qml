import QtQuick
import QtQuick.Controls.Fusion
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
    Switch {
        id: toggle
        objectName: "toggle"
        onToggled: row.toggled(toggle.checked)
        indicator: Rectangle {
            implicitWidth: 30
            implicitHeight: 18
            x: toggle.leftPadding
            y: (toggle.height - height) / 2
            radius: height / 2
            color: toggle.checked ? AppTheme.accent : AppTheme.elevatedSurface
            border.width: toggle.checked ? 0 : 1
            border.color: AppTheme.cardBorder
            Rectangle {
                x: toggle.checked ? parent.width - width - 2 : 2
                y: 2
                width: 14
                height: 14
                radius: 7
                color: "white"
                border.width: 1
                border.color: Qt.rgba(0, 0, 0, 0.08)
                Behavior on x {
                    NumberAnimation { duration: 120; easing.type: Easing.InOutQuad }
                }
            }
        }
        Accessible.name: row.title
    }
}
