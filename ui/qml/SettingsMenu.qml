import QtQuick
import QtQuick.Controls.Basic
import Quelm

// The gear menu: the preview toggle, reporting a problem, signing out.
IconButton {
    id: control

    required property QtObject model
    readonly property alias menu: menu

    signal reportProblem()
    signal signOut()
    signal chooseService()

    icon: "gearshape"
    iconSize: 12
    color: Theme.mutedColor

    onClicked: menu.popup(control, control.width - menu.width, control.height + 4)

    QuelmMenu {
        id: menu
        objectName: "settingsMenu"

        QuelmMenuItem {
            text: Texts.appTitle
            heading: true
        }
        QuelmMenuSeparator {}
        QuelmMenuItem {
            objectName: "previewToggle"
            text: Texts.previewToggle
            marked: control.model.showPreview
            onTriggered: control.model.showPreview = !control.model.showPreview
        }
        QuelmMenuItem {
            objectName: "chooseService"
            text: qsTr("Service…")
            visible: typeof ownService !== "undefined" && ownService !== null
            height: visible ? implicitHeight : 0
            onTriggered: control.chooseService()
        }
        QuelmMenuSeparator {}
        QuelmMenuItem {
            objectName: "reportProblem"
            text: Texts.reportProblem
            onTriggered: control.reportProblem()
        }
        QuelmMenuSeparator {}
        QuelmMenuItem {
            objectName: "signOut"
            text: Texts.signOut
            onTriggered: control.signOut()
        }
    }
}
