pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Templates as T
import Pelko

// The update panel's card: the close button and one screen for the manager's state.
Item {
    id: card

    required property UpdateManager manager
    // Rounded with a shadow over what lies behind; else square, filling its window.
    property bool floating: true
    readonly property int stateCase: manager.stateCase
    readonly property bool installing: stateCase === UpdateManager.Installing

    readonly property real textWidth: width - 48

    function withAlpha(color: color, alpha: real): color {
        return Qt.rgba(color.r, color.g, color.b, alpha)
    }

    // Every screen gets the tallest one's room, so the panel keeps one size across states.
    readonly property real screenHeight: Math.max(checkingScreen.implicitHeight,
                                                  upToDateScreen.implicitHeight,
                                                  availableScreen.implicitHeight,
                                                  downloadingScreen.implicitHeight,
                                                  installingScreen.implicitHeight,
                                                  failedScreen.implicitHeight)

    width: 390
    height: column.implicitHeight

    // The same as the close button; while installing there is nothing to close.
    Shortcut {
        sequence: "Escape"
        enabled: closeButton.visible
        onActivated: closeButton.clicked()
    }

    // Every text of a screen reaches a screen reader, so it can read the state out; none
    // is markup (versions and failure texts come from outside).
    component StaticText: Text {
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    component Title: StaticText {
        width: card.textWidth
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font.family: AppTheme.fontFamily
        font.pixelSize: 18
        font.weight: Font.Bold
        color: AppTheme.primaryLabel
    }
    component Body: StaticText {
        width: card.textWidth
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        color: AppTheme.secondaryLabel
    }
    component Chip: Rectangle {
        id: chip
        property alias text: label.text
        property alias textColor: label.color
        property alias monospaced: label.monospaced
        property int weight: Font.DemiBold
        property real horizontalPadding: 8
        property real verticalPadding: 3

        implicitWidth: label.implicitWidth + 2 * horizontalPadding
        implicitHeight: label.implicitHeight + 2 * verticalPadding
        radius: height / 2
        StaticText {
            id: label
            property bool monospaced: false
            anchors.centerIn: parent
            font.family: monospaced ? AppTheme.monospaceFontFamily : AppTheme.fontFamily
            font.pixelSize: 11
            font.weight: chip.weight
        }
    }
    // A borderless text button of the row under the available screen.
    component TextButton: T.Button {
        id: textButton
        property color textColor: AppTheme.secondaryLabel
        implicitWidth: implicitContentWidth
        implicitHeight: implicitContentHeight
        font.family: AppTheme.fontFamily
        font.pixelSize: 11
        font.weight: Font.Medium
        contentItem: Text {
            textFormat: Text.PlainText
            text: textButton.text
            font: textButton.font
            color: textButton.textColor
            opacity: textButton.down ? 0.6 : 1
        }
        FocusRing {
            control: textButton
            shapeRadius: 3
        }
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: textButton.clicked()
    }
    // A full-width button on a filled shape: the gradient, or a capsule.
    component FillButton: T.Button {
        id: fillButton
        property bool gradient: false
        property color fill: "transparent"
        property color outline: "transparent"
        property real cornerRadius: height / 2
        property color textColor: AppTheme.primaryLabel
        implicitHeight: implicitContentHeight + 16
        font.family: AppTheme.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
        contentItem: Text {
            textFormat: Text.PlainText
            text: fillButton.text
            font: fillButton.font
            color: fillButton.textColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Item {
            opacity: fillButton.down ? 0.8 : 1
            DiagonalGradientRect {
                anchors.fill: parent
                visible: fillButton.gradient
                radius: fillButton.cornerRadius
                startColor: AppTheme.updateBrandStart
                endColor: AppTheme.updateBrandEnd
            }
            Rectangle {
                anchors.fill: parent
                visible: !fillButton.gradient
                radius: fillButton.cornerRadius
                color: fillButton.fill
                border.width: fillButton.outline.a > 0 ? 1 : 0
                border.color: fillButton.outline
            }
            FocusRing {
                control: fillButton
                shapeRadius: fillButton.cornerRadius
            }
        }
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: fillButton.clicked()
    }
    component Bullet: Text {
        textFormat: Text.PlainText
        text: "•"
        font.family: AppTheme.fontFamily
        font.pixelSize: 11
        color: card.withAlpha(AppTheme.primaryLabel, 0.2)
    }
    component WhiteSymbol: SymbolIcon {
        anchors.centerIn: parent
        color: "white"
        font.weight: Font.Bold
    }

    SoftShadow {
        anchors.fill: parent
        visible: card.floating
        radius: 20
        blur: 18
        color: AppTheme.subtleShadow
    }
    Rectangle {
        anchors.fill: parent
        radius: card.floating ? 20 : 0
        color: AppTheme.cardBackground
        border.width: 1
        border.color: AppTheme.cardBorder
    }

    Column {
        id: column
        width: parent.width

        // While installing there is nothing to close: the header stays, empty.
        Item {
            width: parent.width
            height: 33
            T.Button {
                id: closeButton
                objectName: "updateCloseButton"
                visible: !card.installing
                anchors.top: parent.top
                anchors.topMargin: 14
                anchors.right: parent.right
                anchors.rightMargin: 14
                implicitWidth: 19
                implicitHeight: 19
                contentItem: SymbolIcon {
                    symbol: "xmark.circle.fill"
                    size: 19
                    color: card.withAlpha(AppTheme.primaryLabel, 0.4)
                }
                FocusRing {
                    control: closeButton
                    shapeRadius: width / 2
                }
                onClicked: card.manager.dismiss()
                Accessible.role: Accessible.Button
                Accessible.name: "Close"
                Accessible.onPressAction: if (visible) closeButton.clicked()
            }
        }

        // One screen per state, centred in the room of the tallest; it fades in.
        Item {
            id: screens
            width: parent.width
            height: card.screenHeight

            UpdateScreen {
                id: checkingScreen
                objectName: "checkingScreen"
                visible: card.stateCase === UpdateManager.Idle || card.stateCase === UpdateManager.Checking
                extraPadding: 10
                UpdateIconTile {
                    anchors.horizontalCenter: parent.horizontalCenter
                    startColor: AppTheme.updateBrandStart
                    endColor: AppTheme.updateBrandEnd
                    fillOpacity: 0.16
                    UpdateSpinner {
                        anchors.centerIn: parent
                        scale: 1.15
                    }
                }
                Column {
                    spacing: 4
                    Title { text: "Checking for Updates"; font.pixelSize: 17 }
                    Body { text: "Connecting to update server..." }
                }
            }

            UpdateScreen {
                id: upToDateScreen
                objectName: "upToDateScreen"
                visible: card.stateCase === UpdateManager.UpToDate
                UpdateIconTile {
                    anchors.horizontalCenter: parent.horizontalCenter
                    startColor: AppTheme.updateSuccessStart
                    endColor: AppTheme.updateSuccessEnd
                    shadowColor: card.withAlpha(AppTheme.updateSuccessStart, 0.35)
                    WhiteSymbol { symbol: "checkmark"; size: 26 }
                }
                Title { text: "You're Up to Date" }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 6
                    Chip {
                        text: UpdatePanelTexts.versionChip(card.manager.currentVersion)
                        monospaced: true
                        textColor: AppTheme.success
                        color: card.withAlpha(AppTheme.success, 0.14)
                    }
                    Chip {
                        text: "Latest Release"
                        textColor: AppTheme.secondaryLabel
                        color: card.withAlpha(AppTheme.primaryLabel, 0.06)
                    }
                }
                Body {
                    topPadding: 4
                    text: UpdatePanelTexts.upToDateLine(card.manager.currentVersion)
                }
                FillButton {
                    width: parent.width
                    text: "Done"
                    gradient: true
                    cornerRadius: 10
                    textColor: "white"
                    font.weight: Font.Bold
                    onClicked: card.manager.dismiss()
                }
            }

            UpdateScreen {
                id: availableScreen
                objectName: "availableScreen"
                visible: card.stateCase === UpdateManager.Available
                UpdateIconTile {
                    anchors.horizontalCenter: parent.horizontalCenter
                    startColor: AppTheme.updateBrandStart
                    endColor: AppTheme.updateBrandEnd
                    shadowColor: card.withAlpha(AppTheme.updateBrandStart, 0.4)
                    WhiteSymbol { symbol: "arrow.down.circle.fill"; size: 30 }
                }
                Title { text: "New Version Available!" }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    StaticText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: UpdatePanelTexts.versionTag(card.manager.currentVersion)
                        font.family: AppTheme.monospaceFontFamily
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: AppTheme.secondaryLabel
                    }
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "arrow.right"
                        size: 9
                        font.weight: Font.Bold
                        color: AppTheme.secondaryLabel
                    }
                    Chip {
                        anchors.verticalCenter: parent.verticalCenter
                        text: UpdatePanelTexts.versionTag(card.manager.updateVersion)
                        weight: Font.Bold
                        textColor: AppTheme.accent
                        color: card.withAlpha(AppTheme.accent, 0.14)
                        horizontalPadding: 6
                        verticalPadding: 2
                    }
                }
                Body {
                    text: UpdatePanelTexts.availableLine(card.manager.updateVersion)
                }
                T.Button {
                    id: updateButton
                    objectName: "updateAutomaticallyButton"
                    width: parent.width
                    implicitHeight: implicitContentHeight + 20
                    onClicked: card.manager.startAutoUpdate()
                    background: Item {
                        opacity: updateButton.down ? 0.8 : 1
                        SoftShadow {
                            anchors.fill: parent
                            radius: 11
                            blur: 6
                            color: card.withAlpha(AppTheme.updateBrandStart, 0.35)
                        }
                        DiagonalGradientRect {
                            anchors.fill: parent
                            radius: 11
                            startColor: AppTheme.updateBrandStart
                            endColor: AppTheme.updateBrandEnd
                        }
                        FocusRing {
                            control: updateButton
                            shapeRadius: 11
                        }
                    }
                    // Its row's height: the row's place depends on this item's size.
                    contentItem: Item {
                        implicitHeight: children[0].implicitHeight
                        Row {
                            anchors.centerIn: parent
                            spacing: 8
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: "sparkles"
                                size: 13
                                font.weight: Font.Bold
                                color: "white"
                            }
                            Text {
                                textFormat: Text.PlainText
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Update Automatically"
                                font.family: AppTheme.fontFamily
                                font.pixelSize: 13
                                font.weight: Font.Bold
                                color: "white"
                            }
                        }
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: "Update Automatically"
                    Accessible.onPressAction: updateButton.clicked()
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    TextButton {
                        text: "Download via Browser"
                        textColor: AppTheme.accent
                        onClicked: card.manager.openDownload()
                    }
                    Bullet {}
                    TextButton {
                        text: "Skip"
                        onClicked: card.manager.skipVersion(card.manager.updateVersion)
                    }
                    Bullet {}
                    TextButton {
                        text: "Cancel"
                        onClicked: card.manager.dismiss()
                    }
                }
            }

            UpdateScreen {
                id: downloadingScreen
                objectName: "downloadingScreen"
                visible: card.stateCase === UpdateManager.Downloading
                UpdateIconTile {
                    anchors.horizontalCenter: parent.horizontalCenter
                    startColor: AppTheme.updateBrandStart
                    endColor: AppTheme.updateBrandEnd
                    shadowColor: card.withAlpha(AppTheme.updateBrandStart, 0.4)
                    WhiteSymbol { symbol: "arrow.down.circle.fill"; size: 28 }
                }
                Title { text: "Downloading Update..." }
                StaticText {
                    objectName: "downloadLine"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: card.manager.downloadLine
                    font.family: AppTheme.monospaceFontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: AppTheme.accent
                }
                // A thin linear bar, tinted with the accent.
                Rectangle {
                    objectName: "downloadProgress"
                    x: 8
                    width: parent.width - 16
                    height: 6
                    radius: 3
                    color: card.withAlpha(AppTheme.primaryLabel, 0.1)
                    Rectangle {
                        width: parent.width * Math.max(0, Math.min(1, card.manager.progress))
                        height: parent.height
                        radius: 3
                        color: AppTheme.accent
                    }
                }
                TextButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    topPadding: 2
                    text: "Cancel Download"
                    onClicked: card.manager.dismiss()
                }
            }

            UpdateScreen {
                id: installingScreen
                objectName: "installingScreen"
                visible: card.stateCase === UpdateManager.Installing
                extraPadding: 8
                UpdateIconTile {
                    anchors.horizontalCenter: parent.horizontalCenter
                    startColor: AppTheme.updateBrandStart
                    endColor: AppTheme.updateBrandEnd
                    shadowColor: card.withAlpha(AppTheme.updateBrandStart, 0.4)
                    shadowOffset: 0
                    UpdateSpinner {
                        anchors.centerIn: parent
                        scale: 1.2
                        color: "white"
                    }
                }
                Title { text: "Installing & Relaunching..." }
                Body {
                    objectName: "installingText"
                    text: UpdatePanelTexts.installingLine(card.manager.waitingForConversions)
                }
            }

            UpdateScreen {
                id: failedScreen
                objectName: "failedScreen"
                visible: card.stateCase === UpdateManager.Failed
                UpdateIconTile {
                    anchors.horizontalCenter: parent.horizontalCenter
                    startColor: AppTheme.updateFailureStart
                    endColor: AppTheme.updateFailureEnd
                    shadowColor: card.withAlpha(AppTheme.updateFailureEnd, 0.35)
                    WhiteSymbol { symbol: "wifi.exclamationmark"; size: 26 }
                }
                Column {
                    spacing: 4
                    Title { text: "Update Check Failed" }
                    Body {
                        objectName: "failureText"
                        topPadding: 4
                        text: card.manager.failureMessage
                        textFormat: Text.PlainText
                    }
                }
                Row {
                    spacing: 10
                    FillButton {
                        width: (card.textWidth - 10) / 2
                        text: "Try Again"
                        fill: card.withAlpha(AppTheme.primaryLabel, 0.08)
                        onClicked: card.manager.checkForUpdates(true)
                    }
                    FillButton {
                        width: (card.textWidth - 10) / 2
                        text: "Dismiss"
                        fill: AppTheme.elevatedSurface
                        outline: AppTheme.cardBorder
                        onClicked: card.manager.dismiss()
                    }
                }
            }
        }
    }

    Connections {
        target: card
        function onStateCaseChanged() { if (!AppTheme.reduceMotion) fadeIn.restart() }
    }
    NumberAnimation {
        id: fadeIn
        target: screens
        property: "opacity"
        from: 0
        to: 1
        duration: 220
        easing.type: Easing.OutCubic
    }

    // Every screen: 24 points at the sides, 22 at the bottom, plus its own extra.
    component UpdateScreen: Item {
        id: screenFrame
        property real extraPadding: 0
        default property alias content: stack.data
        width: card.width
        implicitHeight: stack.implicitHeight + 2 * extraPadding + 22
        height: implicitHeight
        y: (card.screenHeight - implicitHeight) / 2
        Column {
            id: stack
            y: screenFrame.extraPadding
            x: 24
            width: parent.width - 48
            spacing: 14
        }
    }
}
