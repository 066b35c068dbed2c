pragma ComponentBehavior: Bound

import QtQuick
import Pelko

// An indeterminate spinner of twelve fading spokes turning in steps.
Item {
    id: spinner

    property color color: AppTheme.secondaryLabel
    property real diameter: 20
    property int step: 0

    implicitWidth: diameter
    implicitHeight: diameter

    Repeater {
        model: 12
        Rectangle {
            id: spoke
            required property int index

            x: (spinner.width - width) / 2
            y: 0
            width: spinner.diameter * 0.09
            height: spinner.diameter * 0.28
            radius: width / 2
            color: spinner.color
            opacity: 0.2 + 0.8 * ((spoke.index - spinner.step + 12) % 12) / 11
            transform: Rotation {
                origin.x: spoke.width / 2
                origin.y: spinner.height / 2
                angle: spoke.index * 30
            }
        }
    }

    Timer {
        interval: 80
        repeat: true
        running: spinner.visible && !AppTheme.reduceMotion
        onTriggered: spinner.step = (spinner.step + 1) % 12
    }
}
