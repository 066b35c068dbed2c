import QtQuick
import Pelko

// Picks the screen: probing while FFmpeg is looked up with none known yet, the working
// layout once an installation is known, else the screen that asks for FFmpeg.
Item {
    id: content

    required property AppController controller
    property bool showPerformancePopover: false

    function showScreen() {
        switch (controller.screen) {
        case AppController.Probing:
            loader.setSource("ProbingFFmpegView.qml")
            break
        case AppController.Working:
            loader.setSource("WorkingLayout.qml", {
                controller: content.controller,
                showPerformancePopover: content.showPerformancePopover
            })
            break
        default:
            loader.setSource("MissingFFmpegView.qml", { controller: content.controller })
        }
    }

    Component.onCompleted: showScreen()

    Loader {
        id: loader
        anchors.fill: parent
    }

    Connections {
        target: content.controller
        function onScreenChanged() { content.showScreen() }
    }
    Binding {
        target: loader.item instanceof WorkingLayout ? loader.item : null
        property: "showPerformancePopover"
        value: content.showPerformancePopover
    }
    Connections {
        target: loader.item instanceof WorkingLayout ? loader.item : null
        function onPerformancePopoverToggled(open: bool) { content.showPerformancePopover = open }
    }
}
