import QtQuick
import QtQuick.Controls.Basic

// A plain icon button with a hover help text. `available` stands in for `enabled`, so
// that the help text still shows while the button can't be used.
Item {
    id: button

    property string icon
    property color color: Theme.mutedColor
    property real iconSize: 12
    property string help
    property bool available: true
    readonly property bool hovered: hover.hovered

    signal clicked()

    // A little room around the icon, so it is easy to hit.
    implicitWidth: iconSize + 6
    implicitHeight: iconSize + 6
    opacity: available ? (tap.pressed ? 0.6 : 1) : 0.4

    Accessible.role: Accessible.Button
    Accessible.name: help

    Icon {
        anchors.centerIn: parent
        name: button.icon
        color: button.color
        size: button.iconSize
    }

    HoverHandler {
        id: hover
        cursorShape: button.available ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    TapHandler {
        id: tap
        enabled: button.available
        onTapped: button.clicked()
    }

    ToolTip.visible: hover.hovered && help !== ""
    ToolTip.text: help
    ToolTip.delay: 600
}
