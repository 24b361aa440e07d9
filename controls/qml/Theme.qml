pragma Singleton
import QtQuick

// The palette every view and sheet draws with (sRGB), and the fonts; the interface is
// always dark. (Named Theme: QtQuick already has a type named Palette.)
QtObject {
    readonly property color backgroundColor: Qt.rgba(0.075, 0.075, 0.067, 1)
    readonly property color surfaceColor: Qt.rgba(0.115, 0.115, 0.104, 1)
    readonly property color inkColor: Qt.rgba(0.949, 0.937, 0.902, 1)
    readonly property color mutedColor: Qt.rgba(0.561, 0.553, 0.514, 1)
    readonly property color hairlineColor: Qt.rgba(1, 1, 1, 0.08)
    readonly property color accentGreen: Qt.rgba(0.388, 0.851, 0.486, 1)
    readonly property color accentRed: Qt.rgba(0.851, 0.373, 0.298, 1)

    // The standard cyan, orange and purple of a dark interface.
    readonly property color cyan: "#64d2ff"
    readonly property color orange: "#ff9f0a"
    readonly property color purple: "#bf5af2"
    readonly property color red: "#ff453a"
    readonly property var speakerColors: [accentGreen, cyan, orange, purple]

    // Menus and sheets sit a step above the surface.
    readonly property color raisedColor: Qt.rgba(0.16, 0.16, 0.145, 1)
    readonly property color highlightColor: Qt.rgba(1, 1, 1, 0.09)
    readonly property color selectionColor: Qt.rgba(0.388, 0.851, 0.486, 0.35)

    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    // The serif design of the captions and the sheets: the first well-made serif family
    // installed, else fontconfig's choice.
    readonly property string serifFamily: {
        const installed = Qt.fontFamilies()
        const preferred = ["Source Serif 4", "Noto Serif", "DejaVu Serif", "Liberation Serif"]
        for (const family of preferred)
            if (installed.indexOf(family) >= 0)
                return family
        return "serif"
    }
}
