import QtQuick

// A bundled icon, named by its file in ui/icons, in one colour.
Item {
    id: icon

    property string name
    property color color: Theme.mutedColor
    property real size: 12

    implicitWidth: size
    implicitHeight: size

    Image {
        anchors.fill: parent
        // Drawn at twice the size and scaled down, so it stays crisp on dense screens too.
        sourceSize: Qt.size(Math.ceil(icon.size * 2), Math.ceil(icon.size * 2))
        source: icon.name === "" ? "" : "image://icon/" + icon.name + "/" + icon.color.toString().substring(1)
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
    }
}
