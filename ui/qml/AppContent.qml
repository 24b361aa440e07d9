import QtQuick
import Quelm
import Quelm.Controls
import Quelm.Sessions

// The window's content, chosen by the sign-in state: nothing until it is known, then
// the sign-in view or the main view.
Item {
    id: root

    required property AppModel model
    required property AccountBridge account
    required property WindowBehavior windowBehavior
    required property SessionServices sessionServices
    // The "Service" setting; null where it is not offered.
    required property OwnServiceController ownService

    // Your own speech server needs no sign-in.
    readonly property bool ownChosen: ownService !== null && ownService.ownChosen
    readonly property bool signedIn: account.signedIn === true || ownChosen
    readonly property bool known: (account.signedIn !== undefined && account.signedIn !== null) || ownChosen
    // The main view, which needs room for an open sheet.
    readonly property var shownMainView: signedIn ? loader.item : null
    readonly property int minimumWidth: signedIn ? Math.max(280, shownMainView ? shownMainView.sheetWidth || 0 : 0) : 400
    readonly property int minimumHeight: signedIn ? Math.max(340, shownMainView ? shownMainView.sheetHeight || 0 : 0) : 460

    Loader {
        id: loader
        objectName: "rootContent"
        anchors.fill: parent
        sourceComponent: !root.known ? placeholder : root.signedIn ? mainView : signInView
    }

    Component {
        id: placeholder
        Item {
            objectName: "placeholder"
        }
    }

    Component {
        id: signInView
        SignInView {
            account: root.account
            ownServerOffered: root.ownService !== null
            onUseOwnServer: serviceSheet.open()
        }
    }

    Component {
        id: mainView
        MainView {
            model: root.model
            account: root.account
            windowBehavior: root.windowBehavior
            sessionServices: root.sessionServices
            serviceOffered: root.ownService !== null
            onChooseService: serviceSheet.open()
        }
    }

    Sheet {
        id: serviceSheet
        objectName: "serviceSheet"
        sheetContent: ServiceView {
            controller: root.ownService
            onCloseRequested: serviceSheet.close()
        }
    }
}
