import QtQuick
import QtQuick.Controls
import QtTest
import Quelm.Sessions

// The sheets go on a visible stage (a TestCase itself is invisible).
Item {
    id: stage
    width: 460
    height: 480

    TestCase {
        id: test
        name: "SessionsView"
        when: windowShown
        width: 460
        height: 480

        Component {
            id: sheetComponent
            SessionsView { services: harness.services }
        }

        SignalSpy { id: closing; signalName: "closeRequested" }

        function init() {
            harness.reset()
        }

        function open() {
            const sheet = createTemporaryObject(sheetComponent, stage)
            verify(sheet)
            // Positioners and layouts settle on the first frame.
            waitForRendering(sheet)
            closing.clear()
            closing.target = sheet
            return sheet
        }
        function child(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found
        }
        function row(sheet, i) {
            const list = child(sheet, "sessionList")
            list.forceLayout()
            const item = list.itemAtIndex(i)
            verify(item, "row " + i)
            return item
        }
        function addThree() {
            harness.addSession("quelm-de-fr-2026-01-05_09-30", true, true, "2026-01-05T09:40:00", true)
            harness.addSession("quelm-auto-en-2026-01-04_08-00", true, false, "2026-01-04T08:00:00")
            harness.addSession("meeting", false, true, "2026-01-03T08:00:00")
        }

        function test_anEmptyFolderShowsTheEmptyState() {
            const sheet = open()
            compare(sheet.width, 360)
            compare(sheet.height, 380)
            compare(child(sheet, "sheetTitle").text, "Sessions")
            compare(child(sheet, "sheetCloseButton").text, "Done")
            verify(child(sheet, "emptyState").visible)
            verify(!child(sheet, "sessionList").visible)
            compare(child(sheet, "emptyTitle").text, "No saved sessions yet.")
            compare(child(sheet, "emptyDetail").text, "Recordings and transcripts land here each time you press Stop.")
        }

        function test_showsOneRowPerSessionNewestFirst() {
            addThree()
            const sheet = open()
            verify(!child(sheet, "emptyState").visible)
            compare(child(sheet, "sessionList").count, 3)

            const both = row(sheet, 0)
            compare(child(both, "rowTitle").text, "German → French")
            compare(child(both, "rowSubtitle").text, "Jan 5, 2026, 9:40 AM")
            verify(child(both, "playButton").visible)
            compare(child(both, "playButton").symbol, "play")
            compare(child(both, "playButton").help, "Play recording")
            verify(child(both, "titleButton").enabled)
            compare(child(both, "titleButton").help, "Open transcript")
            compare(child(both, "revealButton").help, "Show in file manager")
            compare(child(both, "reportButton").help, "Report a problem with this session")
            compare(child(both, "trashButton").help, "Move to Trash")
            verify(child(both, "exportButton").enabled)
            compare(child(both, "exportButton").help, "Export subtitles")

            const recordingOnly = row(sheet, 1)
            compare(child(recordingOnly, "rowTitle").text, "Auto-detect → English")
            compare(child(recordingOnly, "rowSubtitle").text, "Jan 4, 2026, 8:00 AM · no transcript")
            verify(!child(recordingOnly, "titleButton").enabled)
            compare(child(recordingOnly, "titleButton").help, "No transcript for this session")
            verify(!child(recordingOnly, "exportButton").enabled)
            compare(child(recordingOnly, "exportButton").help, "No subtitle timing was saved with this session")

            // Without a recording the play item is an empty space of its size.
            const transcriptOnly = row(sheet, 2)
            compare(child(transcriptOnly, "rowTitle").text, "meeting")
            const play = child(transcriptOnly, "playButton")
            verify(!play.visible)
            compare(play.parent.width, 22)
            compare(play.parent.height, 22)
            compare(child(transcriptOnly, "titleButton").x, child(both, "titleButton").x)
        }

        function test_theTitleOpensTheTranscript() {
            addThree()
            const sheet = open()
            mouseClick(child(row(sheet, 2), "titleButton"))
            mouseClick(child(row(sheet, 1), "titleButton"))
            compare(harness.desktopCalls(), ["open " + harness.folder() + "/meeting.txt"])
        }

        function test_revealShowsTheSessionsFiles() {
            addThree()
            const sheet = open()
            mouseClick(child(row(sheet, 0), "revealButton"))
            const base = harness.folder() + "/quelm-de-fr-2026-01-05_09-30"
            compare(harness.desktopCalls(), ["reveal " + base + ".txt|" + base + ".caf"])
        }

        function test_playingARowShowsPauseUntilTheRecordingEnds() {
            addThree()
            const sheet = open()
            const play = child(row(sheet, 0), "playButton")
            mouseClick(play)
            compare(play.symbol, "pause")
            compare(play.help, "Pause")
            compare(play.background.color.a, 0.25)
            // Half a second of recording, or no sound server at all: either way it ends by itself.
            tryCompare(play, "symbol", "play", 10000)
            compare(play.help, "Play recording")
            compare(play.background.color.a, 0.12)
        }

        function test_trashRemovesTheRow() {
            addThree()
            const sheet = open()
            mouseClick(child(row(sheet, 1), "trashButton"))
            compare(child(sheet, "sessionList").count, 2)
            verify(!harness.exists("quelm-auto-en-2026-01-04_08-00.caf"))
            compare(child(row(sheet, 1), "rowTitle").text, "meeting")
        }

        function test_exportWritesSubtitlesBesideTheSession() {
            addThree()
            const sheet = open()
            const button = child(row(sheet, 0), "exportButton")
            mouseClick(button)
            const menu = child(row(sheet, 0), "exportMenu")
            tryCompare(menu, "opened", true)
            const item = menu.itemAt(0)
            compare(item.text, "SubRip subtitles (.srt)")
            compare(menu.itemAt(1).text, "WebVTT subtitles (.vtt)")
            mouseClick(item)
            verify(harness.exists("quelm-de-fr-2026-01-05_09-30.srt"))
            compare(harness.desktopCalls(), ["reveal " + harness.folder() + "/quelm-de-fr-2026-01-05_09-30.srt"])
            compare(child(sheet, "sessionList").count, 3)
        }

        function test_reportingARowOpensTheReportSheetWithIt() {
            addThree()
            const sheet = open()
            mouseClick(child(row(sheet, 1), "reportButton"))
            const popup = sheet.reportSheet
            tryCompare(popup, "opened", true)
            const picker = findChild(popup.contentItem, "sessionPicker")
            verify(picker)
            compare(picker.currentText, "Auto-detect → English · Jan 4, 2026, 8:00 AM")

            mouseClick(findChild(popup.contentItem, "sheetCloseButton"))
            tryCompare(popup, "visible", false)
            verify(!sheet.viewModel.reporting)
        }

        function test_doneClosesAndShowingAgainReadsTheFolder() {
            const sheet = open()
            mouseClick(child(sheet, "sheetCloseButton"))
            compare(closing.count, 1)
            sheet.visible = false
            addThree()
            sheet.visible = true
            compare(child(sheet, "sessionList").count, 3)
        }
    }
}
