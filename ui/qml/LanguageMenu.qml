import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quelm
import Quelm.Controls

// A language choice of the top bar: the language's name and a chevron, opening the
// sorted language table. The source side also offers "Auto-detect". Choosing an item
// assigns the language even when it is already chosen (which restarts a running session).
Item {
    id: control

    required property AppModel model
    property bool source: false
    readonly property string code: source ? model.sourceLang : model.targetLang
    readonly property string label: model.languageName(code)
    readonly property alias menu: menu

    // Whole points: a layout hands out whole points, and a name a fraction short is cut.
    implicitWidth: Math.max(44, Math.ceil(row.implicitWidth))
    implicitHeight: row.implicitHeight
    Layout.minimumWidth: 44
    Layout.maximumWidth: Math.ceil(row.implicitWidth)
    Layout.fillWidth: true

    function choose(newCode) {
        if (source)
            model.sourceLang = newCode
        else
            model.targetLang = newCode
    }

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 4
        Text {
            id: name
            Layout.fillWidth: true
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.ceil(implicitWidth)
            text: control.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.inkColor
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Icon {
            Layout.alignment: Qt.AlignVCenter
            name: "chevron-down"
            size: 7
            color: Theme.mutedColor
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    TapHandler {
        onTapped: menu.popup(control, 0, control.height + 4)
    }

    Accessible.role: Accessible.ButtonMenu
    Accessible.name: label

    // Only the source side can detect the language by itself.
    Component.onCompleted: {
        if (!source)
            return
        menu.insertItem(0, autoDetectItem.createObject(menu.contentItem))
        menu.insertItem(1, separator.createObject(menu.contentItem))
    }

    Component {
        id: autoDetectItem
        QuelmMenuItem {
            text: Texts.autoDetect
            marked: control.code === "auto"
            onTriggered: control.choose("auto")
        }
    }

    Component {
        id: separator
        QuelmMenuSeparator {}
    }

    QuelmMenu {
        id: menu
        objectName: control.source ? "sourceLanguageMenu" : "targetLanguageMenu"

        Instantiator {
            model: control.model.languageTable
            delegate: QuelmMenuItem {
                required property var modelData
                text: modelData.name
                marked: modelData.code === control.code
                onTriggered: control.choose(modelData.code)
            }
            onObjectAdded: (index, object) => menu.insertItem(index + (control.source ? 2 : 0), object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
