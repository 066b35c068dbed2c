import QtQuick
import Pelko

// Made once and hidden on close, so the next request shows the same window.
Window {
    id: window

    required property AppController controller

    title: "About Pelko Converter"
    flags: Qt.Dialog
    width: 460
    height: about.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: AppTheme.canvasBackground

    AboutView {
        id: about
        objectName: "aboutView"
        width: parent.width
        controller: window.controller
        onClose: window.close()
    }

    Shortcut {
        sequence: "Escape"
        onActivated: window.close()
    }
}
