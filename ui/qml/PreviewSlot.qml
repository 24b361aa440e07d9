import QtQuick
import Quelm

// Below the last line: a short placeholder while an utterance is heard, the unsettled
// text (and, with the preview on, its provisional translation), or a long placeholder
// while a translation is awaited.
Item {
    id: slot

    required property QtObject model
    readonly property int form: Rules.previewForm(model.interim, model.working)
    readonly property bool showsTranslation: model.showPreview && model.interimDst !== ""

    implicitHeight: form === Rules.NoPreview ? 0
                  : form === Rules.PreviewText ? preview.implicitHeight
                  : placeholder.implicitHeight

    LinePlaceholder {
        id: placeholder
        objectName: "previewPlaceholder"
        x: 18
        visible: slot.form === Rules.HeardPlaceholder || slot.form === Rules.WorkingPlaceholder
        width: Rules.placeholderWidth(slot.form)
    }

    Column {
        id: preview
        objectName: "previewBlock"
        x: 18
        width: slot.width - 36
        spacing: 3
        visible: slot.form === Rules.PreviewText

        Row {
            width: parent.width
            spacing: 5
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 5
                height: 5
                radius: 2.5
                color: Theme.accentGreen
            }
            Text {
                objectName: "previewSource"
                width: parent.width - 10
                text: slot.model.interim
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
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
            font.pixelSize: 17
            font.weight: Font.Medium
            font.italic: true
            color: Theme.inkColor
            opacity: 0.45
        }
    }
}
