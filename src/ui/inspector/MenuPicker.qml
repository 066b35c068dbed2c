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
    // The padding of the open list's entries; the section's entries are indented.
    readonly property int entryPadding: 8
    readonly property int sectionIndent: 18
    // The width the widest entry of the open list needs, its text in its own font.
    readonly property real widestEntryWidth: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const header = sectioned && model[i].header
            const metrics = header ? headerMetrics : i === currentIndex ? chosenMetrics
                                                                        : entryMetrics
            widest = Math.max(widest, Math.ceil(metrics.advanceWidth(textAt(i)))
                                      + entryLeftPadding(header) + entryPadding)
        }
        return widest
    }
    signal chosen(int index)

    function entryLeftPadding(header: bool): int {
        return sectioned && !header ? sectionIndent : entryPadding
    }

    currentIndex: selectedIndex
    // A new list puts the box on its first entry, even where the owner's choice keeps its
    // place in it: the owner's choice is taken again.
    onModelChanged: currentIndex = Qt.binding(() => picker.selectedIndex)
    textRole: sectioned ? "text" : ""
    font.pixelSize: 12
    // The tool tip of a cut choice needs the pointer, whatever the desktop says of hover.
    hoverEnabled: true

    // The entries' fonts, which also measure them.
    FontMetrics {
        id: entryMetrics
        font.pixelSize: 12
    }
    FontMetrics {
        id: chosenMetrics
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
    FontMetrics {
        id: headerMetrics
        font.pixelSize: 11
        font.weight: Font.DemiBold
    }

    // As wide as the widest entry, widening leftwards as the sidebar sits at the window's
    // right edge, and as tall as all entries with this padding (Fusion's height allows for a
    // padding of 1, so the list scrolled and cut the first entry); within the window, where
    // the list scrolls and the entries cut their text, with a tool tip.
    popup.width: {
        const wanted = Math.max(picker.width, picker.widestEntryWidth + picker.popup.leftPadding
                                              + picker.popup.rightPadding)
        return picker.Window.window ? Math.min(wanted, picker.Window.width - picker.popup.leftMargin
                                                       - picker.popup.rightMargin)
                                    : wanted
    }
    popup.height: {
        const wanted = picker.popup.contentItem.implicitHeight + picker.popup.topPadding
                       + picker.popup.bottomPadding
        return picker.Window.window ? Math.min(wanted, picker.Window.height - picker.popup.topMargin
                                                       - picker.popup.bottomMargin)
                                    : wanted
    }
    popup.x: picker.width - picker.popup.width
    popup.leftMargin: 6
    popup.rightMargin: 6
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
        objectName: "pickerToolTip"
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
        leftPadding: picker.entryLeftPadding(header)
        rightPadding: picker.entryPadding
        topPadding: header && index > 0 ? 8 : 4
        contentItem: Text {
            textFormat: Text.PlainText
            text: entry.label
            font: entry.header ? headerMetrics.font
                               : picker.currentIndex === entry.index ? chosenMetrics.font
                                                                     : entryMetrics.font
            color: entry.header ? AppTheme.secondaryLabel
                                : entry.highlighted ? AppTheme.accentInk : AppTheme.primaryLabel
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        // No width of its own, so the text alone sets the entry's.
        background: Rectangle {
            implicitHeight: 20
            color: picker.palette.highlight
            visible: entry.down || entry.highlighted
        }
        PelkoToolTip {
            objectName: "entryToolTip"
            shown: entry.hovered && (entry.contentItem as Text).truncated
            text: entry.label
        }
        Accessible.name: label
    }
}
