import QtQuick
import QtQuick.Controls.Basic
import Quelm

// What Quelm listens through: this computer's audio or the microphone. Can't be
// changed while a session runs.
IconButton {
    id: control

    required property QtObject model
    readonly property alias menu: menu

    icon: Texts.inputIcon(model.inputSource)
    color: model.inputSource === "mic" ? Theme.accentGreen : Theme.mutedColor
    iconSize: 12
    available: !model.running
    help: Texts.inputHelp(model.running, model.inputSource)

    onClicked: menu.popup(control, 0, control.height + 4)

    QuelmMenu {
        id: menu
        objectName: "inputMenu"
        // The picker's label, "Listen through", is hidden as in an inline picker.
        title: Texts.listenThrough

        QuelmMenuItem {
            objectName: "inputSystem"
            text: Texts.inputName("system")
            iconName: Texts.inputIcon("system")
            marked: control.model.inputSource === "system"
            onTriggered: control.model.inputSource = "system"
        }
        QuelmMenuItem {
            objectName: "inputMic"
            text: Texts.inputName("mic")
            iconName: Texts.inputIcon("mic")
            marked: control.model.inputSource === "mic"
            onTriggered: control.model.inputSource = "mic"
        }
    }
}
