pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import QtQuick.Templates as T
import Pelko

// The presets by name, each to rename in place (Enter keeps the new name, Escape leaves it)
// or to delete. A presets file that cannot be used shows why, and nothing changes.
Popup {
    id: manager

    required property PresetsController presets
    // The row whose name is being edited; -1 for none.
    property int renaming: -1

    anchors.centerIn: T.Overlay.overlay
    width: 380
    padding: 20
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape

    onAboutToShow: {
        manager.renaming = -1
        manager.presets.reload()
        doneButton.forceActiveFocus()
    }

    T.Overlay.modal: Rectangle {
        color: AppTheme.dark ? Qt.rgba(0, 0, 0, 0.45) : Qt.rgba(0, 0, 0, 0.18)
    }
    background: PopupCard {}

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        Accessible.role: Accessible.Dialog
        Accessible.name: titleText.text

        Text {
            id: titleText
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: "Presets"
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: AppTheme.primaryLabel
        }
        Text {
            Layout.fillWidth: true
            visible: manager.presets.names.length === 0 && manager.presets.error.length === 0
            textFormat: Text.PlainText
            text: "No Saved Presets"
            font.pixelSize: 12
            color: AppTheme.secondaryLabel
        }
        ListView {
            id: list
            objectName: "presetsList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 240)
            visible: count > 0
            clip: true
            spacing: 4
            model: manager.presets.names
            delegate: RowLayout {
                id: row

                required property string modelData
                required property int index
                readonly property bool editing: manager.renaming === row.index

                width: ListView.view.width
                spacing: 6

                Text {
                    Layout.fillWidth: true
                    visible: !row.editing
                    textFormat: Text.PlainText
                    text: row.modelData
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: AppTheme.primaryLabel
                }
                TextField {
                    id: renameField
                    objectName: "renameField"
                    Layout.fillWidth: true
                    visible: row.editing
                    maximumLength: 100
                    color: AppTheme.primaryLabel
                    selectionColor: AppTheme.accent
                    selectedTextColor: AppTheme.accentInk
                    font.pixelSize: 13
                    Accessible.name: "New name for " + row.modelData
                    onVisibleChanged: {
                        if (visible) {
                            text = row.modelData
                            selectAll()
                            forceActiveFocus()
                        }
                    }
                    onAccepted: {
                        if (manager.presets.rename(row.modelData, text.trim()))
                            manager.renaming = -1
                    }
                    Keys.onEscapePressed: event => {
                        manager.renaming = -1
                        event.accepted = true
                    }
                    background: Rectangle {
                        implicitHeight: 24
                        radius: 5
                        color: AppTheme.controlBackground
                        border.width: renameField.activeFocus ? 2 : 1
                        border.color: renameField.activeFocus ? AppTheme.focusRing : AppTheme.separator
                    }
                }
                PelkoButton {
                    objectName: "renamePresetButton" + row.index
                    small: true
                    text: "Rename"
                    visible: !row.editing
                    Accessible.name: "Rename " + row.modelData
                    onClicked: manager.renaming = row.index
                }
                PelkoButton {
                    objectName: "deletePresetButton" + row.index
                    small: true
                    text: "Delete"
                    visible: !row.editing
                    Accessible.name: "Delete " + row.modelData
                    onClicked: manager.presets.remove(row.modelData)
                }
            }
        }
        Text {
            objectName: "managePresetsMessage"
            Layout.fillWidth: true
            visible: text.length > 0
            textFormat: Text.PlainText
            text: manager.presets.error
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: AppTheme.danger
        }
        PelkoButton {
            id: doneButton
            objectName: "donePresetsButton"
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 6
            text: "Done"
            prominent: true
            onClicked: manager.close()
        }
    }
}
