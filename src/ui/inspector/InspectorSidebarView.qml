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
    readonly property VideoCardPresenter video: inspector.video
    readonly property AudioCardPresenter audio: inspector.audio
    readonly property DestinationPresenter destination: inspector.destination
    readonly property FooterPresenter footer: inspector.footer

    implicitWidth: 326
    Component.onCompleted: inspector.paintedIn(Window.window)
    // Each mode has cards of its own: kept, the old position would cut one off at its top.
    onModeChanged: (scroller.contentItem as Flickable).contentY = 0
    color: AppTheme.sidebarBackground

    // A menu that chooses a setting of the card by its key.
    component SettingMenu: MenuPicker {
        required property SettingsCardPresenter card
        required property string setting

        model: card.choices[setting]
        selectedIndex: card.chosen[setting]
        onChosen: index => card.choose(setting, index)
    }
    // A row whose picker chooses a setting of the card by its key.
    component SettingPickerRow: LabeledPickerRow {
        required property SettingsCardPresenter card
        required property string setting

        model: card.choices[setting]
        selectedIndex: card.chosen[setting]
        onChosen: index => card.choose(setting, index)
    }
    // A switch that turns a setting of the card on and off by its key.
    component SettingSwitchRow: SwitchRow {
        required property SettingsCardPresenter card
        required property string setting

        checked: card.chosen[setting]
        onToggled: on => card.turn(setting, on)
    }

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
            enabled: !sidebar.footer.running
            opacity: sidebar.footer.running ? 0.72 : 1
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

                            SettingMenu {
                                objectName: "videoFormatMenu"
                                Layout.fillWidth: true
                                visible: sidebar.video.shown
                                card: sidebar.video
                                setting: "videoFormat"
                                Accessible.name: "Video Format"
                            }
                            SettingMenu {
                                objectName: "audioFormatMenu"
                                Layout.fillWidth: true
                                visible: sidebar.audio.shown
                                card: sidebar.audio
                                setting: "audioCodec"
                                Accessible.name: "Audio Format"
                            }
                            Row {
                                spacing: 6
                                FormatBadge {
                                    objectName: "extensionBadge"
                                    text: sidebar.video.shown ? sidebar.video.formatBadge
                                                              : sidebar.audio.formatBadge
                                    tint: sidebar.video.shown ? AppTheme.accentViolet
                                                              : AppTheme.accent
                                }
                                FormatBadge {
                                    objectName: "hardwareBadge"
                                    visible: sidebar.video.showsHardwareBadge
                                    text: sidebar.video.hardwareBadge
                                    tint: AppTheme.success
                                }
                                FormatBadge {
                                    objectName: "sizeBadge"
                                    visible: sidebar.audio.shown
                                    text: sidebar.audio.sizeBadge
                                    tint: AppTheme.secondaryLabel
                                }
                            }
                            Note {
                                objectName: "formatDescription"
                                text: sidebar.video.shown ? sidebar.video.formatDescription
                                                          : sidebar.audio.formatDescription
                            }
                        }
                    }

                    InspectorCard {
                        objectName: "videoOptionsCard"
                        Layout.fillWidth: true
                        visible: sidebar.video.shown
                        title: "Video & Encoding"
                        icon: "film"

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 11

                            Note {
                                objectName: "videoNote"
                                text: sidebar.video.note
                            }
                            SettingPickerRow {
                                objectName: "profileRow"
                                Layout.fillWidth: true
                                visible: sidebar.video.showsProfile
                                title: "Profile"
                                card: sidebar.video
                                setting: "proresProfile"
                            }
                            SettingPickerRow {
                                objectName: "videoQualityRow"
                                Layout.fillWidth: true
                                visible: sidebar.video.showsQuality
                                title: "Quality"
                                card: sidebar.video
                                setting: "videoQuality"
                            }
                            Note {
                                objectName: "videoQualityDescription"
                                visible: sidebar.video.showsQuality
                                text: sidebar.video.qualityDescription
                            }
                            Divider {
                                Layout.fillWidth: true
                                visible: sidebar.video.showsResolution
                            }
                            SettingPickerRow {
                                objectName: "resolutionRow"
                                Layout.fillWidth: true
                                visible: sidebar.video.showsResolution
                                title: "Resolution"
                                card: sidebar.video
                                setting: "videoResolution"
                            }
                            SettingPickerRow {
                                objectName: "frameRateRow"
                                Layout.fillWidth: true
                                visible: sidebar.video.showsResolution
                                title: "Frame rate"
                                card: sidebar.video
                                setting: "videoFrameRate"
                            }
                            Divider {
                                Layout.fillWidth: true
                                visible: tracksRow.visible || audioRow.visible
                            }
                            SettingPickerRow {
                                id: tracksRow
                                objectName: "tracksRow"
                                Layout.fillWidth: true
                                visible: sidebar.video.showsTracks
                                title: "Tracks"
                                card: sidebar.video
                                setting: "tracks"
                            }
                            SettingPickerRow {
                                id: audioRow
                                objectName: "audioHandlingRow"
                                Layout.fillWidth: true
                                visible: sidebar.video.audioRowTitle.length > 0
                                title: sidebar.video.audioRowTitle
                                card: sidebar.video
                                setting: "videoAudioHandling"
                            }
                            SettingPickerRow {
                                objectName: "videoLoudnessRow"
                                Layout.fillWidth: true
                                visible: audioRow.visible
                                title: "Loudness"
                                card: sidebar.video
                                setting: "loudness"
                            }
                            Divider {
                                Layout.fillWidth: true
                                visible: sidebar.video.showsHardwareSwitch
                            }
                            SettingSwitchRow {
                                objectName: "hardwareSwitch"
                                Layout.fillWidth: true
                                visible: sidebar.video.showsHardwareSwitch
                                title: "Hardware acceleration"
                                subtitle: sidebar.video.hardwareSwitchSubtitle
                                card: sidebar.video
                                setting: "useHardwareAcceleration"
                            }
                            Divider {
                                Layout.fillWidth: true
                            }
                            SettingSwitchRow {
                                objectName: "videoMetadataSwitch"
                                Layout.fillWidth: true
                                title: sidebar.video.metadataTitle
                                card: sidebar.video
                                setting: "keepMetadata"
                            }
                        }
                    }

                    InspectorCard {
                        objectName: "audioOptionsCard"
                        Layout.fillWidth: true
                        visible: sidebar.audio.shown
                        title: "Audio Settings"
                        icon: "waveform"

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 11

                            SettingPickerRow {
                                objectName: "audioQualityRow"
                                Layout.fillWidth: true
                                visible: sidebar.audio.showsQuality
                                title: "Quality"
                                card: sidebar.audio
                                setting: "audioQuality"
                            }
                            Note {
                                objectName: "audioQualityDescription"
                                visible: sidebar.audio.showsQuality
                                text: sidebar.audio.qualityDescription
                            }
                            SettingPickerRow {
                                objectName: "compressionRow"
                                Layout.fillWidth: true
                                visible: sidebar.audio.showsCompression
                                title: "Compression"
                                card: sidebar.audio
                                setting: "audioCompression"
                            }
                            Note {
                                objectName: "audioNote"
                                text: sidebar.audio.note
                            }
                            Divider {
                                Layout.fillWidth: true
                            }
                            SettingPickerRow {
                                objectName: "sampleRateRow"
                                Layout.fillWidth: true
                                title: "Sample rate"
                                card: sidebar.audio
                                setting: "audioSampleRate"
                            }
                            Note {
                                objectName: "resampleNote"
                                visible: sidebar.audio.showsResampleNote
                                text: sidebar.audio.resampleNote
                                color: AppTheme.warning
                            }
                            SettingPickerRow {
                                objectName: "channelsRow"
                                Layout.fillWidth: true
                                title: "Channels"
                                card: sidebar.audio
                                setting: "audioChannels"
                            }
                            SettingPickerRow {
                                objectName: "audioLoudnessRow"
                                Layout.fillWidth: true
                                title: "Loudness"
                                card: sidebar.audio
                                setting: "loudness"
                            }
                            Divider {
                                Layout.fillWidth: true
                            }
                            SettingSwitchRow {
                                objectName: "audioMetadataSwitch"
                                Layout.fillWidth: true
                                title: sidebar.audio.metadataTitle
                                subtitle: sidebar.audio.coverArtNote
                                card: sidebar.audio
                                setting: "keepMetadata"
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
                                model: sidebar.destination.choices
                                selectedIndex: sidebar.destination.chosen
                                onChosen: index => sidebar.destination.choose(index)
                                Accessible.name: "Save Location"
                            }
                            Note {
                                objectName: "destinationNote"
                                text: sidebar.destination.note
                            }
                            Rectangle {
                                objectName: "folderRow"
                                Layout.fillWidth: true
                                visible: sidebar.destination.showsFolderRow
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
                                        text: sidebar.destination.folderName
                                        elide: Text.ElideMiddle
                                        maximumLineCount: 1
                                        font.pixelSize: 10
                                        font.weight: Font.Medium
                                        color: AppTheme.primaryLabel
                                        Accessible.name: text
                                        Accessible.description: sidebar.destination.folderPath

                                        HoverHandler {
                                            id: folderHover
                                        }
                                        PelkoToolTip {
                                            shown: folderHover.hovered
                                                   && sidebar.destination.folderPath.length > 0
                                            text: sidebar.destination.folderToolTip
                                        }
                                    }
                                    PelkoButton {
                                        objectName: "changeFolderButton"
                                        small: true
                                        text: "Change…"
                                        onClicked: sidebar.destination.chooseCustomOutputFolder()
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
                    text: sidebar.footer.summaryText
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
                tint: sidebar.footer.cancels ? AppTheme.danger : AppTheme.accent
                text: sidebar.footer.title
                symbol: sidebar.footer.symbol
                enabled: sidebar.footer.enabled
                topPadding: 9
                bottomPadding: 9
                font.pixelSize: 14 // 13.5 rounded: pixel sizes are whole
                font.weight: Font.DemiBold
                onClicked: sidebar.footer.act()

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
