import QtQuick
import QtQuick.Layouts
import Quelm
import Quelm.Controls

// Shown while nobody is signed in: the name, the tagline and the sign-in button, and
// what went wrong when a sign-in failed for any reason but the user cancelling it.
Item {
    id: view

    required property AccountBridge account
    property string error: ""
    // Whether the link to the own-server setting shows.
    property bool ownServerOffered: false

    signal useOwnServer()

    objectName: "signInView"

    Connections {
        target: view.account
        function onSignInFailed(text) { view.error = text }
    }

    function signIn() {
        error = ""
        account.signInWithAppleWeb()
    }

    // The view's own 400 x 460 area, centred in a window that may be larger.
    ColumnLayout {
        anchors.centerIn: parent
        width: 400
        height: 460
        spacing: 16

        Item {
            Layout.fillHeight: true
        }
        Text {
            objectName: "productName"
            Layout.alignment: Qt.AlignHCenter
            text: Texts.appTitle
            textFormat: Text.PlainText
            font.pixelSize: 40
            font.weight: Font.Bold
            color: Theme.inkColor
        }
        Text {
            objectName: "tagline"
            Layout.alignment: Qt.AlignHCenter
            horizontalAlignment: Text.AlignHCenter
            text: Texts.tagline
            textFormat: Text.PlainText
            font.pixelSize: 15
            color: Theme.mutedColor
        }
        Rectangle {
            id: button
            objectName: "signInButton"
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.preferredHeight: 50
            radius: 8
            // The interface is always dark: a white button with black content.
            color: "white"
            opacity: tap.pressed ? 0.85 : 1

            Accessible.role: Accessible.Button
            Accessible.name: Texts.signInButton

            Row {
                anchors.centerIn: parent
                spacing: 6
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "person"
                    size: 15
                    color: "black"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: Texts.signInButton
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    color: "black"
                }
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
            TapHandler {
                id: tap
                onTapped: view.signIn()
            }
        }
        Text {
            objectName: "signInError"
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            visible: view.error !== ""
            text: view.error
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 10
            color: Theme.red
        }
        TextButton {
            objectName: "useOwnServer"
            Layout.alignment: Qt.AlignHCenter
            visible: view.ownServerOffered
            text: qsTr("Use your own speech server instead…")
            color: Theme.mutedColor
            onClicked: view.useOwnServer()
        }
        Item {
            Layout.preferredHeight: 60
        }
    }
}
