pragma Singleton
import QtQuick

// The shared palette (sRGB), for the sheets of this module.
QtObject {
    readonly property color backgroundColor: Qt.rgba(0.075, 0.075, 0.067, 1)
    readonly property color surfaceColor: Qt.rgba(0.115, 0.115, 0.104, 1)
    readonly property color inkColor: Qt.rgba(0.949, 0.937, 0.902, 1)
    readonly property color mutedColor: Qt.rgba(0.561, 0.553, 0.514, 1)
    readonly property color hairlineColor: Qt.rgba(1, 1, 1, 0.08)
    readonly property color accentGreen: Qt.rgba(0.388, 0.851, 0.486, 1)
    readonly property color accentRed: Qt.rgba(0.851, 0.373, 0.298, 1)
    // The design's "serif design" of the system font.
    readonly property string serifFamily: "serif"
}
