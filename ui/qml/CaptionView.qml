import QtQuick
import QtQuick.Controls.Basic
import Quelm

// The caption area: the empty state, one block per line, the preview slot, and the
// "BOTTOM" anchor the view keeps in sight as text arrives. Only the blocks on screen
// exist at any time, so a session of hours scrolls as lightly as one of minutes.
Item {
    id: root

    required property QtObject model
    readonly property bool showsEmptyState: Rules.showsEmptyState(model.lines.count, model.interim, model.working)
    readonly property alias list: list

    clip: true

    ListView {
        id: list
        objectName: "captionList"
        anchors.fill: parent
        model: root.model.lines
        spacing: 18
        topMargin: 16
        bottomMargin: 16
        reuseItems: true
        // Dragging selects text; the wheel, the touchpad and the scroll bar scroll.
        interactive: false
        boundsBehavior: Flickable.StopAtBounds

        header: EmptyState {
            objectName: "emptyState"
            x: 18
            width: list.width - 36
            input: root.model.inputSource
            visible: root.showsEmptyState
            height: visible ? implicitHeight : 0
        }

        delegate: CaptionBlock {
            width: list.width
            multiSpeaker: root.model.multiSpeaker
        }

        footer: Column {
            width: list.width
            // The preview grows and shrinks with the text being heard; keep its end in sight.
            onHeightChanged: root.keepEndInSight()
            // The usual gap to the line above, when there is a line above the preview.
            topPadding: root.model.lines.count > 0 && slot.implicitHeight > 0 ? list.spacing : 0
            PreviewSlot {
                id: slot
                objectName: "previewSlot"
                width: parent.width
                model: root.model
            }
            Item {
                objectName: "BOTTOM"
                width: parent.width
                height: 1
            }
        }

        ScrollBar.vertical: ScrollBar {
            policy: list.visibleArea.heightRatio < 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        WheelHandler {
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            onWheel: (event) => {
                const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 48
                const top = list.originY - list.topMargin
                const bottom = Math.max(top, list.originY + list.contentHeight + list.bottomMargin - list.height)
                scroll.stop()
                list.contentY = Math.max(top, Math.min(bottom, list.contentY - step))
            }
        }

        NumberAnimation {
            id: scroll
            target: list
            property: "contentY"
            duration: 250
            easing.type: Easing.OutCubic
            // Blocks measured on the way in can move the end a little; land on it exactly.
            onFinished: list.positionViewAtEnd()
        }
    }

    // Keeps the bottom anchor in sight: glides there when a line arrives, jumps there
    // when the preview changes.
    function followText(animated) {
        scroll.stop()
        const from = list.contentY
        list.positionViewAtEnd()
        const to = list.contentY
        if (!animated || Math.abs(to - from) < 1)
            return
        list.contentY = from
        scroll.from = from
        scroll.to = to
        scroll.start()
    }

    // The end moved under the view: glide on to the new end, or stay at it.
    function keepEndInSight() {
        if (scroll.running)
            followText(true)
        else
            list.positionViewAtEnd()
    }

    Connections {
        target: root.model.lines
        function onCountChanged() { root.followText(true) }
    }
    Connections {
        target: root.model
        function onInterimChanged() { root.followText(false) }
        function onInterimDstChanged() { root.followText(false) }
    }
}
