import QtQuick
import QtQuick.Controls.Basic

// A pull-down menu in the app's dark style.
Menu {
    id: menu

    padding: 5
    margins: 8
    background: Rectangle {
        implicitWidth: 200
        color: Theme.raisedColor
        radius: 8
        border.width: 1
        border.color: Theme.hairlineColor
    }

    delegate: QuelmMenuItem {}
}
