import QtQuick
import Pelko

// The floating update panel: frameless, above other windows, see-through around its
// card and moved by dragging it. Made once; the update manager shows and hides it.
// Where the window system cannot show through a window (X11 without a compositing
// manager), clear pixels would be black: the window is then the card itself.
Window {
    id: window

    required property UpdateManager manager
    property bool translucent: true

    function showPanel() {
        x = Screen.virtualX + (Screen.width - width) / 2
        y = Screen.virtualY + (Screen.height - height) / 2
        show()
        raise()
        requestActivate()
    }

    title: "Pelko Converter"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: translucent ? 440 : card.width
    height: translucent ? 380 : card.height
    color: translucent ? "transparent" : AppTheme.cardBackground

    Connections {
        target: window.manager
        function onShowPanelRequested() { window.showPanel() }
        function onClosePanelRequested() { window.close() }
    }

    DragHandler {
        target: null
        onActiveChanged: if (active) window.startSystemMove()
    }

    UpdatePanelCard {
        id: card
        objectName: "updatePanelCard"
        anchors.centerIn: parent
        manager: window.manager
        floating: window.translucent
    }
}
