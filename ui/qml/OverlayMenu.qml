import QtQuick
import QtQuick.Window
import Quelm
import Quelm.Controls

// The overlay handle's menu in a window of its own beside the handle: the strip is
// too small to hold it. Start/stop, text size, background, lines shown, click-through,
// leaving the overlay.
Window {
    id: popup

    required property AppModel model
    readonly property CaptionLook look: model.look
    readonly property alias menu: menu

    signal leave()

    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: Theme.raisedColor
    width: Math.ceil(menu.implicitWidth)
    height: Math.ceil(menu.implicitHeight)

    // Opens the menu with its top right corner at `corner` (screen coordinates).
    function openAt(corner) {
        x = corner.x - width
        y = corner.y
        show()
        raise()
        requestActivate()
        menu.popup(0, 0)
    }

    // Clicking elsewhere takes the focus from the menu's window: close it, as a menu does.
    onActiveChanged: if (!active && visible) menu.close()

    QuelmMenu {
        id: menu
        objectName: "overlayMenu"
        margins: 0
        onClosed: popup.hide()

        QuelmMenuItem {
            objectName: "overlayStartStop"
            text: Texts.startLabel(popup.model.running, popup.model.finishing)
            enabled: !popup.model.finishing
            hint: "Space"
            onTriggered: popup.model.running ? popup.model.stop() : popup.model.start()
        }
        QuelmMenuSeparator {}
        QuelmMenuItem {
            text: LookTexts.textSize(popup.look.textScale)
            heading: true
        }
        QuelmMenuItem {
            objectName: "overlayLarger"
            text: LookTexts.largerText
            hint: "Ctrl++"
            enabled: popup.look.textScale < 3
            onTriggered: popup.look.largerText()
        }
        QuelmMenuItem {
            objectName: "overlaySmaller"
            text: LookTexts.smallerText
            hint: "Ctrl+−"
            enabled: popup.look.textScale > 0.8
            onTriggered: popup.look.smallerText()
        }
        QuelmMenuSeparator {}
        QuelmMenuItem {
            text: LookTexts.background
            heading: true
        }
        QuelmMenuItem {
            objectName: "opacity0"
            text: LookTexts.opacityName(0)
            marked: Math.abs(popup.look.overlayOpacity - 0) < 0.005
            onTriggered: popup.look.overlayOpacity = 0
        }
        QuelmMenuItem {
            objectName: "opacity25"
            text: LookTexts.opacityName(0.25)
            marked: Math.abs(popup.look.overlayOpacity - 0.25) < 0.005
            onTriggered: popup.look.overlayOpacity = 0.25
        }
        QuelmMenuItem {
            objectName: "opacity50"
            text: LookTexts.opacityName(0.5)
            marked: Math.abs(popup.look.overlayOpacity - 0.5) < 0.005
            onTriggered: popup.look.overlayOpacity = 0.5
        }
        QuelmMenuItem {
            objectName: "opacity75"
            text: LookTexts.opacityName(0.75)
            marked: Math.abs(popup.look.overlayOpacity - 0.75) < 0.005
            onTriggered: popup.look.overlayOpacity = 0.75
        }
        QuelmMenuItem {
            objectName: "opacity100"
            text: LookTexts.opacityName(1)
            marked: Math.abs(popup.look.overlayOpacity - 1) < 0.005
            onTriggered: popup.look.overlayOpacity = 1
        }
        QuelmMenuSeparator {}
        QuelmMenuItem {
            text: LookTexts.linesShown
            heading: true
        }
        QuelmMenuItem {
            objectName: "lines2"
            text: "2"
            marked: popup.look.overlayLines === 2
            onTriggered: popup.look.overlayLines = 2
        }
        QuelmMenuItem {
            objectName: "lines3"
            text: "3"
            marked: popup.look.overlayLines === 3
            onTriggered: popup.look.overlayLines = 3
        }
        QuelmMenuItem {
            objectName: "lines4"
            text: "4"
            marked: popup.look.overlayLines === 4
            onTriggered: popup.look.overlayLines = 4
        }
        QuelmMenuItem {
            objectName: "lines5"
            text: "5"
            marked: popup.look.overlayLines === 5
            onTriggered: popup.look.overlayLines = 5
        }
        QuelmMenuSeparator {}
        QuelmMenuItem {
            objectName: "overlayClickThrough"
            text: ClickThrough.supported ? LookTexts.clickThrough : LookTexts.clickThroughUnavailable
            enabled: ClickThrough.supported
            marked: popup.look.clickThrough && ClickThrough.supported
            onTriggered: popup.look.clickThrough = !popup.look.clickThrough
        }
        QuelmMenuSeparator {}
        QuelmMenuItem {
            objectName: "leaveOverlay"
            text: LookTexts.leaveOverlay
            hint: "Ctrl+Shift+O"
            onTriggered: popup.leave()
        }
    }
}
