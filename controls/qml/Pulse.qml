import QtQuick

// A value that swings from `from` to `to` and back, easing in and out over `duration`
// milliseconds each way, for as long as it runs. It steps with the shared pulse clock
// rather than at the display's rate: every step repaints, and a slow pulse looks the
// same at a third of the steps.
QtObject {
    id: pulse

    property bool running: false
    property real from: 0
    property real to: 1
    property int duration: 1000
    // Where the pulse stands; each run starts at `from`.
    readonly property real value: counted ? at(PulseClock.now) : from

    property real startedAt: 0
    property bool counted: false

    function at(now) {
        // 0 → 1 on the way up, then 1 → 0 on the way back.
        const t = (Math.max(0, now - startedAt) % (2 * duration)) / duration
        const p = t <= 1 ? t : 2 - t
        // The in-out quadratic easing of Easing.InOutQuad.
        const eased = p < 0.5 ? 2 * p * p : 1 - 2 * (1 - p) * (1 - p)
        return from + (to - from) * eased
    }

    // Joins the clock while running and leaves it when stopped or gone.
    function follow(run) {
        if (run === counted)
            return
        if (run)
            startedAt = Date.now()
        PulseClock.users += run ? 1 : -1
        counted = run
    }

    onRunningChanged: follow(running)
    Component.onCompleted: follow(running)
    Component.onDestruction: follow(false)
}
