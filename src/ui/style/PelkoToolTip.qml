import QtQuick
import QtQuick.Controls.Fusion
import Pelko

// The tool tip of every control, in the theme's colours. It goes after a while, and once
// the focus moves (a click, a popup or dialog opening) or the window loses it, it stays
// away until the pointer has left, so it does not come back when the dialog closes.
ToolTip {
    id: tip

    // The pointer rests on the owner, which has something to tell.
    required property bool shown
    property bool dismissed: false

    objectName: "toolTip"
    visible: shown && !dismissed
    delay: 600
    timeout: 5000

    onShownChanged: if (!shown) dismissed = false

    Connections {
        target: tip.parent ? tip.parent.Window.window : null
        function onActiveFocusItemChanged() { tip.dismissed = tip.shown }
        function onActiveChanged() { tip.dismissed = tip.shown }
    }

    contentItem: Text {
        textFormat: Text.PlainText
        text: tip.text
        font: tip.font
        wrapMode: Text.Wrap
        color: AppTheme.primaryLabel
    }
    background: Rectangle {
        radius: 6
        color: AppTheme.elevatedSurface
        border.width: 1
        border.color: AppTheme.cardBorder
    }
}
