pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Controls.impl
import Pelko

ApplicationWindow {
    id: window

    required property AppController controller
    property Window aboutWindow: null

    function showAboutWindow() {
        if (!aboutWindow)
            aboutWindow = aboutComponent.createObject(window, { controller: window.controller })
        aboutWindow.x = screen.virtualX + (screen.width - aboutWindow.width) / 2
        aboutWindow.y = screen.virtualY + (screen.height - aboutWindow.height) / 2
        aboutWindow.show()
        aboutWindow.raise()
        aboutWindow.requestActivate()
    }

    title: "Pelko Converter"
    width: 980
    height: 660
    minimumWidth: 880
    minimumHeight: 580
    visible: true
    color: AppTheme.canvasBackground
    font.family: AppTheme.fontFamily
    font.pixelSize: 13
    palette.window: AppTheme.canvasBackground
    palette.windowText: AppTheme.primaryLabel
    palette.base: AppTheme.cardBackground
    palette.alternateBase: AppTheme.elevatedSurface
    palette.text: AppTheme.primaryLabel
    palette.button: AppTheme.elevatedSurface
    palette.buttonText: AppTheme.primaryLabel
    palette.highlight: AppTheme.accent
    palette.highlightedText: AppTheme.accentInk
    palette.placeholderText: AppTheme.tertiaryLabel
    palette.toolTipBase: AppTheme.cardBackground
    palette.toolTipText: AppTheme.primaryLabel
    palette.light: AppTheme.cardBackground
    palette.midlight: AppTheme.elevatedSurface
    palette.mid: AppTheme.separator
    palette.dark: AppTheme.secondaryLabel
    palette.shadow: AppTheme.subtleShadow

    // The application quits with its main window, even while the About window is open.
    // About belongs to this window: it closes with it, and the program ends. During a batch
    // the window stays until the user answers the quit question.
    onClosing: function(close) {
        window.controller.placement.storeNow()
        if (window.controller.menu.unfinishedCount > 0) {
            close.accepted = false
            quitQuestion.open()
            return
        }
        if (aboutWindow)
            aboutWindow.close()
        Qt.quit()
    }

    Binding {
        target: AppTheme
        property: "dark"
        value: window.controller.appearance.dark
    }
    Binding {
        target: AppTheme
        property: "reduceMotion"
        value: window.controller.appearance.reduceMotion
    }
    Connections {
        target: window.controller
        function onAboutWindowRequested() { window.showAboutWindow() }
    }

    menuBar: MenuBar {
        id: menuBar
        objectName: "menuBar"

        readonly property MenuCommands commands: window.controller.menu

        // Of a piece with the top bar of the working layout, else with the canvas.
        background: Rectangle {
            implicitHeight: 26
            color: window.controller.screen === AppController.Working ? AppTheme.sidebarBackground
                                                                      : AppTheme.canvasBackground
            Divider {
                anchors.bottom: parent.bottom
                width: parent.width
            }
        }
        // A desktop pointer always gets feedback, whatever the platform theme says.
        hoverEnabled: true
        delegate: MenuBarItem {
            id: menuBarItem

            // While the bar answers this title's click or Alt+letter, which may close its
            // menu.
            property bool triggering: false

            hoverEnabled: true
            onTriggered: {
                triggering = true
                triggerEnd.restart()
            }
            Timer {
                id: triggerEnd
                interval: 0
                onTriggered: menuBarItem.triggering = false
            }
            // Qt 6.4's bar takes a menu that closes by itself (Escape, a choice) under
            // its hovered title as still open: the title stays lit after the pointer
            // leaves, and the next click or Alt+letter closes the menu again instead of
            // opening it. The bar's own trigger brings it back in step, once the menu is
            // closed.
            Connections {
                target: menuBarItem.menu
                function onAboutToHide() {
                    if (!menuBarItem.triggering && menuBarItem.hovered && menuBarItem.highlighted)
                        resync.restart()
                }
            }
            Timer {
                id: resync
                interval: 0
                onTriggered: {
                    if (!menuBarItem.triggering && !menuBarItem.menu.visible)
                        menuBarItem.triggered()
                }
            }
            // Read by its words, without the '&'; Qt Quick 6.4 gives it no press.
            Accessible.name: menuBarItem.text.replace(/&(.)/g, "$1")
            Accessible.onPressAction: menuBarItem.triggered()
            // Draws the title's mnemonic, underlined.
            contentItem: IconLabel {
                text: menuBarItem.text
                font: menuBarItem.font
                color: menuBarItem.highlighted ? AppTheme.accentInk : AppTheme.primaryLabel
                alignment: Qt.AlignLeft | Qt.AlignVCenter
            }
            background: Rectangle {
                implicitHeight: 26
                radius: 4
                color: menuBarItem.highlighted ? AppTheme.accent : "transparent"
            }
        }

        ShellMenu {
            commands: menuBar.commands
            objectName: "fileMenu"
            title: "&File"
            Action {
                objectName: "addFilesAction"
                text: "Add Files…"
                shortcut: "Ctrl+O"
                onTriggered: menuBar.commands.addFiles()
            }
            Action {
                objectName: "addFolderAction"
                text: "Add Folder…"
                shortcut: "Ctrl+Shift+O"
                onTriggered: menuBar.commands.addFolder()
            }
            MenuSeparator {}
            Action {
                objectName: "clearQueueAction"
                text: "Clear Queue"
                shortcut: "Ctrl+Backspace"
                enabled: menuBar.commands.canClearQueue
                onTriggered: menuBar.commands.clearQueue()
            }
            MenuSeparator {}
            Action {
                objectName: "quitAction"
                text: "Quit"
                shortcut: "Ctrl+Q"
                onTriggered: window.close()
            }
        }
        ShellMenu {
            commands: menuBar.commands
            objectName: "convertMenu"
            title: "&Convert"
            Action {
                objectName: "startConversionAction"
                text: "Start Conversion"
                shortcut: "Ctrl+Return"
                enabled: menuBar.commands.canStartConversion
                onTriggered: menuBar.commands.startConversion()
            }
            Action {
                objectName: "cancelConversionAction"
                text: "Cancel Conversion"
                shortcut: "Ctrl+."
                enabled: menuBar.commands.canCancelConversion
                onTriggered: menuBar.commands.cancelConversion()
            }
            MenuSeparator {}
            Action {
                objectName: "modeAction0"
                text: window.controller.modes[0].label
                enabled: menuBar.commands.canSwitchMode
                onTriggered: window.controller.switchMode(ConversionMode.VideoToVideo)
            }
            Action {
                objectName: "modeAction1"
                text: window.controller.modes[1].label
                enabled: menuBar.commands.canSwitchMode
                onTriggered: window.controller.switchMode(ConversionMode.VideoToAudio)
            }
            Action {
                objectName: "modeAction2"
                text: window.controller.modes[2].label
                enabled: menuBar.commands.canSwitchMode
                onTriggered: window.controller.switchMode(ConversionMode.AudioToAudio)
            }
        }
        PresetsMenu {
            commands: menuBar.commands
            presets: window.controller.presets
            objectName: "presetsMenu"
            title: "&Presets"
            onSaveRequested: savePresetPrompt.open()
            onManageRequested: managePresets.open()
        }
        ShellMenu {
            commands: menuBar.commands
            objectName: "appearanceMenu"
            title: "&Appearance"
            // Checked follows the stored mode, not the click.
            Action {
                objectName: "appearanceAction0"
                text: menuBar.commands.appearanceTitles[0]
                checked: window.controller.appearanceMode === AppearanceMode.System
                onTriggered: window.controller.appearanceMode = AppearanceMode.System
            }
            Action {
                objectName: "appearanceAction1"
                text: menuBar.commands.appearanceTitles[1]
                checked: window.controller.appearanceMode === AppearanceMode.Light
                onTriggered: window.controller.appearanceMode = AppearanceMode.Light
            }
            Action {
                objectName: "appearanceAction2"
                text: menuBar.commands.appearanceTitles[2]
                checked: window.controller.appearanceMode === AppearanceMode.Dark
                onTriggered: window.controller.appearanceMode = AppearanceMode.Dark
            }
        }
        ShellMenu {
            commands: menuBar.commands
            objectName: "helpMenu"
            title: "&Help"
            Action {
                objectName: "helpAction"
                text: "Pelko Converter Help"
                onTriggered: window.controller.openHomePage()
            }
            Action {
                objectName: "donateAction"
                text: "Donate / Support…"
                onTriggered: window.controller.openSupportPage()
            }
            MenuSeparator {}
            Action {
                objectName: "checkForUpdatesAction"
                text: "Check for Updates…"
                enabled: window.controller.updates !== null
                onTriggered: window.controller.updates.checkForUpdates(true)
            }
            MenuSeparator {}
            Action {
                objectName: "aboutAction"
                text: "About Pelko Converter"
                onTriggered: window.controller.showAboutWindow()
            }
        }
    }
    ContentView {
        id: contentView
        objectName: "contentView"
        anchors.fill: parent
        controller: window.controller
    }

    QuitQuestion {
        id: quitQuestion
        objectName: "quitQuestion"
        commands: window.controller.menu
    }

    SavePresetPrompt {
        id: savePresetPrompt
        objectName: "savePresetPrompt"
        presets: window.controller.presets
    }
    ManagePresets {
        id: managePresets
        objectName: "managePresets"
        presets: window.controller.presets
    }

    Binding {
        target: window.controller.panels
        property: "dark"
        value: AppTheme.dark
    }

    // Made once; the update manager shows and hides it. The window takes its stored place
    // here, before it first shows.
    Component.onCompleted: {
        controller.placement.keep(window)
        controller.queue.followScaleOf(window)
        if (controller.updates)
            updatePanelComponent.createObject(window, {
                manager: controller.updates,
                translucent: Qt.binding(() => controller.appearance.translucentWindows)
            })
    }
    Component {
        id: updatePanelComponent
        UpdatePanelWindow {
            objectName: "updatePanelWindow"
        }
    }
    Component {
        id: aboutComponent
        AboutWindow {
            transientParent: window
        }
    }
}
