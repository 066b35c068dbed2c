import QtQuick
import QtQuick.Dialogs
import Pelko

// Answers the state's open panels with the toolkit's file and folder dialogs.
Item {
    id: dialogs

    required property PanelRequester panels

    FileDialog {
        id: fileDialog
        title: dialogs.panels.title
        acceptLabel: dialogs.panels.acceptLabel
        fileMode: dialogs.panels.allowsMultipleSelection ? FileDialog.OpenFiles : FileDialog.OpenFile
        nameFilters: dialogs.panels.nameFilters
        onAccepted: dialogs.panels.accept(selectedFiles)
        onRejected: dialogs.panels.reject()
    }

    FolderDialog {
        id: folderDialog
        title: dialogs.panels.title
        acceptLabel: dialogs.panels.acceptLabel
        onAccepted: dialogs.panels.accept([selectedFolder])
        onRejected: dialogs.panels.reject()
    }

    Connections {
        target: dialogs.panels
        function onRequested() {
            const dialog = dialogs.panels.choosesFolders ? folderDialog : fileDialog
            // Where the request says; otherwise where the dialog was left.
            if (dialogs.panels.hasStartFolder)
                dialog.currentFolder = dialogs.panels.startFolder
            dialog.open()
        }
    }
}
