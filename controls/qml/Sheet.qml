import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T

// A modal sheet over the window holding one of the saved-sessions sheets. Those bring
// their own header and ask to be closed (`closeRequested`). The content is made each
// time the sheet opens, so it reads the folder afresh, and goes (stopping playback)
// when the sheet closes.
Popup {
    id: sheet

    property Component sheetContent
    readonly property Item body: loader.item

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.45)
    }

    background: Rectangle {
        color: "transparent"
        radius: 10
        border.width: 1
        border.color: Theme.hairlineColor
    }

    contentItem: Loader {
        id: loader
        active: sheet.visible
        sourceComponent: sheet.sheetContent
    }

    Connections {
        target: loader.item
        ignoreUnknownSignals: true
        function onCloseRequested() { sheet.close() }
    }
}
