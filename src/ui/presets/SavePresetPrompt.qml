import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import QtQuick.Templates as T
import Pelko

// Asks for the name to keep the settings of now under. A name that is taken asks once
// more before it replaces that preset; a presets file that cannot be used shows why, and
// nothing changes.
Popup {
    id: prompt

    required property PresetsController presets
    // The name typed is taken: Save asks first, and replaces on the second press.
    property bool confirmingReplace: false
    readonly property string name: nameField.text.trim()

    function save() {
        if (prompt.name.length === 0)
            return
        if (!prompt.confirmingReplace && prompt.presets.contains(prompt.name)) {
            prompt.confirmingReplace = true
            return
        }
        if (prompt.presets.save(prompt.name))
            prompt.close()
        prompt.confirmingReplace = false
    }

    anchors.centerIn: T.Overlay.overlay
    width: 340
    padding: 20
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape

    onAboutToShow: {
        prompt.presets.reload()
        nameField.text = ""
        prompt.confirmingReplace = false
        nameField.forceActiveFocus()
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
            text: "Save Current Settings as Preset"
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: AppTheme.primaryLabel
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        TextField {
            id: nameField
            objectName: "presetNameField"
            Layout.fillWidth: true
            placeholderText: "Preset name"
            maximumLength: 100
            color: AppTheme.primaryLabel
            placeholderTextColor: AppTheme.tertiaryLabel
            selectionColor: AppTheme.accent
            selectedTextColor: AppTheme.accentInk
            font.pixelSize: 13
            leftPadding: 8
            rightPadding: 8
            focus: true
            Accessible.name: "Preset name"
            KeyNavigation.tab: cancelButton
            KeyNavigation.backtab: saveButton
            onTextEdited: prompt.confirmingReplace = false
            onAccepted: prompt.save()
            background: Rectangle {
                implicitHeight: 26
                radius: 5
                color: AppTheme.controlBackground
                border.width: nameField.activeFocus ? 2 : 1
                border.color: nameField.activeFocus ? AppTheme.focusRing : AppTheme.separator
            }
        }
        Text {
            objectName: "presetPromptMessage"
            Layout.fillWidth: true
            visible: text.length > 0
            textFormat: Text.PlainText
            text: prompt.presets.error.length > 0
                  ? prompt.presets.error
                  : prompt.confirmingReplace
                    ? "A preset named “" + prompt.name + "” already exists. Replace it?"
                    : ""
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: prompt.presets.error.length > 0 ? AppTheme.danger : AppTheme.secondaryLabel
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 6
            spacing: 8
            PelkoButton {
                id: cancelButton
                objectName: "cancelPresetButton"
                text: "Cancel"
                KeyNavigation.tab: saveButton
                KeyNavigation.backtab: nameField
                onClicked: prompt.close()
            }
            PelkoButton {
                id: saveButton
                objectName: "savePresetButton"
                text: prompt.confirmingReplace ? "Replace" : "Save"
                prominent: true
                enabled: prompt.name.length > 0
                KeyNavigation.tab: nameField
                KeyNavigation.backtab: cancelButton
                onClicked: prompt.save()
            }
        }
    }
}
