import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Controls.impl
import QtQml.Models
import Pelko

// A menu entry: a check mark before the chosen one, the title with its letter underlined,
// and the shortcut at the right edge.
MenuItem {
    id: item

    component EntryContent: Item {
        id: content

        property string title
        property string shortcut
        property font font
        property color titleColor
        property color shortcutColor

        implicitWidth: titleLabel.implicitWidth
                       + (shortcutText.visible ? 40 + shortcutText.implicitWidth : 0)
        implicitHeight: titleLabel.implicitHeight

        // Draws the title's mnemonic underlined, as the bar's titles.
        IconLabel {
            id: titleLabel
            objectName: "menuTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: content.title
            font: content.font
            color: content.titleColor
        }
        Text {
            id: shortcutText
            objectName: "menuShortcut"
            textFormat: Text.PlainText
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: content.shortcut
            visible: text.length > 0
            font: content.font
            color: content.shortcutColor
        }
    }

    // The action's title with the letter its menu gave it; assistive tools read it whole,
    // and press it as a click does, which Qt Quick 6.4 does not offer them.
    text: item.menu && item.action
          ? (item.menu as ShellMenu).mnemonicTitles[item.ObjectModel.index] ?? item.action.text
          : ""
    Accessible.name: item.action ? item.action.text : ""
    Accessible.onPressAction: (item.menu as ShellMenu).choose(item)

    leftPadding: 28
    rightPadding: 14

    indicator: SymbolIcon {
        x: 8
        y: (item.height - height) / 2
        symbol: "checkmark"
        size: 11
        visible: item.checked
        color: item.highlighted ? AppTheme.accentInk : AppTheme.primaryLabel
    }
    contentItem: EntryContent {
        title: item.text
        shortcut: item.action && item.action.shortcut ? String(item.action.shortcut) : ""
        font: item.font
        titleColor: item.highlighted ? AppTheme.accentInk
                                     : item.enabled ? AppTheme.primaryLabel : AppTheme.tertiaryLabel
        shortcutColor: item.highlighted ? AppTheme.accentInk
                                        : item.enabled ? AppTheme.secondaryLabel : AppTheme.tertiaryLabel
    }
}
