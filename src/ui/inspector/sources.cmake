# The inspector sidebar: settings cards and pickers
set(PELKO_UI_FOLDER_SOURCES
    InspectorController.cpp InspectorController.h
    InspectorTexts.cpp InspectorTexts.h
)
set(PELKO_UI_FOLDER_QML
    InspectorCard.qml
    InspectorSidebarView.qml
    LabeledPickerRow.qml
    MenuPicker.qml
    SwitchRow.qml
)
