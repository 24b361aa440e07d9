import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quelm
import Quelm.Controls

// A newer release: its version, its first note, the download, the release page, and
// a way to put it off until the next check.
Rectangle {
    id: banner

    required property AppModel model
    readonly property var update: model.update
    readonly property bool hasUpdate: update !== undefined && update !== null
    readonly property string title: hasUpdate ? Texts.updateTitle(update.version, update.build) : ""
    readonly property string note: hasUpdate && update.notes.length > 0 ? update.notes[0] : ""

    color: Theme.withAlpha(Theme.accentGreen, 0.1)
    implicitHeight: row.implicitHeight + 16

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 8

        Icon {
            Layout.alignment: Qt.AlignVCenter
            name: "download"
            size: 11
            color: Theme.accentGreen
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
                objectName: "updateTitle"
                Layout.fillWidth: true
                text: banner.title
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Theme.inkColor
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                objectName: "updateNote"
                Layout.fillWidth: true
                visible: banner.note !== ""
                text: banner.note
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: Theme.mutedColor
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        TextButton {
            objectName: "downloadButton"
            text: Texts.download
            pixelSize: 11
            weight: Font.DemiBold
            color: Theme.accentGreen
            help: Texts.downloadHelp
            onClicked: Qt.openUrlExternally(banner.update.dmg)
        }
        TextButton {
            objectName: "whatsNewButton"
            text: Texts.whatsNew
            pixelSize: 10
            color: Theme.mutedColor
            onClicked: Qt.openUrlExternally(banner.update.url)
        }
        IconButton {
            objectName: "dismissUpdateButton"
            icon: "close"
            iconSize: 9
            color: Theme.mutedColor
            help: Texts.notNow
            onClicked: banner.model.dismissUpdate()
        }
    }
}
