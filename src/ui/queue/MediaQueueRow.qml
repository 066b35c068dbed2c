pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts
import Pelko

// One queued file: its picture, name, facts, and the state of its job. The list's current
// row takes the keyboard focus, and its buttons follow it in the Tab chain.
Item {
    id: row

    required property string fileId
    required property string name
    required property string relativePath
    required property bool isVideo
    required property string extension
    required property var chips
    required property string thumbnail
    required property int status
    required property string statusText
    required property real progress
    required property bool progressKnown
    required property string speed
    required property string outputSize
    required property string saving
    required property string note
    required property string outlineTone
    required property real outlineOpacity
    required property string outputPath
    property bool canRemove: true
    property bool current: false

    signal removeRequested(string fileId)
    signal revealRequested(string path)

    readonly property bool isDone: status === ConversionStatus.Done
    readonly property color outlineColor: {
        const tone = AppTheme[outlineTone]
        return Qt.rgba(tone.r, tone.g, tone.b, tone.a * outlineOpacity)
    }

    implicitHeight: content.implicitHeight + 20
    // Qt Quick keeps an item in the Tab chain while it has the focus: a row that stops being
    // current leaves the chain once the new one has taken the focus.
    activeFocusOnTab: current || activeFocus

    Rectangle {
        anchors.fill: parent
        radius: 11
        color: AppTheme.cardBackground
        border.width: 1
        border.color: row.outlineColor
    }
    HoverHandler {
        id: hover
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        spacing: 12

        // The thumbnail tile.
        Item {
            Layout.preferredWidth: row.isVideo ? 64 : 44
            Layout.preferredHeight: 42
            Layout.alignment: Qt.AlignVCenter

            Rectangle {
                visible: row.isVideo
                anchors.fill: parent
                radius: 8
                color: AppTheme.elevatedSurface
                border.width: 0.75
                border.color: AppTheme.cardBorder
            }
            SymbolIcon {
                visible: row.isVideo && row.thumbnail.length === 0
                anchors.centerIn: parent
                symbol: "film"
                size: 16
                color: AppTheme.accentViolet
            }
            // The picture and its rounded corners, made once the picture is there.
            Repeater {
                model: row.isVideo && row.thumbnail.length > 0 ? 1 : 0
                Item {
                    anchors.fill: parent
                    Image {
                        objectName: "thumbnailImage"
                        anchors.fill: parent
                        source: row.thumbnail
                        sourceSize.width: 128
                        sourceSize.height: 84
                        fillMode: Image.PreserveAspectCrop
                        // Small pictures, loaded on the main thread, where the provider is current.
                        cache: false
                        smooth: true
                    }
                    RoundedCornerMask {
                        anchors.fill: parent
                        radius: 8
                        color: AppTheme.cardBackground
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: "transparent"
                        border.width: 0.75
                        border.color: AppTheme.cardBorder
                    }
                }
            }

            Rectangle {
                visible: !row.isVideo
                anchors.fill: parent
                radius: 8
                color: Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.12)
                Column {
                    anchors.centerIn: parent
                    spacing: 1
                    SymbolIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        symbol: "waveform"
                        size: 13
                        color: AppTheme.accent
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: row.extension
                        font.pixelSize: 9 // 8.5 rounded: pixel sizes are whole
                        font.weight: Font.Bold
                        color: AppTheme.accent
                    }
                }
            }
        }

        // Whatever the thumbnail and the accessory leave, never more: a long name is cut
        // rather than pushing the accessory out of the card.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.alignment: Qt.AlignVCenter
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    id: nameText
                    textFormat: Text.PlainText
                    objectName: "rowName"
                    // Its whole width when there is room, else truncated in the middle (a
                    // layout item that does not fill keeps its preferred width whatever the
                    // room).
                    Layout.fillWidth: true
                    Layout.preferredWidth: Math.ceil(nameMetrics.advanceWidth)
                    Layout.maximumWidth: Math.ceil(nameMetrics.advanceWidth)
                    Layout.minimumWidth: 24
                    text: row.name
                    elide: Text.ElideMiddle
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: AppTheme.primaryLabel
                    Accessible.name: text
                    TextMetrics {
                        id: nameMetrics
                        font: nameText.font
                        text: row.name
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "rowRelativePath"
                    Layout.fillWidth: true
                    visible: row.relativePath.length > 0
                    text: row.relativePath
                    elide: Text.ElideLeft
                    font.family: AppTheme.monospaceFontFamily
                    font.pixelSize: 11 // 10.5 rounded: pixel sizes are whole
                    color: AppTheme.tertiaryLabel
                    Accessible.name: text
                }
                Item {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 4
                }
            }

            Row {
                spacing: 5
                Repeater {
                    model: row.chips
                    FormatBadge {
                        required property var modelData
                        text: modelData.text
                        tint: AppTheme[modelData.tone]
                    }
                }
            }

            Text {
                textFormat: Text.PlainText
                objectName: "rowStatus"
                Layout.fillWidth: true
                visible: row.status === ConversionStatus.Pending
                         || row.status === ConversionStatus.Failed
                text: row.statusText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 10
                color: row.status === ConversionStatus.Failed ? AppTheme.danger
                                                              : AppTheme.secondaryLabel
                Accessible.name: text
            }
            // Made only for the rows in that state: most rows never are, and a long list makes
            // its rows while it scrolls. A Repeater, as Qt 6.4's Loader refuses bound components.
            Repeater {
                model: row.status === ConversionStatus.Running ? 1 : 0
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    LinearProgressBar {
                        Layout.fillWidth: true
                        Layout.maximumWidth: row.progressKnown ? 220 : 160
                        value: row.progress
                        indeterminate: !row.progressKnown
                        name: "Progress of " + row.name
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: row.statusText
                        font.family: row.progressKnown ? AppTheme.monospaceFontFamily
                                                       : AppTheme.fontFamily
                        font.pixelSize: 11 // 10.5 rounded: pixel sizes are whole
                        font.weight: Font.DemiBold
                        color: AppTheme.accent
                        Accessible.name: text
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: text.length > 0
                        text: row.speed
                        font.family: AppTheme.monospaceFontFamily
                        font.pixelSize: 11 // 10.5 rounded: pixel sizes are whole
                        color: AppTheme.secondaryLabel
                        Accessible.name: text
                    }
                    Item { Layout.fillWidth: true }
                }
            }
            // Likewise only for a finished row.
            Repeater {
                model: row.status === ConversionStatus.Done ? 1 : 0
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        id: savedText
                        textFormat: Text.PlainText
                        objectName: "rowSavedName"
                        // Truncated in the middle so that the size badges stay in view.
                        Layout.fillWidth: true
                        Layout.preferredWidth: Math.ceil(savedMetrics.advanceWidth)
                        Layout.maximumWidth: Math.ceil(savedMetrics.advanceWidth)
                        Layout.minimumWidth: 24
                        text: row.statusText
                        elide: Text.ElideMiddle
                        font.pixelSize: 10
                        color: AppTheme.secondaryLabel
                        Accessible.name: text
                        TextMetrics {
                            id: savedMetrics
                            font: savedText.font
                            text: row.statusText
                        }
                    }
                    FormatBadge {
                        visible: row.outputSize.length > 0
                        text: row.outputSize
                        tint: AppTheme.success
                    }
                    FormatBadge {
                        visible: row.saving.length > 0
                        text: row.saving
                        tint: AppTheme.success
                    }
                    FormatBadge {
                        objectName: "rowNote"
                        visible: row.note.length > 0
                        text: row.note
                        tint: AppTheme.warning
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }

        Item {
            Layout.preferredWidth: 6
        }

        // The trailing accessory; a layout centres each item, also those its Repeaters make.
        RowLayout {
            Layout.alignment: Qt.AlignVCenter
            spacing: 8

            BorderlessButton {
                objectName: "rowRemoveButton"
                visible: row.status === ConversionStatus.None && row.canRemove
                // In the Tab chain with its row; a click leaves the focus where it was, as
                // the row of a clicked button need not be the current one.
                focusPolicy: row.current || activeFocus ? Qt.TabFocus : Qt.NoFocus
                symbol: "xmark.circle.fill"
                symbolSize: 15
                opacity: hover.hovered || activeFocus ? 1 : 0.35
                toolTipText: "Remove from queue"
                onClicked: row.removeRequested(row.fileId)
            }
            Repeater {
                model: (row.status === ConversionStatus.Pending
                        || row.status === ConversionStatus.Running) ? 1 : 0
                BusyIndicator {
                    running: true
                    implicitWidth: 16
                    implicitHeight: 16
                    padding: 0
                    opacity: row.status === ConversionStatus.Pending ? 0.45 : 1
                    palette.dark: AppTheme.secondaryLabel
                    Accessible.name: row.status === ConversionStatus.Pending ? "Waiting"
                                                                             : "Converting"
                }
            }
            Repeater {
                model: row.isDone ? 1 : 0
                BorderlessButton {
                    focusPolicy: row.current || activeFocus ? Qt.TabFocus : Qt.NoFocus
                    padding: 6
                    symbol: "magnifyingglass"
                    symbolSize: 12 // 11.5 rounded
                    circleColor: AppTheme.elevatedSurface
                    toolTipText: "Show output file in folder"
                    onClicked: row.revealRequested(row.outputPath)
                }
            }
            Repeater {
                model: (row.isDone || row.status === ConversionStatus.Failed) ? 1 : 0
                SymbolIcon {
                    symbol: row.isDone ? "checkmark.circle.fill" : "xmark.circle.fill"
                    size: 17
                    color: row.isDone ? AppTheme.success : AppTheme.danger
                }
            }
        }
    }

    FocusRing {
        shown: row.activeFocus
        inside: true
        shapeRadius: 11
    }

    Accessible.role: Accessible.ListItem
    Accessible.name: name
    Accessible.description: statusText
    Accessible.selectable: true
    Accessible.selected: current
}
