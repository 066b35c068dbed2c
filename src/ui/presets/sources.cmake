# Named presets: the Presets menu, the save prompt and the list to manage them
set(PELKO_UI_FOLDER_SOURCES
    PresetsController.cpp PresetsController.h
)
set(PELKO_UI_FOLDER_QML
    ManagePresets.qml
    PresetsMenu.qml
    SavePresetPrompt.qml
)
