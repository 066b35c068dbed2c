import QtQuick
import Pelko

// The background of a menu or a picker's popup: rounded, bordered and softly shadowed like
// the cards it opens over.
Item {
    SoftShadow {
        anchors.fill: parent
        radius: 8
        blur: 10
        offsetY: 3
        color: AppTheme.subtleShadow
    }
    Rectangle {
        anchors.fill: parent
        radius: 8
        color: AppTheme.cardBackground
        border.width: 1
        border.color: AppTheme.cardBorder
    }
}
