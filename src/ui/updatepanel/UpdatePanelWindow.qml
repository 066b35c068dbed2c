import QtQuick
import Pelko

// The floating update panel: frameless, above other windows, see-through around its
// card and moved by dragging it. Made once; the update manager shows and hides it.
Window {
    id: window

    required property UpdateManager manager

    function showPanel() {
        x = Screen.virtualX + (Screen.width - width) / 2
        y = Screen.virtualY + (Screen.height - height) / 2
        show()
        raise()
        requestActivate()
    }

    title: "Pelko Converter"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 440
    height: 380
    color: "transparent"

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
        objectName: "updatePanelCard"
        anchors.centerIn: parent
        manager: window.manager
    }
}
