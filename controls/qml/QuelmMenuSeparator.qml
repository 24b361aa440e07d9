import QtQuick
import QtQuick.Controls.Basic

// A divider between groups of menu items.
MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    contentItem: Rectangle {
        implicitHeight: 1
        color: Theme.hairlineColor
    }
}
