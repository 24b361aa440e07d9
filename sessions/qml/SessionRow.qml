import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quelm.Sessions
import Quelm.Controls

// One saved session in the sessions sheet: play or pause, title and date
// (opens the transcript), export, reveal, report, trash; a hairline below.
Item {
    id: row
    required property int index
    required property string sessionId
    required property string title
    required property string subtitle
    required property bool hasRecording
    required property bool hasTranscript
    required property bool playing
    required property string playHelp
    required property string titleHelp
    required property bool canExport
    required property string exportHelp

    signal toggle()
    signal openTranscript()
    signal exportAs(string format)
    signal reveal()
    signal report()
    signal trash()

    implicitHeight: content.implicitHeight + 20 + 1
    width: ListView.view ? ListView.view.width : implicitWidth

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 10
        spacing: 10

        // The play item keeps its place when there is no recording.
        Item {
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            PlainButton {
                id: playButton
                objectName: "playButton"
                anchors.fill: parent
                visible: row.hasRecording
                help: row.playHelp
                symbol: row.playing ? "pause" : "play"
                symbolSize: 11
                textColor: row.playing ? Theme.accentGreen : Theme.inkColor
                background: Rectangle {
                    radius: width / 2
                    color: Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g, Theme.accentGreen.b,
                                   row.playing ? 0.25 : 0.12)
                }
                onClicked: row.toggle()
            }
        }

        AbstractButton {
            id: titleButton
            objectName: "titleButton"
            Layout.fillWidth: true
            enabled: row.hasTranscript
            hoverEnabled: true
            property string help: row.titleHelp
            ToolTip.visible: hovered && help.length > 0
            ToolTip.text: help
            ToolTip.delay: 600
            contentItem: Column {
                spacing: 2
                Text {
                    objectName: "rowTitle"
                    width: parent.width
                    text: row.title
                    textFormat: Text.PlainText
                    color: Theme.inkColor
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "rowSubtitle"
                    width: parent.width
                    text: row.subtitle
                    textFormat: Text.PlainText
                    color: Theme.mutedColor
                    font.pixelSize: 11
                    elide: Text.ElideRight
                }
            }
            // The whole rectangle takes the click, not only the text.
            background: Rectangle { color: "transparent" }
            onClicked: row.openTranscript()
        }

        PlainButton {
            id: exportButton
            objectName: "exportButton"
            enabled: row.canExport
            help: row.exportHelp
            symbol: "share"
            textColor: Theme.mutedColor
            onClicked: exportMenu.popup(exportButton, 0, exportButton.height)
            Menu {
                id: exportMenu
                objectName: "exportMenu"
                MenuItem {
                    objectName: "exportSrt"
                    text: SessionStrings.exportSrt
                    onTriggered: row.exportAs("srt")
                }
                MenuItem {
                    objectName: "exportVtt"
                    text: SessionStrings.exportVtt
                    onTriggered: row.exportAs("vtt")
                }
            }
        }
        PlainButton {
            objectName: "revealButton"
            help: SessionStrings.showInFileManager
            symbol: "magnifier"
            textColor: Theme.mutedColor
            onClicked: row.reveal()
        }
        PlainButton {
            objectName: "reportButton"
            help: SessionStrings.reportSession
            symbol: "flag"
            textColor: Theme.mutedColor
            onClicked: row.report()
        }
        PlainButton {
            objectName: "trashButton"
            help: SessionStrings.moveToTrash
            symbol: "trash"
            textColor: Theme.mutedColor
            onClicked: row.trash()
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.hairlineColor
    }
}
