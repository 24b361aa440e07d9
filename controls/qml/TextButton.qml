import QtQuick
import QtQuick.Controls.Basic

// A plain text button with an optional hover help text.
Text {
    id: button

    property string help
    property int pixelSize: 11
    property int weight: Font.Normal

    signal clicked()

    textFormat: Text.PlainText
    font.pixelSize: pixelSize
    font.weight: weight
    opacity: tap.pressed ? 0.6 : 1

    Accessible.role: Accessible.Button
    Accessible.name: text

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        id: tap
        onTapped: button.clicked()
    }

    ToolTip.visible: hover.hovered && help !== ""
    ToolTip.text: help
    ToolTip.delay: 600
}
