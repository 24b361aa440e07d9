import QtQuick

// Moves `target`'s `propertyName` from `from` to `to` over `duration` milliseconds,
// easing out (Easing.OutCubic), in `rate` steps a second: every step repaints what
// moved, and a quarter-second glide looks the same at half the display's rate.
Timer {
    id: glide

    property QtObject target
    property string propertyName
    property real from: 0
    property real to: 0
    property int duration: 250
    property int rate: 30

    property real startedAt: -1

    interval: Math.round(1000 / rate)
    repeat: true
    triggeredOnStart: true

    onRunningChanged: if (!running) startedAt = -1
    onTriggered: {
        if (startedAt < 0)
            startedAt = Date.now()
        const t = Math.min(1, (Date.now() - startedAt) / duration)
        const eased = 1 - Math.pow(1 - t, 3)
        target[propertyName] = from + (to - from) * eased
        if (t >= 1)
            stop()
    }
}
