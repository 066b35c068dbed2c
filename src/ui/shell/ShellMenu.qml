import QtQuick
import QtQuick.Controls.Fusion
import Pelko

// A menu of the menu bar, as wide as its widest entry. Menus of Qt 6.4 keep a fixed
// width, which shortcuts would run into.
Menu {
    id: menu

    width: {
        let widest = 200
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return widest + leftPadding + rightPadding
    }
    delegate: ShellMenuItem {}
    // A press on the menu's own title is left to the bar, which closes the menu on the
    // click: closed by the press, the click would open it again.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    topPadding: 5
    bottomPadding: 5
    background: PopupCard {
        implicitWidth: 200
    }
}
