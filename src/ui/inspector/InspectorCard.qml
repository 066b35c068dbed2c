import QtQuick
import QtQuick.Layouts
import Pelko

// A titled card of the settings sidebar: an accent icon and the upper-cased title over the body.
Rectangle {
    id: card

    required property string title
    required property string icon
    default property alias content: body.data

    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: AppTheme.cardBackground
    border.width: 1
    border.color: AppTheme.cardBorder

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: card.width - 24
        spacing: 10

        Row {
            spacing: 6
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: card.icon
                size: 11
                font.weight: Font.DemiBold
                color: AppTheme.accent
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: card.title.toUpperCase()
                font.pixelSize: 11 // 10.5 rounded: pixel sizes are whole
                font.weight: Font.Bold
                font.letterSpacing: 0.5
                color: AppTheme.secondaryLabel
                Accessible.role: Accessible.Heading
                Accessible.name: card.title
            }
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
        }
    }
}
