import QtQuick
import QtQuick.Controls.Basic
import Quelm.Sessions
import Quelm.Controls

// A borderless button showing a text or a symbol, with its help text as a tooltip.
AbstractButton {
    id: button
    property string help
    property string symbol
    property color textColor: Theme.inkColor
    property real symbolSize: 11
    property int pixelSize: 13

    hoverEnabled: true
    opacity: enabled ? 1 : 0.45
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600

    contentItem: Item {
        implicitWidth: button.symbol ? button.symbolSize + 4 : label.implicitWidth
        implicitHeight: button.symbol ? button.symbolSize + 4 : label.implicitHeight
        Text {
            id: label
            visible: !button.symbol
            anchors.centerIn: parent
            text: button.text
            textFormat: Text.PlainText
            color: button.textColor
            font.pixelSize: button.pixelSize
        }
        SymbolIcon {
            visible: !!button.symbol
            anchors.centerIn: parent
            width: button.symbolSize
            height: button.symbolSize
            name: button.symbol
            color: button.textColor
        }
    }
    background: Item {}
}
