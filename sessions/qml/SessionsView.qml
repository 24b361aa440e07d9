import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Quelm.Sessions
import Quelm.Controls

// The saved-sessions panel: one row per session, newest first, with playback and
// the session actions; reporting a row opens the report sheet with that session.
// Lists the folder each time it is shown; stops playback when it goes away.
Rectangle {
    id: root
    required property SessionServices services
    // The panel asks to be closed ("Done"); the presenter closes it.
    signal closeRequested()

    property alias viewModel: sessions
    property alias reportSheet: reportPopup

    implicitWidth: 360
    implicitHeight: 380
    width: 360
    height: 380
    color: Theme.backgroundColor

    SessionsViewModel {
        id: sessions
        services: root.services
    }

    function dismiss() {
        sessions.close()
        root.closeRequested()
    }

    onVisibleChanged: visible ? sessions.refresh() : sessions.close()
    Component.onDestruction: sessions.close()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SheetHeader {
            Layout.fillWidth: true
            title: SessionStrings.sessionsTitle
            buttonText: SessionStrings.done
            onButtonClicked: root.dismiss()
        }

        Item {
            objectName: "emptyState"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: sessions.empty
            Column {
                anchors.centerIn: parent
                width: parent.width - 32
                spacing: 6
                Text {
                    objectName: "emptyTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: SessionStrings.empty
                    textFormat: Text.PlainText
                    color: Theme.inkColor
                    font.family: Theme.serifFamily
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "emptyDetail"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: SessionStrings.emptyDetail
                    textFormat: Text.PlainText
                    color: Theme.mutedColor
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                }
            }
        }

        ListView {
            id: list
            objectName: "sessionList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !sessions.empty
            clip: true
            model: sessions
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            delegate: SessionRow {
                onToggle: sessions.toggle(index)
                onOpenTranscript: sessions.openTranscript(index)
                onExportAs: (format) => sessions.exportSubtitles(index, format)
                onReveal: sessions.reveal(index)
                onReport: sessions.report(index)
                onTrash: sessions.trash(index)
            }
        }

        Text {
            objectName: "actionError"
            Layout.fillWidth: true
            Layout.margins: 12
            visible: sessions.actionError !== ""
            text: sessions.actionError
            textFormat: Text.PlainText
            color: Theme.accentRed
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
    }

    Popup {
        id: reportPopup
        objectName: "reportPopup"
        parent: T.Overlay.overlay
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        visible: sessions.reporting
        onClosed: sessions.endReport()
        background: Rectangle { color: Theme.backgroundColor }
        contentItem: Loader {
            active: sessions.reporting
            sourceComponent: ReportView {
                services: root.services
                preselectedId: sessions.reportingId
                onCloseRequested: sessions.endReport()
            }
        }
    }
}
