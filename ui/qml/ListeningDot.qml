import QtQuick
import Quelm
import Quelm.Controls

// The green dot that breathes while Quelm listens.
Rectangle {
    id: dot

    property bool on: false

    implicitWidth: 7
    implicitHeight: 7
    radius: 3.5
    color: Theme.accentGreen
    opacity: pulse.running ? pulse.value : on ? 1.0 : 0.35

    // Between the two opacities, back and forth, for as long as the dot is shown.
    Pulse {
        id: pulse
        running: dot.on && dot.visible
        from: 0.35
        to: 1.0
        duration: 900
    }

    // The pulse starts the first time the view is shown.
    onVisibleChanged: if (visible) on = true
    Component.onCompleted: if (visible) on = true
}
