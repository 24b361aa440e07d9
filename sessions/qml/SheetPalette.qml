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
    // The design's "serif design" of the system font: the same family as the main
    // window's captions, the first well-made serif installed, else fontconfig's choice.
    readonly property string serifFamily: {
        const installed = Qt.fontFamilies()
        const preferred = ["Source Serif 4", "Noto Serif", "DejaVu Serif", "Liberation Serif"]
        for (const family of preferred)
            if (installed.indexOf(family) >= 0)
                return family
        return "serif"
    }
}
