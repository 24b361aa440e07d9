import QtQuick
import QtQuick.Window
import Quelm
import Quelm.Controls
import Quelm.Sessions

// The app's one window.
Window {
    id: window

    required property AppModel model
    required property AccountBridge account
    required property WindowBehavior windowBehavior
    required property SessionServices sessionServices
    // The "Service" setting; null where it is not offered.
    required property OwnServiceController ownService

    // The overlay stands in for the window while it is on (and someone is signed in).
    readonly property bool inOverlay: account.signedIn === true && model.look.overlay
    readonly property alias overlay: overlay

    title: Texts.appTitle
    width: 340
    height: 460
    minimumWidth: content.minimumWidth
    minimumHeight: content.minimumHeight
    color: Theme.backgroundColor
    // Shown once it is where it was last time (Component.onCompleted).
    visible: false

    // The interface is always dark. The standard controls the views use as they come
    // (help texts, the sessions sheet's menus, picker and note editor) take these colours.
    palette {
        window: Theme.backgroundColor
        windowText: Theme.inkColor
        base: Theme.surfaceColor
        alternateBase: Theme.raisedColor
        text: Theme.inkColor
        placeholderText: Theme.mutedColor
        button: Theme.raisedColor
        buttonText: Theme.inkColor
        brightText: "white"
        toolTipBase: Theme.raisedColor
        toolTipText: Theme.inkColor
        light: Qt.rgba(0.25, 0.25, 0.235, 1)
        midlight: Qt.rgba(0.2, 0.2, 0.19, 1)
        mid: Qt.rgba(0.149, 0.149, 0.141, 1)
        dark: Qt.rgba(0.149, 0.149, 0.141, 1)
        shadow: "black"
        highlight: Theme.accentGreen
        highlightedText: Theme.backgroundColor
        link: Theme.accentGreen
        linkVisited: Theme.accentGreen
        disabled {
            windowText: Theme.mutedColor
            text: Theme.mutedColor
            buttonText: Theme.mutedColor
        }
    }

    AppContent {
        id: content
        anchors.fill: parent
        model: window.model
        account: window.account
        windowBehavior: window.windowBehavior
        sessionServices: window.sessionServices
        ownService: window.ownService
    }

    // The content decides the least size; a window smaller than that grows to it, and
    // goes back to the size it had once the content needs less (a sheet closed, the
    // sign-in view gone), unless it was resized meanwhile.
    property int widthBeforeGrowing: -1
    property int grownWidth: -1
    property int heightBeforeGrowing: -1
    property int grownHeight: -1
    onMinimumWidthChanged: {
        if (width < minimumWidth) {
            if (widthBeforeGrowing < 0) widthBeforeGrowing = width
            width = minimumWidth
            grownWidth = width
        } else if (widthBeforeGrowing >= 0 && width === grownWidth) {
            width = Math.max(widthBeforeGrowing, minimumWidth)
            grownWidth = width
            if (width === widthBeforeGrowing) widthBeforeGrowing = -1
        }
    }
    onMinimumHeightChanged: {
        if (height < minimumHeight) {
            if (heightBeforeGrowing < 0) heightBeforeGrowing = height
            height = minimumHeight
            grownHeight = height
        } else if (heightBeforeGrowing >= 0 && height === grownHeight) {
            height = Math.max(heightBeforeGrowing, minimumHeight)
            grownHeight = height
            if (height === heightBeforeGrowing) heightBeforeGrowing = -1
        }
    }

    OverlayWindow {
        id: overlay
        model: window.model
    }

    // One of the two windows shows at a time; the one shown floats as the pin says.
    function showMode() {
        const shown = inOverlay ? overlay : window
        const hidden = inOverlay ? window : overlay
        shown.visible = true
        hidden.visible = false
        windowBehavior.attach(shown)
    }
    onInOverlayChanged: showMode()
    // Brought back by the launcher (a second start) while the overlay is on: the user
    // wants the window, so the overlay ends.
    onVisibleChanged: if (visible && inOverlay) model.look.overlay = false

    Component.onCompleted: {
        // A window declared inside another becomes its dialog, and a dialog of a hidden
        // window can't show: the overlay is a window of its own.
        overlay.transientParent = null
        const size = windowBehavior.keepPlace(window, "main")
        if (size.width > 0) {
            // The size it had is what it goes back to once the content needs less.
            widthBeforeGrowing = size.width < width ? size.width : -1
            grownWidth = width
            heightBeforeGrowing = size.height < height ? size.height : -1
            grownHeight = height
        }
        windowBehavior.keepPlace(overlay, "overlay")
        showMode()
    }
}
