import QtQuick
import Quelm
import Quelm.Controls

// Below the last line: a short placeholder while an utterance is heard, the unsettled
// text (and, with the preview on, its provisional translation), or a long placeholder
// while a translation is awaited.
Item {
    id: slot

    required property AppModel model
    property real textScale: 1
    property string lineStyle: "both"
    readonly property int form: Rules.previewForm(model.interim, model.working)
    // Heard text only: the provisional translation has no place either.
    readonly property bool showsTranslation: model.showPreview && model.interimDst !== "" && lineStyle !== "heard"

    implicitHeight: form === Rules.NoPreview ? 0
                  : form === Rules.PreviewText ? preview.implicitHeight
                  : placeholder.implicitHeight

    LinePlaceholder {
        id: placeholder
        objectName: "previewPlaceholder"
        x: 18
        visible: slot.form === Rules.HeardPlaceholder || slot.form === Rules.WorkingPlaceholder
        width: Math.round(Rules.placeholderWidth(slot.form) * slot.textScale)
        implicitHeight: Math.round(8 * slot.textScale)
        radius: 4 * slot.textScale
    }

    Column {
        id: preview
        objectName: "previewBlock"
        x: 18
        width: slot.width - 36
        spacing: Math.round(3 * slot.textScale)
        visible: slot.form === Rules.PreviewText

        Row {
            id: previewRow
            width: parent.width
            spacing: Math.round(5 * slot.textScale)
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 5 * slot.textScale
                height: width
                radius: width / 2
                color: Theme.accentGreen
            }
            // The user's own side of a "Both" session is speaking.
            Text {
                id: previewYou
                objectName: "previewYou"
                visible: slot.model.interimMine === true
                text: Texts.ownLabel
                font.pixelSize: 12 * slot.textScale
                font.weight: Font.DemiBold
                color: Theme.accentGreen
            }
            Text {
                objectName: "previewSource"
                width: parent.width - 2 * previewRow.spacing - (previewYou.visible ? previewYou.width + previewRow.spacing : 0)
                text: slot.model.interim
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12 * slot.textScale
                font.italic: true
                color: Theme.mutedColor
            }
        }
        SpacedText {
            objectName: "previewTranslation"
            visible: slot.showsTranslation
            width: parent.width
            text: slot.model.interimDst
            selectByMouse: false
            font.family: Theme.serifFamily
            lineSpacing: 2 * slot.textScale
            font.pixelSize: 17 * slot.textScale
            font.weight: Font.Medium
            font.italic: true
            color: Theme.inkColor
            opacity: 0.45
        }
    }
}
