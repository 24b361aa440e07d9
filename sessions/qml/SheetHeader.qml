import QtQuick
import QtQuick.Layouts
import Quelm.Sessions
import Quelm.Controls

// A panel's header: the title, and at the right a text button that closes the
// panel; a hairline rule below.
ColumnLayout {
    id: header
    property string title
    property alias buttonText: closeButton.text
    property alias button: closeButton
    signal buttonClicked()

    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 12
        Layout.bottomMargin: 12

        Text {
            objectName: "sheetTitle"
            text: header.title
            textFormat: Text.PlainText
            color: Theme.inkColor
            font.family: Theme.serifFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        Item { Layout.fillWidth: true }
        PlainButton {
            id: closeButton
            objectName: "sheetCloseButton"
            textColor: Theme.accentGreen
            onClicked: header.buttonClicked()
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.hairlineColor
    }
}
