import QtQuick
import Quelm
import Quelm.Controls

// The overlay's strip: the newest few lines in large text on a background as see-through
// as the user set, and the handle that leaves the overlay and opens its menu. With
// click-through on, only the handle takes the pointer (ClickThrough shapes the window).
Item {
    id: view

    required property AppModel model
    readonly property CaptionLook look: model.look
    // The overlay's text is half again as large as the window's at the same size.
    readonly property real textScale: 1.5 * look.textScale
    // On a background this thin the text needs an outline to stay readable.
    readonly property bool outlined: look.overlayOpacity < 0.5
    readonly property alias handle: handle
    readonly property alias resizeGrip: resizeGrip
    // The handle's menu is open: the handle stays in sight.
    property bool menuOpen: false
    readonly property bool handleShown: hover.hovered || handle.hovered || menuOpen
    property alias lines: tail

    // Handle actions the window carries out.
    signal moveRequested()
    signal resizeRequested()
    signal menuRequested()

    objectName: "overlayView"

    HoverHandler {
        id: hover
    }

    Rectangle {
        id: background
        objectName: "overlayBackground"
        anchors.fill: parent
        radius: 10
        color: Theme.withAlpha(Theme.backgroundColor, view.look.overlayOpacity)
    }

    CaptionTail {
        id: tail
        source: view.model.lines
        size: view.look.overlayLines
    }

    Item {
        id: captionArea
        objectName: "overlayCaptions"
        anchors.fill: parent
        anchors.topMargin: 10
        anchors.bottomMargin: 12
        clip: true

        Column {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            spacing: Math.round(8 * view.textScale)

            Repeater {
                model: tail
                delegate: CaptionBlock {
                    width: column.width
                    multiSpeaker: view.model.multiSpeaker
                    textScale: view.textScale
                    lineStyle: view.look.lineStyle
                    outlined: view.outlined
                    sidePadding: 16
                }
            }
        }

        // Before the first line: what the app is doing, so the strip is never blank.
        Text {
            objectName: "overlayStatus"
            visible: tail.count === 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 16
            anchors.rightMargin: 40
            text: view.model.status
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: Math.round(13 * view.look.textScale)
            color: Theme.mutedColor
            style: view.outlined ? Text.Outline : Text.Normal
            styleColor: "black"
        }
    }

    // The handle: drag to move the strip, click for the menu.
    Rectangle {
        id: handle
        objectName: "overlayHandle"

        readonly property bool hovered: handleHover.hovered

        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        width: 26
        height: 26
        radius: 6
        color: Theme.raisedColor
        border.width: 1
        border.color: Theme.hairlineColor
        // Found again under click-through, where hovering the captions shows nothing.
        opacity: view.handleShown ? 1 : view.look.clickThrough ? 0.35 : 0

        Accessible.role: Accessible.Button
        Accessible.name: LookTexts.handleHelp

        Icon {
            anchors.centerIn: parent
            name: "grip"
            color: Theme.inkColor
            size: 14
        }
        HoverHandler {
            id: handleHover
            cursorShape: Qt.SizeAllCursor
        }
        TapHandler {
            onTapped: view.menuRequested()
        }
        DragHandler {
            target: null
            onActiveChanged: if (active) view.moveRequested()
        }
    }

    // The corner to resize by; under click-through the captions' corner lets clicks by.
    Item {
        id: resizeGrip
        objectName: "overlayResize"
        visible: !view.look.clickThrough
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: 16
        height: 16
        opacity: view.handleShown ? 0.8 : 0

        Canvas {
            anchors.fill: parent
            onPaint: {
                const c = getContext("2d")
                c.strokeStyle = Theme.mutedColor
                c.lineWidth = 1.5
                c.beginPath()
                c.moveTo(width - 4, 5); c.lineTo(5, height - 4)
                c.moveTo(width - 4, 10); c.lineTo(10, height - 4)
                c.stroke()
            }
        }
        HoverHandler {
            cursorShape: Qt.SizeFDiagCursor
        }
        DragHandler {
            target: null
            onActiveChanged: if (active) view.resizeRequested()
        }
    }
}
