# The application shell: menu bar, open-with, notifications, panels, the main window
set(PELKO_UI_FOLDER_SOURCES
    AppDelegate.cpp AppDelegate.h
    BatchNotifications.cpp BatchNotifications.h
    AccessibleStates.cpp AccessibleStates.h
    ApplicationEventFilter.h
    ButtonKeys.cpp ButtonKeys.h
    FocusInSight.cpp FocusInSight.h
    OwnFileDialog.cpp OwnFileDialog.h
    MenuCommands.cpp MenuCommands.h
    OrderlyQuit.cpp OrderlyQuit.h
    PanelRequester.cpp PanelRequester.h
    QtTitleBar.cpp QtTitleBar.h
)
set(PELKO_UI_FOLDER_QML
    Main.qml
    QuitQuestion.qml
    ShellMenu.qml
    ShellMenuItem.qml
)
