# The queue pane: drop zone, rows and thumbnails, header, notice, summary banner
set(PELKO_UI_FOLDER_SOURCES
    ConversionStatus.h
    QueueController.cpp QueueController.h
    QueueListModel.cpp QueueListModel.h
    QueueTexts.cpp QueueTexts.h
    SummaryTexts.cpp SummaryTexts.h
    ThumbnailImageProvider.cpp ThumbnailImageProvider.h
)
set(PELKO_UI_FOLDER_QML
    AnimatedWaveformView.qml
    DropQueueView.qml
    EmptyDropZoneCard.qml
    IntakeNoticeBanner.qml
    MediaQueueRow.qml
    QueueHeaderBar.qml
    RestoreSessionBanner.qml
    SummaryBannerView.qml
)
