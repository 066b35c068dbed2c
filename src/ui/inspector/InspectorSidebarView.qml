pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import Pelko

// The right pane: the format, its options and the destination in a scrolling column,
// then the target summary and the button that starts or cancels the batch.
Rectangle {
    id: sidebar

    required property InspectorController inspector
    required property int mode

    implicitWidth: 326
    // Each mode has cards of its own: kept, the old position would cut one off at its top.
    onModeChanged: (scroller.contentItem as Flickable).contentY = 0
    color: AppTheme.sidebarBackground

    component Note: Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: text.length > 0
        wrapMode: Text.Wrap
        font.pixelSize: 10
        color: AppTheme.secondaryLabel
        Accessible.name: text
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ScrollView {
            id: scroller
            objectName: "inspectorScrollArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            enabled: !sidebar.inspector.running
            opacity: sidebar.inspector.running ? 0.72 : 1
            // Shown whenever the cards are taller than the sidebar, so a cut-off card has a
            // hint; Fusion's "as needed" bar shows only while scrolling.
            ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn
                                                                       : ScrollBar.AlwaysOff

            Item {
                implicitWidth: scroller.availableWidth
                implicitHeight: cards.implicitHeight + 32

                ColumnLayout {
                    id: cards
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 14

                    InspectorCard {
                        objectName: "formatCard"
                        Layout.fillWidth: true
                        title: "Output Format"
                        icon: "slider.horizontal.3"

                        ColumnLayout {
                            objectName: "formatSection"
                            Layout.fillWidth: true
                            spacing: 8

                            MenuPicker {
                                objectName: "videoFormatMenu"
                                Layout.fillWidth: true
                                visible: sidebar.inspector.videoMode
                                model: sidebar.inspector.videoFormatMenu
                                selectedIndex: sidebar.inspector.videoFormatMenuIndex
                                onChosen: index => sidebar.inspector.videoFormatMenuIndex = index
                                Accessible.name: "Video Format"
                            }
                            MenuPicker {
                                objectName: "audioFormatMenu"
                                Layout.fillWidth: true
                                visible: !sidebar.inspector.videoMode
                                model: sidebar.inspector.audioCodecMenu
                                selectedIndex: sidebar.inspector.audioCodecMenuIndex
                                onChosen: index => sidebar.inspector.audioCodecMenuIndex = index
                                Accessible.name: "Audio Format"
                            }
                            Row {
                                spacing: 6
                                FormatBadge {
                                    objectName: "extensionBadge"
                                    text: sidebar.inspector.formatBadge
                                    tint: sidebar.inspector.videoMode ? AppTheme.accentViolet
                                                                      : AppTheme.accent
                                }
                                FormatBadge {
                                    objectName: "hardwareBadge"
                                    visible: sidebar.inspector.showsHardwareBadge
                                    text: sidebar.inspector.hardwareBadge
                                    tint: AppTheme.success
                                }
                                FormatBadge {
                                    objectName: "sizeBadge"
                                    visible: !sidebar.inspector.videoMode
                                    text: sidebar.inspector.sizeBadge
                                    tint: AppTheme.secondaryLabel
                                }
                            }
                            Note {
                                objectName: "formatDescription"
                                text: sidebar.inspector.formatDescription
                            }
                        }
                    }

                    InspectorCard {
                        objectName: "videoOptionsCard"
                        Layout.fillWidth: true
                        visible: sidebar.inspector.videoMode
                        title: "Video & Encoding"
                        icon: "film"

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 11

                            Note {
                                objectName: "videoNote"
                                text: sidebar.inspector.videoNote
                            }
                            LabeledPickerRow {
                                objectName: "profileRow"
                                Layout.fillWidth: true
                                visible: sidebar.inspector.showsProfile
                                title: "Profile"
                                model: sidebar.inspector.proresProfileChoices
                                selectedIndex: sidebar.inspector.proresProfile
                                onChosen: index => sidebar.inspector.proresProfile = index
                            }
                            LabeledPickerRow {
                                objectName: "videoQualityRow"
                                Layout.fillWidth: true
                                visible: sidebar.inspector.showsVideoQuality
                                title: "Quality"
                                model: sidebar.inspector.videoQualityChoices
                                selectedIndex: sidebar.inspector.videoQuality
                                onChosen: index => sidebar.inspector.videoQuality = index
                            }
                            Note {
                                objectName: "videoQualityDescription"
                                visible: sidebar.inspector.showsVideoQuality
                                text: sidebar.inspector.videoQualityDescription
                            }
                            Divider {
                                Layout.fillWidth: true
                                visible: sidebar.inspector.showsResolution
                            }
                            LabeledPickerRow {
                                objectName: "resolutionRow"
                                Layout.fillWidth: true
                                visible: sidebar.inspector.showsResolution
                                title: "Resolution"
                                model: sidebar.inspector.videoResolutionChoices
                                selectedIndex: sidebar.inspector.videoResolution
                                onChosen: index => sidebar.inspector.videoResolution = index
                            }
                            LabeledPickerRow {
                                objectName: "frameRateRow"
                                Layout.fillWidth: true
                                visible: sidebar.inspector.showsResolution
                                title: "Frame rate"
                                model: sidebar.inspector.videoFrameRateChoices
                                selectedIndex: sidebar.inspector.videoFrameRate
                                onChosen: index => sidebar.inspector.videoFrameRate = index
                            }
                            Divider {
                                Layout.fillWidth: true
                                visible: tracksRow.visible || audioRow.visible
                            }
                            LabeledPickerRow {
                                id: tracksRow
                                objectName: "tracksRow"
                                Layout.fillWidth: true
                                visible: sidebar.inspector.showsTracks
                                title: "Tracks"
                                model: sidebar.inspector.trackChoices
                                selectedIndex: sidebar.inspector.tracks
                                onChosen: index => sidebar.inspector.tracks = index
                            }
                            LabeledPickerRow {
                                id: audioRow
                                objectName: "audioHandlingRow"
                                Layout.fillWidth: true
                                visible: sidebar.inspector.audioRowTitle.length > 0
                                title: sidebar.inspector.audioRowTitle
                                model: sidebar.inspector.audioHandlingChoices
                                selectedIndex: sidebar.inspector.videoAudioHandling
                                onChosen: index => sidebar.inspector.videoAudioHandling = index
                            }
                            LabeledPickerRow {
                                objectName: "videoLoudnessRow"
                                Layout.fillWidth: true
                                visible: audioRow.visible
                                title: "Loudness"
                                model: sidebar.inspector.loudnessChoices
                                selectedIndex: sidebar.inspector.loudness
                                onChosen: index => sidebar.inspector.loudness = index
                            }
                            Divider {
                                Layout.fillWidth: true
                                visible: sidebar.inspector.showsHardwareSwitch
                            }
                            SwitchRow {
                                objectName: "hardwareSwitch"
                                Layout.fillWidth: true
                                visible: sidebar.inspector.showsHardwareSwitch
                                title: "Hardware acceleration"
                                subtitle: sidebar.inspector.hardwareSwitchSubtitle
                                checked: sidebar.inspector.useHardwareAcceleration
                                onToggled: on => sidebar.inspector.useHardwareAcceleration = on
                            }
                            Divider {
                                Layout.fillWidth: true
                            }
                            SwitchRow {
                                objectName: "videoMetadataSwitch"
                                Layout.fillWidth: true
                                title: sidebar.inspector.metadataTitle
                                checked: sidebar.inspector.keepMetadata
                                onToggled: on => sidebar.inspector.keepMetadata = on
                            }
                        }
                    }

                    InspectorCard {
                        objectName: "audioOptionsCard"
                        Layout.fillWidth: true
                        visible: !sidebar.inspector.videoMode
                        title: "Audio Settings"
                        icon: "waveform"

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 11

                            LabeledPickerRow {
                                objectName: "audioQualityRow"
                                Layout.fillWidth: true
                                visible: sidebar.inspector.showsAudioQuality
                                title: "Quality"
                                model: sidebar.inspector.audioQualityChoices
                                selectedIndex: sidebar.inspector.audioQuality
                                onChosen: index => sidebar.inspector.audioQuality = index
                            }
                            Note {
                                objectName: "audioQualityDescription"
                                visible: sidebar.inspector.showsAudioQuality
                                text: sidebar.inspector.audioQualityDescription
                            }
                            LabeledPickerRow {
                                objectName: "compressionRow"
                                Layout.fillWidth: true
                                visible: sidebar.inspector.showsCompression
                                title: "Compression"
                                model: sidebar.inspector.audioCompressionChoices
                                selectedIndex: sidebar.inspector.audioCompression
                                onChosen: index => sidebar.inspector.audioCompression = index
                            }
                            Note {
                                objectName: "audioNote"
                                text: sidebar.inspector.audioNote
                            }
                            Divider {
                                Layout.fillWidth: true
                            }
                            LabeledPickerRow {
                                objectName: "sampleRateRow"
                                Layout.fillWidth: true
                                title: "Sample rate"
                                model: sidebar.inspector.audioSampleRateChoices
                                selectedIndex: sidebar.inspector.audioSampleRate
                                onChosen: index => sidebar.inspector.audioSampleRate = index
                            }
                            Note {
                                objectName: "resampleNote"
                                visible: sidebar.inspector.showsResampleNote
                                text: sidebar.inspector.resampleNote
                                color: AppTheme.warning
                            }
                            LabeledPickerRow {
                                objectName: "channelsRow"
                                Layout.fillWidth: true
                                title: "Channels"
                                model: sidebar.inspector.audioChannelChoices
                                selectedIndex: sidebar.inspector.audioChannels
                                onChosen: index => sidebar.inspector.audioChannels = index
                            }
                            LabeledPickerRow {
                                objectName: "audioLoudnessRow"
                                Layout.fillWidth: true
                                title: "Loudness"
                                model: sidebar.inspector.loudnessChoices
                                selectedIndex: sidebar.inspector.loudness
                                onChosen: index => sidebar.inspector.loudness = index
                            }
                            Divider {
                                Layout.fillWidth: true
                            }
                            SwitchRow {
                                objectName: "audioMetadataSwitch"
                                Layout.fillWidth: true
                                title: sidebar.inspector.metadataTitle
                                subtitle: sidebar.inspector.coverArtNote
                                checked: sidebar.inspector.keepMetadata
                                onToggled: on => sidebar.inspector.keepMetadata = on
                            }
                        }
                    }

                    InspectorCard {
                        objectName: "destinationCard"
                        Layout.fillWidth: true
                        title: "Destination"
                        icon: "folder"

                        ColumnLayout {
                            objectName: "destinationSection"
                            Layout.fillWidth: true
                            spacing: 10

                            MenuPicker {
                                objectName: "destinationMenu"
                                Layout.fillWidth: true
                                model: sidebar.inspector.destinationChoices
                                selectedIndex: sidebar.inspector.destinationMode
                                onChosen: index => sidebar.inspector.destinationMode = index
                                Accessible.name: "Save Location"
                            }
                            Note {
                                objectName: "destinationNote"
                                text: sidebar.inspector.destinationNote
                            }
                            Rectangle {
                                objectName: "folderRow"
                                Layout.fillWidth: true
                                visible: sidebar.inspector.showsFolderRow
                                implicitHeight: folderLine.implicitHeight + 16
                                radius: 8
                                color: AppTheme.elevatedSurface

                                RowLayout {
                                    id: folderLine
                                    anchors.fill: parent
                                    anchors.margins: 8
                                    spacing: 8

                                    SymbolIcon {
                                        symbol: "folder.fill"
                                        size: 12
                                        color: AppTheme.accent
                                    }
                                    Text {
                                        id: folderName
                                        textFormat: Text.PlainText
                                        objectName: "folderName"
                                        Layout.fillWidth: true
                                        text: sidebar.inspector.folderName
                                        elide: Text.ElideMiddle
                                        maximumLineCount: 1
                                        font.pixelSize: 10
                                        font.weight: Font.Medium
                                        color: AppTheme.primaryLabel
                                        Accessible.name: text
                                        Accessible.description: sidebar.inspector.folderPath

                                        HoverHandler {
                                            id: folderHover
                                        }
                                        PelkoToolTip {
                                            shown: folderHover.hovered
                                                   && sidebar.inspector.folderPath.length > 0
                                            text: sidebar.inspector.folderToolTip
                                        }
                                    }
                                    PelkoButton {
                                        objectName: "changeFolderButton"
                                        small: true
                                        text: "Change…"
                                        onClicked: sidebar.inspector.chooseCustomOutputFolder()
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Divider {
            Layout.fillWidth: true
        }

        ColumnLayout {
            objectName: "footerActionBar"
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    textFormat: Text.PlainText
                    text: "Target:"
                    font.pixelSize: 10
                    color: AppTheme.secondaryLabel
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "summaryText"
                    Layout.fillWidth: true
                    text: sidebar.inspector.summaryText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    color: AppTheme.primaryLabel
                    Accessible.name: text
                }
            }

            PelkoButton {
                id: action
                objectName: "footerButton"
                Layout.fillWidth: true
                prominent: true
                tint: sidebar.inspector.footerCancels ? AppTheme.danger : AppTheme.accent
                text: sidebar.inspector.footerTitle
                symbol: sidebar.inspector.footerSymbol
                enabled: sidebar.inspector.footerEnabled
                topPadding: 9
                bottomPadding: 9
                font.pixelSize: 14 // 13.5 rounded: pixel sizes are whole
                font.weight: Font.DemiBold
                onClicked: sidebar.inspector.footerCancels ? sidebar.inspector.cancelConversion()
                                                           : sidebar.inspector.startConversion()

                // The label centred across the full width.
                contentItem: Item {
                    implicitWidth: children[0].implicitWidth
                    implicitHeight: children[0].implicitHeight
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: action.symbol.length > 0
                            symbol: action.symbol
                            size: 13
                            color: action.labelColor
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: action.text
                            font: action.font
                            color: action.labelColor
                        }
                    }
                }
            }
        }
    }
}
