import QtQuick
import QtQuick.Controls.Fusion
import Pelko

// A switch tinted with the accent when on.
Switch {
    id: toggle

    // Qt Quick 6.4 turns a switch for assistive tools without its toggled signal, which the
    // choice it shows follows: their press and toggle act as a click does.
    function toggledByAssistiveTool() {
        if (!enabled)
            return
        toggle.toggle()
        toggle.toggled()
    }
    Accessible.onPressAction: toggledByAssistiveTool()
    Accessible.onToggleAction: toggledByAssistiveTool()

    indicator: Rectangle {
        implicitWidth: 30
        implicitHeight: 18
        x: toggle.leftPadding
        y: (toggle.height - height) / 2
        radius: height / 2
        color: toggle.checked ? AppTheme.accent : AppTheme.switchTrackOff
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
        FocusRing {
            control: toggle
            shapeRadius: parent.radius
        }
    }
}
