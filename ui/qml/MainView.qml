import QtQuick
import QtQuick.Layouts
import Quelm
import Quelm.Controls
import Quelm.Sessions

// The main view: the top bar, the update banner, the captions and the bottom bar, and
// the saved-sessions and problem-report sheets.
Rectangle {
    id: view

    required property AppModel model
    required property AccountBridge account
    required property WindowBehavior windowBehavior
    required property SessionServices sessionServices
    property bool showSessions: false
    property bool showFeedback: false
    // Whether the settings menu offers "Service…".
    property bool serviceOffered: false

    signal chooseService()
    readonly property bool pinned: windowBehavior.pinned
    readonly property bool hasUpdate: model.update !== undefined && model.update !== null
    // The window grows to hold an open sheet (and the report sheet a session row opens).
    readonly property int sheetMargin: 24
    readonly property int sheetWidth: Math.max(
        sessionsSheet.visible ? sessionsSheet.implicitWidth : 0,
        feedbackSheet.visible ? feedbackSheet.implicitWidth : 0,
        rowReport && rowReport.visible ? rowReport.implicitWidth : 0) + sheetMargin
    readonly property int sheetHeight: Math.max(
        sessionsSheet.visible ? sessionsSheet.implicitHeight : 0,
        feedbackSheet.visible ? feedbackSheet.implicitHeight : 0,
        rowReport && rowReport.visible ? rowReport.implicitHeight : 0) + sheetMargin
    readonly property var rowReport: sessionsSheet.body ? sessionsSheet.body.reportSheet : null

    objectName: "mainView"
    color: Theme.backgroundColor

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TopBar {
            objectName: "topBar"
            Layout.fillWidth: true
            model: view.model
            pinned: view.pinned
            serviceOffered: view.serviceOffered
            onTogglePin: view.windowBehavior.pinned = !view.pinned
            onOpenSessions: view.showSessions = true
            onReportProblem: view.showFeedback = true
            onSignOut: view.account.signOut()
            onChooseService: view.chooseService()
        }
        Hairline {
            Layout.fillWidth: true
        }
        UpdateBanner {
            objectName: "updateBanner"
            Layout.fillWidth: true
            visible: view.hasUpdate
            model: view.model
        }
        CaptionView {
            objectName: "captionView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: view.model
        }
        Hairline {
            Layout.fillWidth: true
        }
        BottomBar {
            id: bottomBar
            objectName: "bottomBar"
            Layout.fillWidth: true
            model: view.model
        }
    }

    // The space bar starts and stops, as the button does, unless a sheet is open.
    Shortcut {
        sequences: ["Space"]
        context: Qt.WindowShortcut
        enabled: view.visible && !view.showSessions && !view.showFeedback
        // A held key repeats; it must not stop the session it just started.
        autoRepeat: false
        onActivated: bottomBar.button.trigger()
    }

    LookShortcuts {
        look: view.model.look
        enabled: view.visible && !view.showSessions && !view.showFeedback
    }

    onShowSessionsChanged: showSessions ? sessionsSheet.open() : sessionsSheet.close()
    onShowFeedbackChanged: showFeedback ? feedbackSheet.open() : feedbackSheet.close()

    Sheet {
        id: sessionsSheet
        objectName: "sessionsSheet"
        sheetContent: SessionsView {
            objectName: "sessionsView"
            services: view.sessionServices
        }
        onClosed: view.showSessions = false
    }

    Sheet {
        id: feedbackSheet
        objectName: "feedbackSheet"
        sheetContent: ReportView {
            objectName: "feedbackView"
            services: view.sessionServices
        }
        onClosed: view.showFeedback = false
    }

    // Every time the main view appears, look for a newer release.
    Component.onCompleted: model.checkForUpdate()
}
