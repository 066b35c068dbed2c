import QtQuick
import Pelko

// Picks the screen: probing while FFmpeg is looked up with none known yet, the working
// layout once an installation is known, else the screen that asks for FFmpeg. Only the
// screen shown is made, anew at each change.
Item {
    id: content

    required property AppController controller
    property bool showPerformancePopover: false

    // Loads from the window's completion on: the window's look is in place by then, so no
    // screen starts in the other look and animates its colours over.
    Component.onCompleted: loader.active = true

    Loader {
        id: loader
        anchors.fill: parent
        active: false
        sourceComponent: {
            switch (content.controller.screen) {
            case AppController.Probing:
                return probingScreen
            case AppController.Working:
                return workingScreen
            default:
                return missingScreen
            }
        }
    }

    // Unbound, as Qt 6.4's Loader refuses bound components; qmllint cannot follow
    // `content` into them.
    Component {
        id: probingScreen
        ProbingFFmpegView {}
    }
    Component {
        id: workingScreen
        WorkingLayout {
            controller: content.controller // qmllint disable unqualified
            showPerformancePopover: content.showPerformancePopover // qmllint disable unqualified
            onPerformancePopoverToggled: open => content.showPerformancePopover = open
        }
    }
    Component {
        id: missingScreen
        MissingFFmpegView {
            controller: content.controller // qmllint disable unqualified
        }
    }
}
