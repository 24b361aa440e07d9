import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quelm.Sessions
import Quelm.Controls

// The "Report a problem" sheet: a note, an optional saved session to attach,
// Send with its progress, and a mail message instead. Reads the saved sessions
// when it appears; asks to be closed 1.2 seconds after a successful send.
Rectangle {
    id: root
    required property SessionServices services
    // The session to attach when the sheet opens (a row's report button); empty for none.
    property string preselectedId
    signal closeRequested()

    property alias viewModel: feedback

    implicitWidth: 400
    width: 400
    implicitHeight: layout.implicitHeight
    height: implicitHeight
    color: Theme.backgroundColor

    FeedbackViewModel {
        id: feedback
        services: root.services
        preselectedId: root.preselectedId
        onCloseRequested: root.closeRequested()
    }

    Component.onCompleted: feedback.appear()

    ColumnLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        SheetHeader {
            Layout.fillWidth: true
            title: SessionStrings.reportTitle
            buttonText: SessionStrings.close
            onButtonClicked: root.closeRequested()
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 14

            Text {
                text: SessionStrings.notePrompt
                textFormat: Text.PlainText
                color: Theme.mutedColor
                font.pixelSize: 12
            }

            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: 110
                background: Rectangle {
                    color: Theme.surfaceColor
                    radius: 8
                }
                TextArea {
                    id: noteEditor
                    objectName: "noteEditor"
                    text: feedback.note
                    onTextChanged: feedback.note = text
                    color: Theme.inkColor
                    selectionColor: Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g,
                                            Theme.accentGreen.b, 0.35)
                    selectedTextColor: Theme.inkColor
                    font.pixelSize: 13
                    padding: 8
                    wrapMode: TextArea.Wrap
                    background: null
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    text: SessionStrings.attachSession
                    textFormat: Text.PlainText
                    color: Theme.inkColor
                    font.pixelSize: 12
                }
                ComboBox {
                    id: picker
                    objectName: "sessionPicker"
                    Layout.fillWidth: true
                    model: feedback.choices
                    currentIndex: feedback.attachedIndex
                    onActivated: (index) => feedback.attachedIndex = index
                    font.pixelSize: 12
                    palette.button: Theme.surfaceColor
                    palette.buttonText: Theme.inkColor
                    palette.text: Theme.inkColor
                    palette.window: Theme.surfaceColor
                    palette.windowText: Theme.inkColor
                    palette.base: Theme.surfaceColor
                    palette.highlight: Theme.accentGreen
                    palette.highlightedText: Theme.backgroundColor
                    // Session titles come from file names: shown as typed, never as markup.
                    delegate: ItemDelegate {
                        id: choice
                        required property int index
                        required property string modelData
                        objectName: "sessionChoice"
                        width: ListView.view ? ListView.view.width : implicitWidth
                        text: modelData
                        font.pixelSize: picker.font.pixelSize
                        font.weight: picker.currentIndex === index ? Font.DemiBold : Font.Normal
                        highlighted: picker.highlightedIndex === index
                        hoverEnabled: picker.hoverEnabled
                        contentItem: Text {
                            text: choice.text
                            textFormat: Text.PlainText
                            font: choice.font
                            color: choice.highlighted ? picker.palette.highlightedText : picker.palette.text
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }

            Text {
                Layout.fillWidth: true
                text: SessionStrings.attachNotice
                textFormat: Text.PlainText
                color: Theme.mutedColor
                font.pixelSize: 11
                wrapMode: Text.Wrap
            }

            RowLayout {
                Layout.fillWidth: true
                AbstractButton {
                    id: sendButton
                    objectName: "sendButton"
                    enabled: feedback.sendEnabled
                    opacity: feedback.sendOpacity
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 7
                    bottomPadding: 7
                    text: feedback.sendLabel
                    property bool showsCheckmark: feedback.sendShowsCheckmark
                    contentItem: Row {
                        spacing: 5
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: sendButton.showsCheckmark
                            width: 13
                            height: 13
                            name: "check-circle"
                            color: Theme.backgroundColor
                        }
                        Text {
                            objectName: "sendLabel"
                            text: sendButton.text
                            textFormat: Text.PlainText
                            color: Theme.backgroundColor
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                    }
                    background: Rectangle {
                        radius: height / 2
                        color: Theme.accentGreen
                    }
                    onClicked: feedback.send()
                }
                Item { Layout.fillWidth: true }
                PlainButton {
                    objectName: "mailButton"
                    text: feedback.mailText
                    pixelSize: 11
                    textColor: Theme.mutedColor
                    onClicked: feedback.openMail()
                }
            }
        }
    }
}
