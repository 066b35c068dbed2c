# The inspector sidebar: settings cards and pickers
set(PELKO_UI_FOLDER_SOURCES
    AudioCardPresenter.cpp AudioCardPresenter.h
    CardPresenter.cpp CardPresenter.h
    DestinationPresenter.cpp DestinationPresenter.h
    FooterPresenter.cpp FooterPresenter.h
    InspectorController.cpp InspectorController.h
    InspectorTexts.cpp InspectorTexts.h
    SettingsCardPresenter.cpp SettingsCardPresenter.h
    VideoCardPresenter.cpp VideoCardPresenter.h
)
set(PELKO_UI_FOLDER_QML
    InspectorCard.qml
    InspectorSidebarView.qml
    LabeledPickerRow.qml
    MenuPicker.qml
    SwitchRow.qml
)
