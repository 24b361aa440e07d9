import QtQuick
import Quelm

// The caption look's keys in a window: Ctrl+Plus, Ctrl+Minus and Ctrl+0 for the text
// size, Ctrl+Shift+O into and out of the overlay. Each window has its own, as
// shortcuts belong to one window.
Item {
    id: keys

    required property CaptionLook look
    property bool enabled: true

    Shortcut {
        // Plus is Shift+= on many keyboards; Ctrl+= saves reaching for Shift.
        sequences: ["Ctrl++", "Ctrl+="]
        context: Qt.WindowShortcut
        enabled: keys.enabled
        onActivated: keys.look.largerText()
    }
    Shortcut {
        sequences: ["Ctrl+-"]
        context: Qt.WindowShortcut
        enabled: keys.enabled
        onActivated: keys.look.smallerText()
    }
    Shortcut {
        sequences: ["Ctrl+0"]
        context: Qt.WindowShortcut
        enabled: keys.enabled
        onActivated: keys.look.resetTextSize()
    }
    Shortcut {
        sequences: ["Ctrl+Shift+O"]
        context: Qt.WindowShortcut
        enabled: keys.enabled
        onActivated: keys.look.overlay = !keys.look.overlay
    }
}
