import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quelm
import Quelm.Controls

// Settings → Service: the Quelm service (sign-in) or your own speech server, with
// how its text is translated. Keys go to the keyring; a field left empty keeps
// the key already stored.
Rectangle {
    id: view

    required property OwnServiceController controller
    property string error: ""
    property bool own: controller.ownChosen
    readonly property var plainHosts: own ? controller.unconfirmedPlainHosts(urlField.text, translateBox.currentValue,
                                                                             libreField.text) : []

    signal closeRequested()

    objectName: "serviceView"
    implicitWidth: 420
    implicitHeight: column.implicitHeight
    color: Theme.surfaceColor
    radius: 10

    function save() {
        const choice = {
            own: view.own, baseUrl: urlField.text, model: modelField.text, translate: translateBox.currentValue,
            chatModel: chatModelField.text, libreUrl: libreField.text, allowPlainHttp: plainBox.checked
        }
        if (keyField.text !== "" || forgetKey.checked) choice.key = forgetKey.checked ? "" : keyField.text
        if (libreKeyField.text !== "") choice.libreKey = libreKeyField.text
        view.error = controller.apply(choice)
        if (view.error === "") view.closeRequested()
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            Text {
                Layout.fillWidth: true
                text: qsTr("Service")
                font.pixelSize: 15
                font.weight: Font.DemiBold
                font.family: "serif"
                color: Theme.inkColor
            }
            TextButton {
                objectName: "serviceSave"
                text: qsTr("Save")
                color: Theme.accentGreen
                onClicked: view.save()
            }
        }
        Hairline { Layout.fillWidth: true }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 8

            RadioButton {
                objectName: "serviceQuelm"
                text: qsTr("Quelm (sign in)")
                checked: !view.own
                onToggled: view.own = false
                palette.windowText: Theme.inkColor
            }
            RadioButton {
                objectName: "serviceOwn"
                text: qsTr("Your own server")
                checked: view.own
                onToggled: view.own = true
                palette.windowText: Theme.inkColor
            }
            GridLayout {
                Layout.fillWidth: true
                columns: 2
                enabled: view.own
                opacity: view.own ? 1 : 0.4
                columnSpacing: 8
                rowSpacing: 6

                Label { text: qsTr("Server"); color: Theme.mutedColor }
                TextField {
                    id: urlField
                    objectName: "serviceUrl"
                    Layout.fillWidth: true
                    text: view.controller.baseUrl
                    placeholderText: "http://127.0.0.1:8080"
                }
                Label { text: qsTr("Model"); color: Theme.mutedColor }
                TextField {
                    id: modelField
                    objectName: "serviceModel"
                    Layout.fillWidth: true
                    text: view.controller.model
                    placeholderText: "whisper-1"
                }
                Label { text: qsTr("API key"); color: Theme.mutedColor }
                TextField {
                    id: keyField
                    objectName: "serviceKey"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    placeholderText: view.controller.hasKey ? qsTr("kept in the keyring") : qsTr("none")
                }
                Item { width: 1; height: 1; visible: view.controller.hasKey }
                CheckBox {
                    id: forgetKey
                    visible: view.controller.hasKey
                    text: qsTr("Forget the stored key")
                    palette.windowText: Theme.inkColor
                }
                Label { text: qsTr("Translate"); color: Theme.mutedColor }
                ComboBox {
                    id: translateBox
                    objectName: "serviceTranslate"
                    Layout.fillWidth: true
                    textRole: "text"
                    valueRole: "value"
                    model: [
                        { value: "chat", text: qsTr("with the same server's chat model") },
                        { value: "libretranslate", text: qsTr("with a LibreTranslate server") },
                        { value: "none", text: qsTr("no translation (captions only)") }
                    ]
                    Component.onCompleted: currentIndex = Math.max(0, indexOfValue(view.controller.translate))
                }
                Label { text: qsTr("Chat model"); color: Theme.mutedColor; visible: translateBox.currentValue === "chat" }
                TextField {
                    id: chatModelField
                    Layout.fillWidth: true
                    visible: translateBox.currentValue === "chat"
                    text: view.controller.chatModel
                }
                Label { text: qsTr("LibreTranslate"); color: Theme.mutedColor; visible: translateBox.currentValue === "libretranslate" }
                TextField {
                    id: libreField
                    objectName: "serviceLibreUrl"
                    Layout.fillWidth: true
                    visible: translateBox.currentValue === "libretranslate"
                    text: view.controller.libreUrl
                    placeholderText: "http://127.0.0.1:5000"
                }
                Label { text: qsTr("Its key"); color: Theme.mutedColor; visible: translateBox.currentValue === "libretranslate" }
                TextField {
                    id: libreKeyField
                    Layout.fillWidth: true
                    visible: translateBox.currentValue === "libretranslate"
                    echoMode: TextInput.Password
                    placeholderText: view.controller.hasLibreKey ? qsTr("kept in the keyring") : qsTr("none")
                }
            }
            CheckBox {
                id: plainBox
                objectName: "servicePlainHttp"
                visible: view.plainHosts.length > 0
                Layout.fillWidth: true
                text: qsTr("Send audio over plain http to %1 (on this computer or your own network)").arg(view.plainHosts.join(", "))
                palette.windowText: Theme.inkColor
            }
            Text {
                objectName: "serviceError"
                Layout.fillWidth: true
                visible: text !== ""
                text: view.error !== "" ? view.error : view.controller.keyNote
                wrapMode: Text.WordWrap
                color: view.error !== "" ? Theme.accentRed : Theme.mutedColor
                font.pixelSize: 12
            }
        }
    }
}
