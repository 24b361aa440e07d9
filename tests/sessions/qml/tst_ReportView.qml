import QtQuick
import QtTest
import Quelm.Sessions

// The sheets go on a visible stage (a TestCase itself is invisible).
Item {
    id: stage
    width: 460
    height: 480

    TestCase {
        id: test
        name: "ReportView"
        when: windowShown
        width: 420
        height: 420

        readonly property string older: "quelm-de-fr-2026-01-05_09-30"
        readonly property string newer: "quelm-pt-BR-en-2026-01-06_10-00"

        Component {
            id: sheetComponent
            ReportView { services: harness.services }
        }

        SignalSpy { id: closing; signalName: "closeRequested" }

        function init() {
            harness.reset()
            harness.addSession(older, true, true, "2026-01-05T09:40:00")
            harness.addSession(newer, true, false, "2026-01-06T10:30:00")
            tryVerify(function() { return harness.signedIn }, 10000, "signed in to the backend stand-in")
        }

        function open(preselected) {
            const sheet = createTemporaryObject(sheetComponent, stage, preselected ? { preselectedId: preselected } : {})
            verify(sheet)
            // Positioners and layouts settle on the first frame.
            waitForRendering(sheet)
            closing.clear()
            closing.target = sheet
            return sheet
        }
        function child(sheet, name) {
            const item = findChild(sheet, name)
            verify(item, name)
            return item
        }
        function type(sheet, text) {
            const editor = child(sheet, "noteEditor")
            editor.forceActiveFocus()
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function test_headerAndTexts() {
            const sheet = open()
            compare(child(sheet, "sheetTitle").text, "Report a problem")
            compare(child(sheet, "sheetCloseButton").text, "Close")
            compare(child(sheet, "mailButton").text, "Prefer email? help@example.com")
            compare(child(sheet, "sendLabel").text, "Send")
            compare(sheet.width, 400)
        }

        function test_sendNeedsANoteOrASession() {
            const sheet = open()
            const send = child(sheet, "sendButton")
            const picker = child(sheet, "sessionPicker")
            compare(picker.currentText, "None")
            verify(!send.enabled)

            type(sheet, "x")
            verify(send.enabled)
            keyClick(Qt.Key_Backspace)
            compare(sheet.viewModel.note, "")
            verify(!send.enabled)

            // A note of spaces counts.
            type(sheet, "  ")
            verify(send.enabled)
            child(sheet, "noteEditor").text = ""
            verify(!send.enabled)

            picker.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(picker.currentIndex, 1)
            verify(send.enabled)
        }

        function test_offersNoneFirstThenTheSessionsNewestFirst() {
            const sheet = open()
            compare(child(sheet, "sessionPicker").model, [
                "None",
                "Portuguese (Brazil) → English · Jan 6, 2026, 10:30 AM",
                "German → French · Jan 5, 2026, 9:40 AM"])
        }

        function test_aRowsSessionIsPreselected() {
            const sheet = open(older)
            const picker = child(sheet, "sessionPicker")
            compare(picker.currentIndex, 2)
            compare(picker.currentText, "German → French · Jan 5, 2026, 9:40 AM")
            verify(child(sheet, "sendButton").enabled)
        }

        function test_sendsTheReportAndClosesShortlyAfter() {
            const before = harness.reportCount()
            const sheet = open(older)
            type(sheet, "The second line repeated")
            const send = child(sheet, "sendButton")
            mouseClick(send)
            compare(child(sheet, "sendLabel").text, "Sending…")
            compare(send.opacity, 0.6)
            verify(!send.enabled)

            tryCompare(child(sheet, "sendLabel"), "text", "Sent — thank you!", 20000)
            verify(send.showsCheckmark)
            verify(!send.enabled)
            compare(send.opacity, 1)
            compare(harness.reportCount(), before + 1)
            compare(harness.lastReportNote(), "The second line repeated")
            verify(harness.lastReportHasAudio())
            verify(harness.lastReportHasTranscript())

            harness.advance(1.1)
            compare(closing.count, 0)
            harness.advance(0.1)
            compare(closing.count, 1)
        }

        function test_aFailedSendCanBeRetried() {
            const before = harness.reportCount()
            harness.failNextReport()
            const sheet = open()
            type(sheet, "Nothing was shown")
            const send = child(sheet, "sendButton")
            mouseClick(send)
            tryCompare(child(sheet, "sendLabel"), "text", "Failed — click to retry", 20000)
            verify(send.enabled)
            verify(!send.showsCheckmark)
            compare(sheet.viewModel.note, "Nothing was shown")
            compare(harness.reportCount(), before)

            mouseClick(send)
            compare(child(sheet, "sendLabel").text, "Sending…")
            tryCompare(child(sheet, "sendLabel"), "text", "Sent — thank you!", 20000)
            compare(harness.reportCount(), before + 1)
            verify(!harness.lastReportHasAudio())
        }

        function test_theMailButtonOpensAMessageAndTheSheetStays() {
            const sheet = open()
            mouseClick(child(sheet, "mailButton"))
            compare(harness.openedUrls(), [
                "mailto:help@example.com?subject=Quelm%20for%20Linux%20feedback"
                + "&body=%0D%0A%0D%0A%E2%80%94%0D%0AQuelm%200.1.0%20%2842%29%20%C2%B7%20"
                + "Debian%20GNU%2FLinux%2012%20%28bookworm%29%2C%20Linux%206.1.0"])
            compare(closing.count, 0)
        }

        function test_closeAsksToClose() {
            const sheet = open()
            mouseClick(child(sheet, "sheetCloseButton"))
            compare(closing.count, 1)
        }
    }
}
