import QtQuick
import QtQuick.Window
import Quelm

// The overlay mode's window: a frameless strip of the newest captions, pinned like the
// main window, with its own place and size. With click-through on, only its handle
// takes the pointer.
Window {
    id: overlay

    required property AppModel model
    readonly property CaptionLook look: model.look
    readonly property alias menuWindow: menuWindow
    // Where clicks still land while the rest lets them through: the handle.
    readonly property rect handleArea: {
        if (!view)
            return Qt.rect(0, 0, 0, 0)
        // The view fills the window, so the handle's place in it is its place in the window.
        const h = view.handle
        return Qt.rect(Math.floor(h.x), Math.floor(h.y), Math.ceil(h.width), Math.ceil(h.height))
    }
    readonly property bool clickThrough: look.clickThrough && ClickThrough.supported

    objectName: "overlayWindow"
    title: Texts.appTitle
    flags: Qt.Window | Qt.FramelessWindowHint
    // See-through where the strip's background is: its opacity is the user's.
    color: "transparent"
    width: 640
    // Tall enough for the two newest lines with both texts at the default size.
    height: 180
    minimumWidth: 240
    minimumHeight: 64

    // Made only while the overlay shows: hidden, it would lay out every line twice.
    Loader {
        id: loader
        anchors.fill: parent
        active: overlay.visible
        sourceComponent: OverlayView {
            model: overlay.model
            menuOpen: menuWindow.visible
            onMoveRequested: overlay.startSystemMove()
            onResizeRequested: overlay.startSystemResize(Qt.RightEdge | Qt.BottomEdge)
            onMenuRequested: overlay.openMenu()
        }
    }
    readonly property OverlayView view: loader.item

    OverlayMenu {
        id: menuWindow
        model: overlay.model
        onLeave: overlay.look.overlay = false
    }

    function openMenu() {
        if (!view)
            return
        const h = view.handle
        menuWindow.openAt(h.mapToGlobal(h.width, h.height + 4))
    }

    LookShortcuts {
        look: overlay.look
    }
    Shortcut {
        sequences: ["Space"]
        context: Qt.WindowShortcut
        autoRepeat: false
        enabled: !overlay.model.finishing
        onActivated: overlay.model.running ? overlay.model.stop() : overlay.model.start()
    }
    // The handle's menu from the keyboard.
    Shortcut {
        sequences: ["F10", "Menu"]
        context: Qt.WindowShortcut
        onActivated: overlay.openMenu()
    }

    function applyInputArea() {
        if (!ClickThrough.supported || !view)
            return
        if (clickThrough)
            ClickThrough.setInputArea(overlay, handleArea)
        else
            ClickThrough.restore(overlay)
    }
    onClickThroughChanged: applyInputArea()
    onHandleAreaChanged: if (clickThrough) applyInputArea()
    onVisibleChanged: if (visible) applyInputArea()
}
