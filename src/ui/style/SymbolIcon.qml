import QtQuick
import Pelko

// A symbol by name (see the Symbols table), drawn `size` points tall like the
// symbol font of the design: the icon font's glyphs sit in a padded box, hence the
// enlargement.
Text {
    textFormat: Text.PlainText
    property string symbol
    property real size: 12

    font.family: Symbols.fontFamily
    font.pixelSize: Math.round(size * 1.25)
    text: symbol.length > 0 ? Symbols.glyph(symbol) : ""
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
    Accessible.ignored: true
}
