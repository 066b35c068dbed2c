import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Templates as T
import Pelko

// A button drawn as its icon or text alone, optionally on a circle.
T.AbstractButton {
    id: control

    property string symbol
    property real symbolSize: 12
    property color tint: AppTheme.secondaryLabel
    property color circleColor: "transparent"
    property string toolTipText

    implicitWidth: Math.max(implicitContentWidth + leftPadding + rightPadding,
                            circleColor.a > 0 ? implicitContentHeight + topPadding + bottomPadding : 0)
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 0
    font.pixelSize: 10
    opacity: enabled ? (down ? 0.6 : 1) : 0.45
    // A desktop pointer always gets feedback, whatever the platform theme says.
    hoverEnabled: true

    // The icon font draws a symbol; otherwise the text.
    contentItem: Text {
        textFormat: Text.PlainText
        readonly property bool showsSymbol: control.symbol.length > 0
        text: showsSymbol ? Symbols.glyph(control.symbol) : control.text
        font.family: showsSymbol ? Symbols.fontFamily : control.font.family
        font.pixelSize: showsSymbol ? Math.round(control.symbolSize * 1.25) : control.font.pixelSize
        font.weight: control.font.weight
        color: control.tint
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }
    // Under the pointer a faint round backing, or a stronger circle. Round only while it
    // shows: the software renderer draws a corner image for every rounded rectangle.
    background: Rectangle {
        radius: color.a > 0 ? height / 2 : 0
        color: control.circleColor.a > 0
               ? (control.hovered ? Qt.darker(control.circleColor, 1.06) : control.circleColor)
               : control.hovered ? Qt.rgba(AppTheme.primaryLabel.r, AppTheme.primaryLabel.g,
                                           AppTheme.primaryLabel.b, 0.07)
                                 : "transparent"
        FocusRing {
            control: control
            shapeRadius: parent.height / 2
        }
    }

    PelkoToolTip {
        shown: control.hovered && control.toolTipText.length > 0
        text: control.toolTipText
    }

    Accessible.role: Accessible.Button
    Accessible.name: text.length > 0 ? text : toolTipText
    Accessible.description: toolTipText
    Accessible.onPressAction: if (control.enabled) control.clicked()
}
