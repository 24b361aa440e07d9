import QtQuick
import Quelm
import Quelm.Controls

// Start listening, Stop, or Finishing… while the last answers arrive.
Item {
    id: button

    required property AppModel model
    readonly property bool running: model.running
    readonly property bool finishing: model.finishing
    readonly property string label: Texts.startLabel(running, finishing)

    enabled: !finishing
    opacity: finishing ? 0.6 : 1.0
    implicitWidth: text.implicitWidth + 32
    implicitHeight: text.implicitHeight + 14

    Accessible.role: Accessible.Button
    Accessible.name: label

    // What the button and the space bar do.
    function trigger() {
        if (!enabled)
            return
        if (model.running)
            model.stop()
        else
            model.start()
    }

    Rectangle {
        objectName: "capsule"
        anchors.fill: parent
        radius: height / 2
        color: button.running ? Theme.withAlpha(Theme.accentRed, 0.12) : Theme.accentGreen
        border.width: button.running ? 1 : 0
        border.color: Theme.withAlpha(Theme.accentRed, 0.5)
        opacity: tap.pressed ? 0.8 : 1
    }

    Text {
        id: text
        objectName: "label"
        anchors.centerIn: parent
        text: button.label
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: button.running ? Theme.accentRed : Theme.backgroundColor
    }

    HoverHandler {
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
    TapHandler {
        id: tap
        onTapped: button.trigger()
    }
}
