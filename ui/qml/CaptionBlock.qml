import QtQuick
import Quelm

// One caption line: what was heard, small, with the speaker's dot when several spoke,
// and its translation below in the serif face.
Item {
    id: block

    required property int index
    required property string src
    required property string dst
    required property var speaker
    property bool multiSpeaker: false

    // The translation's text became the selection (for copying it).
    signal selected(Item edit)

    readonly property bool showsDot: Rules.showsSpeakerDot(multiSpeaker, speaker)
    readonly property color dotColor: Theme.speakerColors[Rules.speakerColorIndex(speaker)]

    implicitHeight: column.implicitHeight

    Column {
        id: column
        x: 18
        width: block.width - 36
        spacing: 3

        Row {
            id: sourceRow
            width: parent.width
            spacing: 5
            visible: block.showsDot || block.src !== ""

            Rectangle {
                objectName: "speakerDot"
                visible: block.showsDot
                anchors.verticalCenter: parent.verticalCenter
                width: 5
                height: 5
                radius: 2.5
                color: block.dotColor
            }
            Text {
                objectName: "sourceText"
                visible: block.src !== ""
                width: parent.width - (block.showsDot ? 10 : 0)
                text: block.src
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.mutedColor
            }
        }

        SpacedText {
            objectName: "translationText"
            width: parent.width
            text: block.dst
            font.family: Theme.serifFamily
            font.pixelSize: 17
            font.weight: Font.Medium
            color: Theme.inkColor
            onSelectedTextChanged: if (selectedText !== "") block.selected(this)
        }
    }
}
