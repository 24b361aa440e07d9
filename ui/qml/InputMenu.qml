import QtQuick
import QtQuick.Controls.Basic
import Quelm
import Quelm.Controls

// What Quelm listens through: this computer's audio, the microphone or both at once, then each
// output, microphone and application playing sound that the sound server offers,
// kept current while the menu is open. Can't be changed while a session runs.
IconButton {
    id: control

    required property AppModel model
    readonly property alias menu: menu

    icon: Texts.inputIcon(model.inputSource)
    color: model.inputSource === "system" ? Theme.mutedColor : Theme.accentGreen
    iconSize: 12
    available: !model.running
    help: Texts.inputHelp(model.running, model.inputSource, model.inputLabel)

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
            marked: control.model.input === "system"
            onTriggered: control.model.inputSource = "system"
        }
        QuelmMenuItem {
            objectName: "inputMic"
            text: Texts.inputName("mic")
            iconName: Texts.inputIcon("mic")
            marked: control.model.input === "mic"
            onTriggered: control.model.inputSource = "mic"
        }
        QuelmMenuItem {
            objectName: "inputBoth"
            text: Texts.inputName("both")
            iconName: Texts.inputIcon("both")
            marked: control.model.input === "both"
            onTriggered: control.model.inputSource = "both"
        }

        // The offer follows below a divider, shown only when there is one.
        Instantiator {
            active: control.model.inputs.length > 0
            model: 1
            delegate: QuelmMenuSeparator {}
            onObjectAdded: (index, object) => menu.insertItem(3, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
        Instantiator {
            model: control.model.inputs
            delegate: QuelmMenuItem {
                required property var modelData
                objectName: "input:" + modelData.id
                text: modelData.label
                // Devices by their kind; an application by the desktop's icon for it, when it names one.
                iconName: modelData.kind === "mic" ? "mic"
                        : modelData.kind === "output" ? "laptop" : modelData.icon
                marked: control.model.input === modelData.id
                onTriggered: control.model.input = modelData.id
            }
            onObjectAdded: (index, object) => menu.insertItem(4 + index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
