import QtQuick
import QtQuick.Controls.Basic
import Quelm
import Quelm.Controls

// The caption area: the empty state, one block per line, the preview slot, and the
// "BOTTOM" anchor the view keeps in sight as text arrives. Only the blocks on screen
// exist at any time, so a session of hours scrolls as lightly as one of minutes.
Item {
    id: root

    required property AppModel model
    readonly property real textScale: model.look.textScale
    readonly property string lineStyle: model.look.lineStyle
    // The gap between lines grows with the text, so a glide moves as far as a line is tall.
    readonly property int lineGap: Math.round(18 * textScale)
    readonly property bool showsEmptyState: Rules.showsEmptyState(model.lines.count, model.interim, model.working)
    readonly property alias list: list
    // The caption whose text is selected, if any: the copy shortcut copies from it.
    property Item selectionOwner: null

    clip: true

    ListView {
        id: list
        objectName: "captionList"
        anchors.fill: parent
        model: root.model.lines
        spacing: root.lineGap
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
            textScale: root.textScale
            lineStyle: root.lineStyle
            onSelected: (edit) => root.select(edit)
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
                textScale: root.textScale
                lineStyle: root.lineStyle
            }
            // The column's gap before the bottom anchor, when there is text above it.
            Item {
                width: parent.width
                height: root.model.lines.count > 0 || slot.implicitHeight > 0 ? list.spacing : 0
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
                scroll.stop()
                list.contentY = Math.max(list.originY - list.topMargin, Math.min(root.endY(), list.contentY - step))
            }
        }

        Glide {
            id: scroll
            target: list
            propertyName: "contentY"
            duration: 250
        }

        // A block measured on its way in moves the end a little; glide to where it is now.
        onContentHeightChanged: if (scroll.running) root.glideTo(root.endY())
    }

    // One selection at a time: selecting in one caption clears the one before.
    function select(edit) {
        if (selectionOwner && selectionOwner !== edit)
            selectionOwner.deselect()
        selectionOwner = edit
    }

    // Selecting takes no keyboard focus (the space bar belongs to Start/Stop), so the
    // copy key is the view's.
    Shortcut {
        sequences: [StandardKey.Copy]
        context: Qt.WindowShortcut
        enabled: root.selectionOwner !== null && root.selectionOwner.selectedText !== ""
        onActivated: root.selectionOwner.copy()
    }

    // Where the view shows the bottom anchor's lower edge at its bottom.
    function endY() {
        return Math.max(list.originY - list.topMargin,
                        list.originY + list.contentHeight + list.bottomMargin - list.height)
    }

    // How many glides have started; lets a test tell a glide from a jump.
    property int glides: 0

    function glideTo(y) {
        glides += 1
        scroll.stop()
        scroll.from = list.contentY
        scroll.to = y
        scroll.start()
    }

    // Keeps the bottom anchor in sight: glides there when a line arrives, jumps there
    // when the preview changes. Runs once the model's changes of this turn are in; a line
    // usually lands as its preview clears, and then the line's glide wins.
    property bool glidePending: false
    property bool jumpPending: false
    function followText() {
        if (!glidePending && !jumpPending)
            return
        list.forceLayout()
        const to = endY()
        if ((jumpPending && !glidePending) || Math.abs(to - list.contentY) < 1) {
            scroll.stop()
            list.contentY = to
        } else {
            glideTo(to)
        }
        glidePending = false
        jumpPending = false
    }

    // The preview grew or shrank: its end stays in sight.
    function keepEndInSight() {
        if (scroll.running)
            glidePending = true
        else
            jumpPending = true
        Qt.callLater(followText)
    }

    Connections {
        target: root.model.lines
        function onCountChanged() {
            root.glidePending = true
            Qt.callLater(root.followText)
        }
    }
    Connections {
        target: root.model
        function onInterimChanged() {
            root.jumpPending = true
            Qt.callLater(root.followText)
        }
        function onInterimDstChanged() {
            root.jumpPending = true
            Qt.callLater(root.followText)
        }
    }
}
