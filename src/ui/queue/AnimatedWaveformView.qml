pragma ComponentBehavior: Bound

import QtQuick
import Pelko

// The empty queue's picture: a glow behind the mode's tile, arrow and swinging bars.
Item {
    id: view

    property int mode: ConversionMode.VideoToVideo
    property bool isTargeted: false
    property bool reduceMotion: AppTheme.reduceMotion
    property var barHeights: [14, 24, 36, 20, 42, 28, 34, 18, 12]
    // 0.52 at rest, 1 at the top of the swing.
    property real barScale: 0.52

    readonly property bool showsTile: mode !== ConversionMode.AudioToAudio
    readonly property bool showsBars: mode !== ConversionMode.VideoToVideo

    implicitWidth: Math.max(112, picture.implicitWidth)
    implicitHeight: 112

    RadialGlow {
        anchors.centerIn: parent
        width: 112
        height: 112
        solidRadius: 4
        color: view.mode === ConversionMode.VideoToVideo ? AppTheme.accentViolet : AppTheme.accent
        opacity: view.isTargeted ? 0.24 : 0.12
        Behavior on opacity {
            ResponsiveSpring { response: 0.35; dampingFraction: 0.75; epsilon: 0.002 }
        }
    }

    Row {
        id: picture
        anchors.centerIn: parent
        spacing: 10

        Item {
            visible: view.showsTile
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            scale: view.isTargeted ? 1.08 : 1.0
            Behavior on scale {
                ResponsiveSpring { response: 0.35; dampingFraction: 0.75; epsilon: 0.001 }
            }
            SoftShadow {
                anchors.fill: parent
                radius: 12
                blur: 8
                offsetY: 3
                color: Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.28)
            }
            DiagonalGradientRect {
                anchors.fill: parent
                radius: 12
                startColor: AppTheme.accent
                endColor: AppTheme.brandGradientEnd
            }
            SymbolIcon {
                anchors.centerIn: parent
                symbol: view.mode === ConversionMode.VideoToVideo ? "play.fill" : "film"
                size: 18
                color: "white"
            }
        }

        SymbolIcon {
            visible: view.mode === ConversionMode.VideoToAudio
            anchors.verticalCenter: parent.verticalCenter
            symbol: "arrow.right"
            size: 13
            color: AppTheme.secondaryLabel
        }

        Item {
            visible: view.showsBars
            anchors.verticalCenter: parent.verticalCenter
            width: bars.implicitWidth
            height: 44
            Row {
                id: bars
                anchors.bottom: parent.bottom
                spacing: 3.5
                Repeater {
                    model: view.barHeights
                    DiagonalGradientRect {
                        required property real modelData
                        anchors.bottom: parent.bottom
                        width: 3.5
                        height: modelData * view.barScale
                        radius: 1.75
                        startColor: AppTheme.accent
                        endColor: AppTheme.brandGradientEnd
                    }
                }
            }
        }
    }

    onReduceMotionChanged: if (reduceMotion) barScale = 0.52

    SequentialAnimation {
        running: !view.reduceMotion && view.showsBars
        loops: Animation.Infinite
        NumberAnimation {
            target: view
            property: "barScale"
            from: 0.52
            to: 1
            duration: 900
            easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            target: view
            property: "barScale"
            from: 1
            to: 0.52
            duration: 900
            easing.type: Easing.InOutQuad
        }
    }

    Accessible.ignored: true
}
