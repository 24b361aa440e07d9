import QtQuick
import QtQuick.Controls.Basic

// One menu item: a check mark when `marked`, an optional icon, the text. A heading is
// shown muted and can't be chosen.
MenuItem {
    id: item

    property bool marked: false
    property string iconName: ""
    property bool heading: false
    // A keyboard shortcut shown muted at the right, e.g. "Ctrl++".
    property string hint: ""

    enabled: !heading
    implicitHeight: 26
    leftPadding: 6
    rightPadding: 12
    focusPolicy: Qt.NoFocus

    contentItem: Row {
        spacing: 6
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "check"
            color: Theme.inkColor
            size: 11
            opacity: item.marked ? 1 : 0
        }
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            visible: item.iconName !== ""
            name: item.iconName
            color: Theme.inkColor
            size: 12
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: item.heading ? Font.DemiBold : Font.Normal
            color: item.heading ? Theme.mutedColor : Theme.inkColor
            elide: Text.ElideRight
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: item.hint !== ""
            leftPadding: 12
            text: item.hint
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.mutedColor
        }
    }

    indicator: null
    arrow: null

    background: Rectangle {
        radius: 5
        color: item.highlighted && !item.heading ? Theme.highlightColor : "transparent"
    }
}
