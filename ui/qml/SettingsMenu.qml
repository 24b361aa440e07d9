import QtQuick
import QtQuick.Controls.Basic
import Quelm
import Quelm.Controls

// The gear menu: the preview toggle, the text size, what a line shows, the overlay,
// reporting a problem, signing out.
IconButton {
    id: control

    required property AppModel model
    property bool serviceOffered: false
    readonly property alias menu: menu

    signal reportProblem()
    signal signOut()
    signal chooseService()
    signal enterOverlay()

    icon: "gear"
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
            visible: control.serviceOffered
            height: visible ? implicitHeight : 0
            onTriggered: control.chooseService()
        }
        QuelmMenuSeparator {}
        QuelmMenuItem {
            objectName: "textSizeHeading"
            text: LookTexts.textSize(control.model.look.textScale)
            heading: true
        }
        QuelmMenuItem {
            objectName: "largerText"
            text: LookTexts.largerText
            hint: "Ctrl++"
            enabled: control.model.look.textScale < 3
            onTriggered: control.model.look.largerText()
        }
        QuelmMenuItem {
            objectName: "smallerText"
            text: LookTexts.smallerText
            hint: "Ctrl+−"
            enabled: control.model.look.textScale > 0.8
            onTriggered: control.model.look.smallerText()
        }
        QuelmMenuItem {
            objectName: "actualSize"
            text: LookTexts.actualSize
            hint: "Ctrl+0"
            onTriggered: control.model.look.resetTextSize()
        }
        QuelmMenuSeparator {}
        QuelmMenuItem {
            objectName: "styleBoth"
            text: LookTexts.showBoth
            marked: control.model.look.lineStyle === "both"
            onTriggered: control.model.look.lineStyle = "both"
        }
        QuelmMenuItem {
            objectName: "styleTranslation"
            text: LookTexts.showTranslation
            marked: control.model.look.lineStyle === "translation"
            onTriggered: control.model.look.lineStyle = "translation"
        }
        QuelmMenuItem {
            objectName: "styleHeard"
            text: LookTexts.showHeard
            marked: control.model.look.lineStyle === "heard"
            onTriggered: control.model.look.lineStyle = "heard"
        }
        QuelmMenuSeparator {}
        QuelmMenuItem {
            objectName: "overlayItem"
            text: LookTexts.overlayMode
            hint: "Ctrl+Shift+O"
            onTriggered: control.enterOverlay()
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
