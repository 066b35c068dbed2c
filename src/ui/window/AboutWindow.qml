import QtQuick
import Pelko

// Made once and hidden on close, so the next request shows the same window.
Window {
    id: window

    required property AppController controller

    title: "About Pelko Converter"
    flags: Qt.Dialog
    // Fixed at the content's size, which grows once its text wraps. The size follows the
    // limit, never the content itself: a window manager holds a window within the limits
    // it last heard, so a size asked for before the limit grows is refused.
    minimumWidth: about.implicitWidth
    maximumWidth: about.implicitWidth
    minimumHeight: about.implicitHeight
    maximumHeight: about.implicitHeight
    width: maximumWidth
    height: maximumHeight
    color: AppTheme.canvasBackground

    AboutView {
        id: about
        objectName: "aboutView"
        controller: window.controller
        onClose: window.close()
    }

    Shortcut {
        sequence: "Escape"
        onActivated: window.close()
    }
}
