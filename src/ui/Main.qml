pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Fusion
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
    onClosing: Qt.quit()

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

    ContentView {
        objectName: "contentView"
        anchors.fill: parent
        controller: window.controller
    }

    PanelDialogs {
        panels: window.controller.panels
    }

    Component {
        id: aboutComponent
        AboutWindow {
            transientParent: window
        }
    }
}
