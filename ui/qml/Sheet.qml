import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Quelm

// A modal sheet over the window: a header with the title and a close button, and
// whatever the sheet holds below it.
Popup {
    id: sheet

    property string title
    property string closeLabel
    default property alias content: body.data

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? parent.width - 24 : 300
    height: parent ? parent.height - 24 : 400
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.45)
    }

    background: Rectangle {
        color: Theme.surfaceColor
        radius: 10
        border.width: 1
        border.color: Theme.hairlineColor
    }

    contentItem: Column {
        SheetHeader {
            width: parent.width
            title: sheet.title
            closeLabel: sheet.closeLabel
            onClose: sheet.close()
        }
        Item {
            id: body
            width: parent.width
            height: sheet.height - y
        }
    }
}
