import QtQuick
import QtQuick.Templates as T
import Pelko

// The keyboard's mark on a control: an accent outline just outside the control's shape,
// shown while its focus came from the keyboard (Tab, Backtab or a shortcut), never after
// a click. Fills its parent, which has the control's shape, with a gap of 1 px by
// default (anchors.margins).
Rectangle {
    required property T.Control control

    // The corner radius of the shape it surrounds.
    property real shapeRadius: 0

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    radius: shapeRadius > 0 ? shapeRadius - anchors.margins : 0
    color: "transparent"
    border.width: 2
    border.color: AppTheme.accent
    visible: control.visualFocus
}
