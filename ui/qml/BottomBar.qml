import QtQuick
import QtQuick.Layouts
import Quelm
import Quelm.Controls

// The listening dot, the status line and the Start/Stop button.
Item {
    id: bar

    required property AppModel model
    readonly property alias button: startStop

    implicitHeight: row.implicitHeight + 20

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 12

        ListeningDot {
            objectName: "listeningDot"
            visible: bar.model.running
        }
        Text {
            objectName: "status"
            Layout.fillWidth: true
            // Whole points: a layout hands out whole points, and a line a fraction short wraps.
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.ceil(implicitWidth)
            text: bar.model.status
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.mutedColor
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }
        StartStopButton {
            id: startStop
            objectName: "startStopButton"
            model: bar.model
        }
    }
}
