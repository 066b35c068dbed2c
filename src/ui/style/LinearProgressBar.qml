import QtQuick
import Pelko

// A thin progress bar: `value` out of 1, or a sliding segment when `indeterminate`.
Item {
    id: bar

    property real value: 0
    property bool indeterminate: false
    property color tint: AppTheme.accent
    property string name

    implicitHeight: 4

    Rectangle {
        id: track
        anchors.fill: parent
        radius: height / 2
        color: AppTheme.separator
        clip: bar.indeterminate

        Rectangle {
            visible: !bar.indeterminate
            width: Math.max(track.height, track.width * Math.min(1, Math.max(0, bar.value)))
            height: track.height
            radius: track.radius
            color: bar.tint
        }
        Rectangle {
            id: segment
            visible: bar.indeterminate
            width: track.width * 0.3
            height: track.height
            radius: track.radius
            color: bar.tint

            NumberAnimation on x {
                running: bar.indeterminate && bar.visible
                loops: Animation.Infinite
                from: -segment.width
                to: track.width
                duration: 1200
                easing.type: Easing.InOutQuad
            }
        }
    }

    Accessible.role: Accessible.ProgressBar
    Accessible.name: name
}
