pragma Singleton
import QtQuick

// The one clock every pulse steps by, `rate` times a second while any pulse runs. Pulses
// on screen together change in the same tick, and so cost one repaint, not one each.
QtObject {
    readonly property int rate: 20
    // The time of the latest tick (Date.now()).
    readonly property alias now: ticker.now
    // How many pulses run; the clock stops when none does.
    property int users: 0

    readonly property Timer ticker: Timer {
        id: ticker
        property real now: Date.now()
        interval: Math.round(1000 / rate)
        repeat: true
        triggeredOnStart: true
        running: users > 0
        onTriggered: now = Date.now()
    }
}
