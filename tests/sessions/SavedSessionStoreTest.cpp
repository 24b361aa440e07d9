/*
 * Tests SavedSessionStore against a temporary folder and a RecordingDesktopActions fake. It covers
 * which files pair into sessions, how sessions are dated and ordered, and which paths open,
 * reveal, trash and export hand to the desktop, in what order. byId and ids reduce a listing to a
 * map or a list that EXPECT_EQ can compare. The fixture's find lists the folder afresh on each
 * call and picks one id.
 */
#include "sessions/SavedSessionStore.h"

#include "sessions/SessionTimes.h"
#include "tests/fakes/RecordingDesktopActions.h"
#include "tests/sessions/SessionFolder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>

using namespace quelm;

namespace {

// Keeps only which of transcript and recording a session has. The defaulted == lets maps of it
// compare in EXPECT_EQ.
struct Listed {
    bool txt;
    bool caf;
    bool operator==(const Listed&) const = default;
};

// Keyed by id, the map ignores the listing's order; that order is checked through ids instead.
std::map<QString, Listed> byId(const std::vector<SavedSession>& sessions) {
    std::map<QString, Listed> out;
    for (const SavedSession& s : sessions) out[s.id] = {s.txt.has_value(), s.caf.has_value()};
    return out;
}

QStringList ids(const std::vector<SavedSession>& sessions) {
    QStringList out;
    for (const SavedSession& s : sessions) out << s.id;
    return out;
}

// gtest calls this to print a Listed in failure messages.
void PrintTo(const Listed& l, std::ostream* os) { *os << "{txt " << l.txt << ", caf " << l.caf << "}"; }

class SavedSessionStoreTest : public ::testing::Test {
protected:
    SavedSession find(const QString& id) {
        for (SavedSession& s : store.listSessions())
            if (s.id == id) return s;
        // A missing id records a failure but returns an empty session, so the test carries on.
        ADD_FAILURE() << "no session " << id.toStdString();
        return {};
    }

    SessionFolder folder;
    std::shared_ptr<RecordingDesktopActions> desktop = std::make_shared<RecordingDesktopActions>();
    // The store gets no language names, since titles are not checked here.
    SavedSessionStore store{folder.path(), {}, desktop};
};

}  // namespace

TEST_F(SavedSessionStoreTest, AMissingFolderIsCreatedAndListsNothing) {
    // SessionFolder has not created the folder yet, so listing is what makes it.
    EXPECT_TRUE(store.listSessions().empty());
    EXPECT_TRUE(QFileInfo(folder.path()).isDir());
}

TEST_F(SavedSessionStoreTest, AFolderThatCannotBeListedListsNothing) {
    // A file where the folder should be: it can neither be created nor listed.
    QDir().mkpath(folder.root.filePath(QStringLiteral("Documents")));
    // The parent exists, and the sessions path itself becomes a plain file.
    QFile blocker(folder.path());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(store.listSessions().empty());
}

// Only lowercase .txt and .caf pair by the name before the last dot, so "a.b" pairs and ".hidden"
// is its own session. Upper-case extensions, .wav, .json, .srt, files with no extension, and the
// subfolder's files list nothing.
TEST_F(SavedSessionStoreTest, PairsTranscriptsWithRecordingsByNameAndIgnoresOtherFiles) {
    for (const char* name : {"quelm-pt-en-2026-12-11_21-05.txt", "quelm-pt-en-2026-12-11_21-05.caf",
                             "recording-only.caf", "transcript-only.txt", "a.b.txt", "a.b.caf", "notes.TXT",
                             "rec.wav", "rec.CAF", "no-extension", "quelm-x.times.json", "clip.srt", ".hidden.txt"})
        folder.write(QString::fromLatin1(name));
    QDir(folder.path()).mkdir(QStringLiteral("inner"));
    folder.write(QStringLiteral("inner/deeper.txt"));

    const std::map<QString, Listed> expected = {
        {QStringLiteral("quelm-pt-en-2026-12-11_21-05"), {true, true}},
        {QStringLiteral("recording-only"), {false, true}},
        {QStringLiteral("transcript-only"), {true, false}},
        {QStringLiteral("a.b"), {true, true}},
        {QStringLiteral(".hidden"), {true, false}},
    };
    const auto sessions = store.listSessions();
    EXPECT_EQ(byId(sessions), expected);

    const SavedSession pair = find(QStringLiteral("a.b"));
    EXPECT_EQ(pair.txt, QUrl::fromLocalFile(folder.file(QStringLiteral("a.b.txt"))));
    EXPECT_EQ(pair.caf, QUrl::fromLocalFile(folder.file(QStringLiteral("a.b.caf"))));
}

