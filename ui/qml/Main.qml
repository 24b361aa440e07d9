import QtQuick
import QtQuick.Window
import Quelm

// The app's one window.
Window {
    id: window

    required property QtObject model
    required property QtObject account
    required property QtObject windowBehavior
    required property QtObject sessionServices

    title: Texts.appTitle
    width: 340
    height: 460
    minimumWidth: content.minimumWidth
    minimumHeight: content.minimumHeight
    color: Theme.backgroundColor
    visible: true

    AppContent {
        id: content
        anchors.fill: parent
        model: window.model
        account: window.account
        windowBehavior: window.windowBehavior
        sessionServices: window.sessionServices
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

    Component.onCompleted: windowBehavior.attach(window)
}
