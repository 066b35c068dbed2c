pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Fusion
import Pelko

// A pop-up menu of choices. The model is a list of texts, or of {text, header} entries
// whose headers caption the sections and cannot be chosen. The picker shows
// `selectedIndex` and reports a choice through `chosen`; it keeps no choice of its own.
ComboBox {
    id: picker

    property int selectedIndex: -1
    readonly property bool sectioned: Array.isArray(model) && model.length > 0
                                      && typeof model[0] === "object"
    signal chosen(int index)

    currentIndex: selectedIndex
    textRole: sectioned ? "text" : ""
    implicitContentWidthPolicy: ComboBox.WidestText
    font.pixelSize: 12
    // Long items widen the menu leftwards rather than being cut, as the sidebar sits at
    // the window's right edge.
    popup.width: Math.max(picker.width, picker.implicitContentWidth + 32)
    popup.x: picker.width - picker.popup.width
    popup.topPadding: 5
    popup.bottomPadding: 5
    popup.background: PopupCard {}

    // The choice, ending in an ellipsis where the column is too narrow for it; the whole
    // text is in the popup and the tooltip.
    contentItem: Text {
        objectName: "pickerText"
        textFormat: Text.PlainText
        text: picker.displayText
        font: picker.font
        color: picker.palette.text
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        leftPadding: 4
        rightPadding: 4
    }
    // Whatever gave it the focus: after a click it still takes the arrow keys.
    FocusRing {
        shown: picker.activeFocus
        shapeRadius: 3
    }
    PelkoToolTip {
        shown: picker.hovered && (picker.contentItem as Text).truncated && !picker.popup.visible
        text: picker.displayText
    }

    // A choice the owner refuses (a header, reached by the arrow keys) leaves the
    // picker on the owner's value.
    onActivated: index => {
        picker.chosen(index)
        picker.currentIndex = Qt.binding(() => picker.selectedIndex)
    }

    delegate: MenuItem {
        id: entry

        required property var modelData
        required property int index
        readonly property bool header: picker.sectioned && modelData.header
        readonly property string label: picker.sectioned ? modelData.text : modelData

        width: ListView.view.width
        enabled: !header
        highlighted: picker.highlightedIndex === index
        hoverEnabled: picker.hoverEnabled
        leftPadding: picker.sectioned && !header ? 18 : 8
        topPadding: header && index > 0 ? 8 : 4
        contentItem: Text {
            textFormat: Text.PlainText
            text: entry.label
            font.pixelSize: entry.header ? 11 : 12
            font.weight: entry.header ? Font.DemiBold
                                      : picker.currentIndex === entry.index ? Font.DemiBold
                                                                            : Font.Normal
            color: entry.header ? AppTheme.secondaryLabel
                                : entry.highlighted ? AppTheme.accentInk : AppTheme.primaryLabel
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        Accessible.name: label
    }
}
