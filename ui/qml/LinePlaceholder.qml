import QtQuick
import Quelm
import Quelm.Controls

// A pulsing bar where a line of text is on its way.
Rectangle {
    id: bar

    property bool on: false

    implicitHeight: 8
    radius: 4
    color: Theme.inkColor
    opacity: pulse.running ? pulse.value : on ? 0.22 : 0.08

    Pulse {
        id: pulse
        running: bar.on && bar.visible
        from: 0.08
        to: 0.22
        duration: 1200
    }

    // The pulse starts the first time the view is shown.
    onVisibleChanged: if (visible) on = true
    Component.onCompleted: if (visible) on = true
}
