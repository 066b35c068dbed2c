pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Fusion
import Pelko

// The Presets menu of the bar: save the settings of now under a name, one entry per
// preset, which applies it, and the list to rename and delete them. The file is read
// again each time the menu opens, as the command line may have changed it.
ShellMenu {
    id: menu

    required property PresetsController presets
    // Where the entries of the presets begin, after Save, Manage and their separator.
    readonly property int firstPreset: 3

    signal saveRequested()
    signal manageRequested()

    onAboutToShow: menu.presets.reload()

    Action {
        objectName: "savePresetAction"
        text: "Save Current Settings as Preset…"
        onTriggered: menu.saveRequested()
    }
    Action {
        objectName: "managePresetsAction"
        text: "Manage Presets…"
        onTriggered: menu.manageRequested()
    }
    MenuSeparator {}

    // In place of the presets while there are none, or the file cannot be used.
    Instantiator {
        model: menu.presets.names.length > 0
               ? []
               : [menu.presets.error.length > 0 ? "Presets File Cannot Be Read" : "No Saved Presets"]
        delegate: Action {
            required property string modelData

            objectName: "noPresetsAction"
            text: modelData
            enabled: false
        }
        onObjectAdded: (index, object) => menu.insertAction(menu.firstPreset + index, object as Action)
        onObjectRemoved: (index, object) => menu.removeAction(object as Action)
    }
    Instantiator {
        model: menu.presets.names
        delegate: Action {
            required property string modelData
            required property int index

            objectName: "presetAction" + index
            text: modelData
            enabled: menu.presets.canApply
            onTriggered: menu.presets.apply(modelData)
        }
        onObjectAdded: (index, object) => menu.insertAction(menu.firstPreset + index, object as Action)
        onObjectRemoved: (index, object) => menu.removeAction(object as Action)
    }
}
