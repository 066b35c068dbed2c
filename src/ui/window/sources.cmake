# The window: content and working layout, top bar, popover, probing and missing-FFmpeg screens, About
set(PELKO_UI_FOLDER_SOURCES
    AppController.cpp AppController.h
    ModelEnums.h
    WindowAppearance.cpp WindowAppearance.h
    WindowPlacement.cpp WindowPlacement.h
    WindowTexts.cpp WindowTexts.h
)
set(PELKO_UI_FOLDER_QML
    AboutView.qml
    AboutWindow.qml
    AppearanceTogglePill.qml
    ContentView.qml
    MissingFFmpegView.qml
    ModeButton.qml
    PerformancePopoverView.qml
    ProbingFFmpegView.qml
    TopToolbarBar.qml
    WorkingLayout.qml
)
