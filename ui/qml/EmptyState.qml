import QtQuick
import Quelm
import Quelm.Controls

// Before anything was heard: what to do, for the chosen input, and where to switch it.
Column {
    id: empty

    required property string input
    readonly property string title: Texts.emptyTitle(input)
    readonly property string body: Texts.emptyBody(input)
    readonly property string hintIcon: Texts.hintIcon(input)

    topPadding: 64
    spacing: 8

    function escaped(s) {
        return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    Text {
        objectName: "emptyTitle"
        width: empty.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: empty.title
        textFormat: Text.PlainText
        font.family: Theme.serifFamily
        font.pixelSize: 19
        font.weight: Font.Medium
        color: Theme.inkColor
    }
    Text {
        objectName: "emptyBody"
        width: empty.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: empty.body
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.mutedColor
    }
    Text {
        objectName: "emptyHint"
        width: empty.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        // The icon sits in the sentence where the words point at it.
        textFormat: Text.RichText
        text: empty.escaped(Texts.hintBeforeIcon(empty.input))
              + " <img src=\"image://icon/" + empty.hintIcon + "/" + Theme.mutedColor.toString().substring(1)
              + "\" width=\"10\" height=\"10\"> " + empty.escaped(Texts.hintAfterIcon)
        font.pixelSize: 11
        color: Theme.mutedColor
        opacity: 0.8
    }
}
