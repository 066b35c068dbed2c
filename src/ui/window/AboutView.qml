import QtQuick
import QtQuick.Layouts
import Pelko

Item {
    id: view

    required property AppController controller
    signal close()

    implicitWidth: 460
    implicitHeight: column.implicitHeight + 40

    component FeatureRow: RowLayout {
        property string symbol
        property string text

        Layout.fillWidth: true
        spacing: 6
        SymbolIcon {
            Layout.preferredWidth: 14
            Layout.alignment: Qt.AlignTop
            symbol: parent.symbol
            size: 11
            color: AppTheme.accent
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: parent.text
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: AppTheme.secondaryLabel
        }
    }

    ColumnLayout {
        id: column
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 16

        Item {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 80
            implicitHeight: 80
            // The drawn icon's tile covers the middle 80 % with rounded corners.
            SoftShadow {
                x: 80 * 0.098
                y: 80 * 0.098
                width: 80 * 0.804
                height: width
                radius: width * 0.223
                blur: 6
                offsetY: 3
                color: Qt.rgba(0, 0, 0, 0.18)
            }
            AppBrandIconView {
                anchors.fill: parent
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 3
            Text {
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
                text: "Pelko Converter"
                font.pixelSize: 22
                font.weight: Font.Bold
                color: AppTheme.primaryLabel
            }
            Text {
                textFormat: Text.PlainText
                objectName: "versionLine"
                Layout.alignment: Qt.AlignHCenter
                text: view.controller.versionLine
                font.pixelSize: 13
                color: AppTheme.secondaryLabel
                Accessible.name: text
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: card.implicitHeight + 24
            radius: 8
            color: AppTheme.controlBackground

            ColumnLayout {
                id: card
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: "Pelko Converter is a professional, secure, and ultra-fast video and audio conversion toolkit for Linux. All processing runs 100% offline on your computer powered by advanced FFmpeg."
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    lineHeightMode: Text.FixedHeight
                    lineHeight: fontMetrics.height + 2
                    color: AppTheme.primaryLabel
                    FontMetrics {
                        id: fontMetrics
                        font.pixelSize: 12
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 5
                    FeatureRow {
                        symbol: "film.stack.fill"
                        text: "Video → Video: H.264, HEVC, ProRes 422/HQ, MKV, WebM, AV1, GIF & Remux"
                    }
                    FeatureRow {
                        symbol: "waveform.badge.magnifyingglass"
                        text: "Video → Audio: Fast lossless extraction to MP3, AAC, FLAC, Opus, WAV"
                    }
                    FeatureRow {
                        symbol: "music.note.list"
                        text: "Audio → Audio: Format conversion with metadata & cover art preservation"
                    }
                    FeatureRow {
                        symbol: "bolt.fill"
                        text: "Hardware Acceleration: GPU encoding with VA-API or NVENC where available, parallel batching"
                    }
                    FeatureRow {
                        symbol: "lock.shield.fill"
                        text: "100% Offline & Private: Secure on-device processing, automatic safe renaming"
                    }
                }
            }
        }

        Divider {
            Layout.fillWidth: true
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 14
            LinkLabel {
                symbol: "globe"
                text: view.controller.homeLabel
                font.pixelSize: 12
                font.weight: Font.Medium
                onClicked: view.controller.openHomePage()
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: "•"
                font.pixelSize: 12
                color: AppTheme.tertiaryLabel
                Accessible.ignored: true
            }
            LinkLabel {
                id: support
                text: "Donate & Support"
                underlined: true
                font.pixelSize: 12
                font.weight: Font.Medium
                onClicked: view.controller.openSupportPage()
                GradientSymbol {
                    symbol: "heart.fill"
                    size: 12 * 1.25
                    startColor: Qt.rgba(1.0, 0.32, 0.46, 1)
                    endColor: Qt.rgba(0.92, 0.15, 0.30, 1)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Item {
                Layout.fillWidth: true
            }
            PelkoButton {
                objectName: "closeButton"
                text: "Close"
                onClicked: view.close()
            }
        }
    }
}
