import QtQuick
import Quelm
import Quelm.Controls

// Plain text with extra space between its lines, optionally selectable for copying.
TextEdit {
    id: text

    property real lineSpacing: 2

    readOnly: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    selectByMouse: true
    persistentSelection: true
    selectionColor: Theme.selectionColor
    selectedTextColor: Theme.inkColor
    // Selecting must not take the keyboard: the space bar belongs to Start/Stop.
    activeFocusOnPress: false
    activeFocusOnTab: false

    onTextChanged: TextSpacing.setLineSpacing(textDocument, lineSpacing)
    Component.onCompleted: TextSpacing.setLineSpacing(textDocument, lineSpacing)
}
