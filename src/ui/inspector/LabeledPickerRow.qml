import QtQuick
import QtQuick.Layouts
import Pelko

// A title and, at the trailing edge, a menu picker; every picker is as wide as the widest
// the design allows (175), so they line up in one right-aligned column.
RowLayout {
    id: row

    required property string title
    property alias model: picker.model
    property alias selectedIndex: picker.selectedIndex
    readonly property MenuPicker picker: picker
    signal chosen(int index)

    spacing: 8

    Text {
        textFormat: Text.PlainText
        text: row.title
        font.pixelSize: 10
        font.weight: Font.Medium
        color: AppTheme.primaryLabel
    }
    Item {
        Layout.fillWidth: true
    }
    MenuPicker {
        id: picker
        objectName: "labeledPicker"
        Layout.preferredWidth: 175
        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
        onChosen: index => row.chosen(index)
        Accessible.name: row.title
    }
}
