import QtQuick
import QtQuick.Controls.Fusion
import Pelko

// A menu of the menu bar, as wide as its widest entry. Menus of Qt 6.4 keep a fixed
// width, which shortcuts would run into. Each entry's title underlines a letter of its
// own, which chooses it while the menu is open, as in the menus of desktop programs.
Menu {
    id: menu

    required property MenuCommands commands
    // The entries' titles with their letters marked, in the entries' order.
    readonly property var mnemonicTitles: {
        const titles = []
        for (let i = 0; i < count; ++i) {
            const action = actionAt(i)
            titles.push(action ? action.text : "")
        }
        return commands.mnemonicTitles(titles)
    }

    // Closes the menus and triggers the entry's action, as a click does.
    function choose(entry: MenuItem) {
        if (!entry || !entry.enabled || !entry.action)
            return false
        dismiss()
        entry.action.trigger(entry)
        return true
    }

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
    // Fusion's list, which also hears the letters: keys the entry in focus leaves come here.
    contentItem: ListView {
        implicitHeight: contentHeight
        model: menu.contentModel
        interactive: Window.window ? contentHeight + menu.topPadding + menu.bottomPadding
                                     > Window.window.height
                                   : false
        clip: true
        currentIndex: menu.currentIndex
        focus: true
        ScrollIndicator.vertical: ScrollIndicator {}

        Keys.onPressed: event => {
            if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
                return
            event.accepted = menu.choose(menu.itemAt(menu.commands.entryWithMnemonic(
                                                         menu.mnemonicTitles, event.text)))
        }
    }
}
