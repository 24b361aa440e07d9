import QtQuick
import QtQuick.Layouts
import Quelm
import Quelm.Controls

// The languages, the input and the window's tools, in one row.
Item {
    id: bar

    required property AppModel model
    required property bool pinned
    // Whether the settings menu offers "Service…".
    property bool serviceOffered: false

    signal togglePin()
    signal openSessions()
    signal reportProblem()
    signal signOut()
    signal chooseService()

    implicitHeight: row.implicitHeight + 24

    RowLayout {
        id: row
        anchors.fill: parent
        // The window manager draws the window's buttons in its own title bar, so the
        // bar needs no room for them.
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 8

        LanguageMenu {
            objectName: "sourceLanguage"
            model: bar.model
            source: true
        }
        IconButton {
            objectName: "swapButton"
            icon: "swap"
            iconSize: 9
            color: Theme.mutedColor
            help: Texts.swapHelp
            onClicked: bar.model.swapLanguages()
        }
        LanguageMenu {
            objectName: "targetLanguage"
            model: bar.model
            source: false
        }
        InputMenu {
            objectName: "inputButton"
            model: bar.model
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
        }
        IconButton {
            objectName: "pinButton"
            icon: Texts.pinIcon(bar.pinned)
            color: bar.pinned ? Theme.accentGreen : Theme.mutedColor
            help: Texts.pinHelp(bar.pinned)
            onClicked: bar.togglePin()
        }
        IconButton {
            objectName: "sessionsButton"
            icon: "history"
            help: Texts.sessionsHelp
            onClicked: bar.openSessions()
        }
        IconButton {
            objectName: "overlayButton"
            icon: "overlay"
            help: LookTexts.overlayHelp + " (Ctrl+Shift+O)"
            onClicked: bar.model.look.overlay = true
        }
        SettingsMenu {
            objectName: "settingsButton"
            model: bar.model
            serviceOffered: bar.serviceOffered
            onEnterOverlay: bar.model.look.overlay = true
            onReportProblem: bar.reportProblem()
            onSignOut: bar.signOut()
            onChooseService: bar.chooseService()
        }
    }
}
