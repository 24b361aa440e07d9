import QtQuick
import Quelm
import Quelm.Controls

// One caption line: what was heard, small, with the speaker's dot when several spoke
// (or, for the user's own words in a "Both" session, a "You" label and an accent
// rule at its side), and its translation below in the serif face. `textScale` sizes the text and its
// gaps; `lineStyle` shows both texts, the translation only, or the heard text only (in
// the translation's place and face).
Item {
    id: block

    required property int index
    required property string src
    required property string dst
    required property var speaker
    required property bool mine
    property bool multiSpeaker: false
    property real textScale: 1
    property string lineStyle: "both"
    // The outline drawn around the text when it lies on nothing (the transparent overlay).
    property bool outlined: false
    property real sidePadding: 18

    // The translation's text became the selection (for copying it).
    signal selected(Item edit)

    readonly property bool showsDot: Rules.showsSpeakerDot(multiSpeaker, speaker)
    readonly property color dotColor: Theme.speakerColors[Rules.speakerColorIndex(speaker)]
    readonly property bool showsSource: lineStyle === "both" && src !== ""
    readonly property string mainText: lineStyle === "heard" ? src : dst

    // A line with nothing to show in this style takes no room.
    visible: mainText !== "" || showsSource || showsDot
    implicitHeight: visible ? column.implicitHeight : 0

    Rectangle {
        objectName: "ownRule"
        visible: block.mine
        x: block.sidePadding - Math.round(8 * block.textScale)
        width: Math.max(2, Math.round(2 * block.textScale))
        height: column.height
        radius: width / 2
        color: Theme.accentGreen
        opacity: 0.7
    }

    Column {
        id: column
        x: block.sidePadding
        width: block.width - 2 * block.sidePadding
        spacing: Math.round(3 * block.textScale)

        Row {
            id: sourceRow
            width: parent.width
            spacing: Math.round(5 * block.textScale)
            visible: block.showsDot || block.showsSource || block.mine

            Rectangle {
                objectName: "speakerDot"
                visible: block.showsDot
                anchors.verticalCenter: parent.verticalCenter
                width: 5 * block.textScale
                height: width
                radius: width / 2
                color: block.dotColor
            }
            Text {
                id: ownLabel
                objectName: "ownLabel"
                visible: block.mine
                text: Texts.ownLabel
                font.pixelSize: 11 * block.textScale
                font.weight: Font.DemiBold
                color: Theme.accentGreen
                style: block.outlined ? Text.Outline : Text.Normal
                styleColor: "black"
            }
            Text {
                objectName: "sourceText"
                visible: block.showsSource
                width: parent.width - (block.showsDot ? 2 * sourceRow.spacing : 0)
                       - (block.mine ? ownLabel.width + sourceRow.spacing : 0)
                text: block.src
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11 * block.textScale
                color: Theme.mutedColor
                style: block.outlined ? Text.Outline : Text.Normal
                styleColor: "black"
            }
        }

        SpacedText {
            objectName: "translationText"
            visible: !block.outlined
            width: parent.width
            text: block.outlined ? "" : block.mainText
            lineSpacing: 2 * block.textScale
            font.family: Theme.serifFamily
            font.pixelSize: 17 * block.textScale
            font.weight: Font.Medium
            color: Theme.inkColor
            onSelectedTextChanged: if (selectedText !== "") block.selected(this)
        }
        // A text edit draws no outline; on a see-through overlay the line is drawn as text.
        Text {
            objectName: "outlinedText"
            visible: block.outlined
            width: parent.width
            text: block.outlined ? block.mainText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeightMode: Text.FixedHeight
            lineHeight: Math.ceil(fontInfo.pixelSize * 1.3 + 2 * block.textScale)
            font.family: Theme.serifFamily
            font.pixelSize: 17 * block.textScale
            font.weight: Font.Medium
            color: Theme.inkColor
            style: Text.Outline
            styleColor: "black"
        }
    }
}
