import QtQuick
import QtQuick.Templates as T
import Pelko

// The keyboard's mark on a control: a ring just outside the control's shape, edged on
// both sides by bands of the halo colour, so that it stands out from any fill, the accent
// of a chosen control or of its neighbour too, and from any surface behind it. By default
// it shows while the control's focus came from the keyboard (Tab, Backtab or a shortcut),
// never after a click. Fills its parent, which has the control's shape.
Item {
    id: mark

    // The control whose focus it shows; an item that is no control sets `shown` itself.
    property T.Control control: null
    property bool shown: control ? control.visualFocus : false
    // The corner radius of the shape it surrounds.
    property real shapeRadius: 0
    // On the shape's own edge instead, without the bands, for a shape whose view clips it
    // at its bounds; the shape's own fill then parts it from what lies inside.
    property bool inside: false

    readonly property real ringWidth: 2
    readonly property real haloWidth: inside ? 0 : 2
    // How far it reaches beyond the shape.
    readonly property real spread: inside ? 0 : 2 * haloWidth + ringWidth
    readonly property real outerRadius: shapeRadius > 0 ? shapeRadius + spread : 0

    component Band: Rectangle {
        id: band
        required property real outerRadius
        required property real inset
        required property real thickness
        anchors.fill: parent
        anchors.margins: band.inset
        radius: Math.max(0, band.outerRadius - band.inset)
        color: "transparent"
        border.width: band.thickness
    }

    anchors.fill: parent
    anchors.margins: -spread
    visible: shown

    Band {
        outerRadius: mark.outerRadius
        visible: !mark.inside
        inset: 0
        thickness: mark.haloWidth
        border.color: AppTheme.focusRingHalo
    }
    Band {
        outerRadius: mark.outerRadius
        objectName: "focusRing"
        inset: mark.haloWidth
        thickness: mark.ringWidth
        border.color: AppTheme.focusRing
    }
    Band {
        outerRadius: mark.outerRadius
        visible: !mark.inside
        inset: mark.haloWidth + mark.ringWidth
        thickness: mark.haloWidth
        border.color: AppTheme.focusRingHalo
    }
}