TEST_F(SavedSessionStoreTest, ASessionIsDatedByItsLaterFileAndTheNewestComesFirst) {
    folder.write(QStringLiteral("old.caf"), "x", at(QStringLiteral("2026-01-05T09:30:00")));
    // The transcript, written a minute after the recording's last change, dates the session.
    folder.write(QStringLiteral("mid.caf"), "x", at(QStringLiteral("2026-01-06T10:00:00")));
    folder.write(QStringLiteral("mid.txt"), "x", at(QStringLiteral("2026-01-06T10:01:00")));
    // A recording newer than its transcript dates it just the same.
    folder.write(QStringLiteral("new.txt"), "x", at(QStringLiteral("2026-01-07T08:00:00")));
    folder.write(QStringLiteral("new.caf"), "x", at(QStringLiteral("2026-01-07T08:05:00")));

    const auto sessions = store.listSessions();
    // Newest first: "new" at 08:05 on the 7th, "mid" at 10:01 on the 6th, then "old".
    EXPECT_EQ(ids(sessions), (QStringList{"new", "mid", "old"}));
    EXPECT_EQ(sessions[0].date, at(QStringLiteral("2026-01-07T08:05:00")));
    EXPECT_EQ(sessions[1].date, at(QStringLiteral("2026-01-06T10:01:00")));
}

TEST_F(SavedSessionStoreTest, AnEntryWithoutADateIsListedLast) {
    folder.write(QStringLiteral("kept.caf"), "x", at(QStringLiteral("2001-01-01T00:00:00")));
    // A link to a file that is gone has no modification date to read.
    ASSERT_TRUE(QFile::link(folder.file(QStringLiteral("vanished.wav")), folder.file(QStringLiteral("dangling.caf"))));
    const auto sessions = store.listSessions();
    ASSERT_EQ(ids(sessions), (QStringList{"kept", "dangling"}));
    EXPECT_FALSE(sessions[1].date.isValid());
}

TEST_F(SavedSessionStoreTest, OpensOnlyATranscript) {
    folder.write(QStringLiteral("both.txt"));
    folder.write(QStringLiteral("both.caf"));
    folder.write(QStringLiteral("bare.caf"));
    store.openTranscript(find(QStringLiteral("both")));
    store.openTranscript(find(QStringLiteral("bare")));
    using Call = RecordingDesktopActions::Call;
    // Only the transcript is opened; a session without one makes no call.
    EXPECT_EQ(desktop->calls, (std::vector<Call>{{"open", {folder.file(QStringLiteral("both.txt"))}}}));
}

TEST_F(SavedSessionStoreTest, RevealsTheTranscriptThenTheRecordingInOneWindow) {
    folder.write(QStringLiteral("both.txt"));
    folder.write(QStringLiteral("both.caf"));
    folder.write(QStringLiteral("bare.caf"));
    store.reveal(find(QStringLiteral("both")));
    store.reveal(find(QStringLiteral("bare")));
    using Call = RecordingDesktopActions::Call;
    // Both files go in one reveal call, transcript first; a recording alone goes by itself.
    EXPECT_EQ(desktop->calls,
              (std::vector<Call>{
                  {"reveal", {folder.file(QStringLiteral("both.txt")), folder.file(QStringLiteral("both.caf"))}},
                  {"reveal", {folder.file(QStringLiteral("bare.caf"))}}}));
}

