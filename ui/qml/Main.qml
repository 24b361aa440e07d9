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

    // The content decides the least size; a window smaller than that grows to it.
    onMinimumWidthChanged: if (width < minimumWidth) width = minimumWidth
    onMinimumHeightChanged: if (height < minimumHeight) height = minimumHeight

    Component.onCompleted: windowBehavior.attach(window)
}
