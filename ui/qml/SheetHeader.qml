import QtQuick
import QtQuick.Layouts
import Quelm

// A panel's or sheet's header: its title, and a text button that closes it.
Column {
    id: header

    property string title
    property string closeLabel

    signal close()

    Item {
        width: header.width
        height: row.implicitHeight + 24
        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 12
            anchors.bottomMargin: 12
            Text {
                objectName: "sheetTitle"
                Layout.fillWidth: true
                text: header.title
                font.family: Theme.serifFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.inkColor
                elide: Text.ElideRight
            }
            TextButton {
                objectName: "sheetClose"
                text: header.closeLabel
                pixelSize: 13
                color: Theme.accentGreen
                onClicked: header.close()
            }
        }
    }
    Hairline {
        width: header.width
    }
}