TEST_F(SavedSessionStoreTest, TrashesTheTranscriptThenTheRecordingThenWhatWasMadeFromThem) {
    for (const char* name : {"s.txt", "s.caf", "s.times.json", "s.srt", "s.vtt", "other.srt"})
        folder.write(QString::fromLatin1(name));
    store.trash(find(QStringLiteral("s")));
    using Call = RecordingDesktopActions::Call;
    // other.srt belongs to another id, so it stays. The empty listing afterwards shows the fake
    // really moved what it was given.
    EXPECT_EQ(desktop->calls, (std::vector<Call>{{"trash", {folder.file(QStringLiteral("s.txt"))}},
                                                 {"trash", {folder.file(QStringLiteral("s.caf"))}},
                                                 {"trash", {folder.file(QStringLiteral("s.times.json"))}},
                                                 {"trash", {folder.file(QStringLiteral("s.srt"))}},
                                                 {"trash", {folder.file(QStringLiteral("s.vtt"))}}}));
    EXPECT_TRUE(store.listSessions().empty());
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("other.srt"))));
}

TEST_F(SavedSessionStoreTest, TrashMovesWhatItCanAndLeavesTheRest) {
    folder.write(QStringLiteral("stuck.txt"));
    folder.write(QStringLiteral("stuck.caf"));
    folder.write(QStringLiteral("bare.caf"));
    // refuse holds paths the fake declines to move.
    desktop->refuse.insert(folder.file(QStringLiteral("stuck.txt")));

    EXPECT_FALSE(store.trash(find(QStringLiteral("stuck"))));
    EXPECT_TRUE(store.trash(find(QStringLiteral("bare"))));
    // The recording went although the transcript would not; a session without a
    // transcript had only its recording to move.
    const auto sessions = store.listSessions();
    EXPECT_EQ(byId(sessions), (std::map<QString, Listed>{{QStringLiteral("stuck"), {true, false}}}));
    // Three calls: the refused stuck.txt is still attempted and recorded, then stuck.caf, then
    // bare.caf. trash returns false if any move failed, yet it goes on with the rest.
    EXPECT_EQ(desktop->calls.size(), 3u);
    EXPECT_EQ(desktop->calls.back().paths, QStringList{folder.file(QStringLiteral("bare.caf"))});
}

TEST_F(SavedSessionStoreTest, ExportsSubtitlesFromTheTimingFileBesideTheSession) {
    const QString id = QStringLiteral("quelm-pt-en-2026-12-11_21-05");
    folder.write(id + ".txt", "Good morning\nBom dia");
    folder.write(id + ".caf");
    ASSERT_TRUE(SessionTimes::write(folder.file(id + ".times.json"),
                                    {{QStringLiteral("Bom dia"), QStringLiteral("Good morning"), 1.5, 3.0}}));
    folder.write(QStringLiteral("untimed.txt"), "Hello\nOlá");

    const SavedSession session = find(id);
    ASSERT_TRUE(store.hasTimes(session));
    const auto path = store.exportSubtitles(session, SubtitleExport::Format::srt);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, folder.file(id + ".srt"));
    QFile written(*path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The one timed entry from 1.5 s to 3.0 s becomes cue 1, "00:00:01,500 --> 00:00:03,000".
    EXPECT_EQ(written.readAll(), QByteArray("1\n00:00:01,500 --> 00:00:03,000\nGood morning\nBom dia\n\n"));
    // An export is no session of its own.
    EXPECT_EQ(store.listSessions().size(), 2u);

    const SavedSession untimed = find(QStringLiteral("untimed"));
    EXPECT_FALSE(store.hasTimes(untimed));
    // With no timing file, export returns an empty result and writes nothing.
    EXPECT_FALSE(store.exportSubtitles(untimed, SubtitleExport::Format::vtt));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("untimed.vtt"))));
}
