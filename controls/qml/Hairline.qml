import QtQuick

// A 1-point rule between parts of the window.
Rectangle {
    implicitHeight: 1
    color: Theme.hairlineColor
}
