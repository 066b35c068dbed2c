import QtQuick
import QtQuick.Layouts
import Pelko

// The top bar over the queue and the inspector.
ColumnLayout {
    id: layout

    required property AppController controller
    property bool showPerformancePopover: false
    signal performancePopoverToggled(bool open)

    objectName: "workingLayout"
    spacing: 0

    TopToolbarBar {
        objectName: "topToolbarBar"
        Layout.fillWidth: true
        controller: layout.controller
        showPerformancePopover: layout.showPerformancePopover
        onPerformancePopoverToggled: open => layout.performancePopoverToggled(open)
    }
    Divider {
        Layout.fillWidth: true
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 0

        DropQueueView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            controller: layout.controller
        }
        Divider {
            vertical: true
            Layout.fillHeight: true
        }
        InspectorSidebarView {
            objectName: "inspectorPane"
            Layout.preferredWidth: 326
            Layout.fillHeight: true
            inspector: layout.controller.inspector
            mode: layout.controller.mode
        }
    }
}
