# The update panel
set(PELKO_UI_FOLDER_SOURCES
    UpdatePanelTexts.cpp UpdatePanelTexts.h
    UpdateTypes.h
)
set(PELKO_UI_FOLDER_QML
    UpdateIconTile.qml
    UpdatePanelCard.qml
    UpdatePanelWindow.qml
    UpdateSpinner.qml
)
