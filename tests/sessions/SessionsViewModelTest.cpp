/*
 * Tests SessionsViewModel, which turns a SessionServices listing into rows with roles and carries
 * out row actions. Its services use a store over a temporary folder, a language table that knows
 * only "de", a ManualScheduler, US English dates and a recording desktop. Each test writes files
 * first and then calls setServices, which lists the folder. Rows are then read through data()
 * roles, and actions are checked by the desktop's recorded calls, actionError and the model's
 * signals.
 */
#include "sessions/SessionsViewModel.h"

#include "engine/ManualScheduler.h"
#include "sessions/SessionDates.h"
#include "sessions/SessionTimes.h"
#include "tests/fakes/RecordingDesktopActions.h"
#include "tests/sessions/SessionFolder.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelm;
using Role = SessionsViewModel::Role;

namespace {

class SessionsViewModelTest : public ::testing::Test {
protected:
    SessionsViewModelTest() {
        SessionServices::Config config;
        config.store = std::make_shared<SavedSessionStore>(
            folder.path(), LanguageNames{[](const QString& c) { return c == "de" ? "German" : c.toUpper(); },
                                         [](const QString& c) { return c == "de"; }},
            desktop);
        config.scheduler = &scheduler;
        config.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        config.systemDescription = QStringLiteral("Linux");
        services = std::make_unique<SessionServices>(std::move(config));
    }

    QVariant role(int row, Role r) { return model.data(model.index(row), r); }

    SessionFolder folder;
    ManualScheduler scheduler;
    std::shared_ptr<RecordingDesktopActions> desktop = std::make_shared<RecordingDesktopActions>();
    std::unique_ptr<SessionServices> services;
    // Declared after services, the model is destroyed before the services it was given.
    SessionsViewModel model;
};

}  // namespace

TEST_F(SessionsViewModelTest, ShowsNothingButTheEmptyStateForAnEmptyFolder) {
    model.setServices(services.get());
    EXPECT_TRUE(model.empty());
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(SessionsViewModelTest, DescribesEachRowForTheSheet) {
    // The transcript at 9:40 is later than the recording at 9:39, so the row is dated 9:40.
    folder.write(QStringLiteral("quelm-de-fr-2026-01-05_09-30.txt"), "x", at(QStringLiteral("2026-01-05T09:40:00")));
    folder.write(QStringLiteral("quelm-de-fr-2026-01-05_09-30.caf"), "x", at(QStringLiteral("2026-01-05T09:39:00")));
    folder.write(QStringLiteral("recording.caf"), "x", at(QStringLiteral("2026-01-04T08:00:00")));
    folder.write(QStringLiteral("notes.txt"), "x", at(QStringLiteral("2026-01-03T08:00:00")));
    // Even an empty timing file makes the first row exportable; the other two have none.
    SessionTimes::write(folder.file(QStringLiteral("quelm-de-fr-2026-01-05_09-30.times.json")), {});
    QSignalSpy emptied(&model, &SessionsViewModel::emptyChanged);
    model.setServices(services.get());
    EXPECT_FALSE(model.empty());
    // Filling from an empty folder state flips empty once.
    EXPECT_EQ(emptied.count(), 1);
    ASSERT_EQ(model.rowCount(), 3);

    // Rows come newest first. A recording with no transcript says so in its subtitle, while a
    // transcript with no recording adds nothing.
    const struct {
        const char* id;
        const char* title;
        const char* subtitle;
        bool recording;
        bool transcript;
        const char* titleHelp;
        bool canExport;
        const char* exportHelp;
    } rows[] = {
        {"quelm-de-fr-2026-01-05_09-30", "German → FR", "Jan 5, 2026, 9:40 AM", true, true, "Open transcript", true,
         "Export subtitles"},
        {"recording", "recording", "Jan 4, 2026, 8:00 AM · no transcript", true, false,
         "No transcript for this session", false, "No subtitle timing was saved with this session"},
        {"notes", "notes", "Jan 3, 2026, 8:00 AM", false, true, "Open transcript", false,
         "No subtitle timing was saved with this session"},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(role(i, Role::SessionIdRole).toString(), QString::fromUtf8(rows[i].id));
        EXPECT_EQ(role(i, Role::TitleRole).toString(), QString::fromUtf8(rows[i].title));
        EXPECT_EQ(role(i, Role::SubtitleRole).toString(), QString::fromUtf8(rows[i].subtitle));
        EXPECT_EQ(role(i, Role::HasRecordingRole).toBool(), rows[i].recording);
        EXPECT_EQ(role(i, Role::HasTranscriptRole).toBool(), rows[i].transcript);
        EXPECT_FALSE(role(i, Role::PlayingRole).toBool());
        EXPECT_EQ(role(i, Role::PlayHelpRole).toString(), QStringLiteral("Play recording"));
        EXPECT_EQ(role(i, Role::TitleHelpRole).toString(), QString::fromUtf8(rows[i].titleHelp));
        EXPECT_EQ(role(i, Role::CanExportRole).toBool(), rows[i].canExport);
        EXPECT_EQ(role(i, Role::ExportHelpRole).toString(), QString::fromUtf8(rows[i].exportHelp));
    }
}

TEST_F(SessionsViewModelTest, RowActionsReachTheDesktop) {
    folder.write(QStringLiteral("s.txt"));
    folder.write(QStringLiteral("s.caf"));
    model.setServices(services.get());
    model.openTranscript(0);
    model.reveal(0);
    // A row past the end does nothing and records no call.
    model.openTranscript(7);  // a row that is not there does nothing
    using Call = RecordingDesktopActions::Call;
    EXPECT_EQ(desktop->calls,
              (std::vector<Call>{{"open", {folder.file("s.txt")}}, {"reveal", {folder.file("s.txt"), folder.file("s.caf")}}}));
}

TEST_F(SessionsViewModelTest, TrashingARowListsTheFolderAgain) {
    folder.write(QStringLiteral("a.caf"), "x", at(QStringLiteral("2026-01-05T09:00:00")));
    folder.write(QStringLiteral("b.caf"), "x", at(QStringLiteral("2026-01-04T09:00:00")));
    model.setServices(services.get());
    // Trashing lists the folder again, announced by a single modelReset.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.trash(0);
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(role(0, Role::SessionIdRole).toString(), QStringLiteral("b"));
    model.trash(0);
    EXPECT_TRUE(model.empty());
    EXPECT_EQ(model.actionError(), QString());
}

TEST_F(SessionsViewModelTest, SaysSoWhenASessionWouldNotMoveToTheTrash) {
    folder.write(QStringLiteral("stuck.txt"));
    folder.write(QStringLiteral("stuck.caf"));
    desktop->refuse.insert(folder.file(QStringLiteral("stuck.txt")));
    model.setServices(services.get());
    model.trash(0);
    // A refused move sets the message and the session stays listed. Once the refusal is lifted,
    // the next trash clears the message.
    EXPECT_EQ(model.actionError(), QStringLiteral("Couldn't move every file of the session to the Trash."));
    ASSERT_EQ(model.rowCount(), 1);  // its transcript is still there
    desktop->refuse.clear();
    model.trash(0);
    EXPECT_EQ(model.actionError(), QString());
    EXPECT_TRUE(model.empty());
}

TEST_F(SessionsViewModelTest, ReportsTheChosenRowUntilTheReportSheetCloses) {
    folder.write(QStringLiteral("a.caf"));
    model.setServices(services.get());
    QSignalSpy changed(&model, &SessionsViewModel::reportingChanged);
    // report sets the row's id and endReport clears it; each change emits reportingChanged once.
    model.report(0);
    EXPECT_TRUE(model.reporting());
    EXPECT_EQ(model.reportingId(), QStringLiteral("a"));
    model.endReport();
    EXPECT_FALSE(model.reporting());
    EXPECT_EQ(model.reportingId(), QString());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(SessionsViewModelTest, ExportsSubtitlesAndShowsTheFile) {
    folder.write(QStringLiteral("s.txt"), "Good morning\nBom dia");
    SessionTimes::write(folder.file(QStringLiteral("s.times.json")), {{"Bom dia", "Good morning", 0.5, std::nullopt}});
    model.setServices(services.get());
    // A timed entry with no end still exports. A successful export reveals the written file, while
    // an unknown format returns false without setting an error.
    ASSERT_TRUE(model.exportSubtitles(0, QStringLiteral("vtt")));
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("s.vtt"))));
    using Call = RecordingDesktopActions::Call;
    EXPECT_EQ(desktop->calls, (std::vector<Call>{{"reveal", {folder.file("s.vtt")}}}));
    EXPECT_FALSE(model.exportSubtitles(0, QStringLiteral("docx")));
    EXPECT_EQ(model.actionError(), QString());
    // The export does not turn into a row of its own.
    model.refresh();
    EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(SessionsViewModelTest, SaysSoWhenTheSubtitlesCannotBeWritten) {
    folder.write(QStringLiteral("s.txt"), "Good morning\nBom dia");
    SessionTimes::write(folder.file(QStringLiteral("s.times.json")), {{"Bom dia", "Good morning", 0.5, std::nullopt}});
    // A folder named s.srt blocks writing the file, so the export fails.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("s.srt")));  // the file's place is taken
    model.setServices(services.get());
    QSignalSpy changed(&model, &SessionsViewModel::actionErrorChanged);
    EXPECT_FALSE(model.exportSubtitles(0, QStringLiteral("srt")));
    EXPECT_EQ(model.actionError(), QStringLiteral("Couldn't write the subtitles beside the session's files."));
    EXPECT_TRUE(desktop->calls.empty());  // nothing to show in the file manager

    // The next export that works clears it, and so does showing the sheet again.
    ASSERT_TRUE(model.exportSubtitles(0, QStringLiteral("vtt")));
    EXPECT_EQ(model.actionError(), QString());
    EXPECT_FALSE(model.exportSubtitles(0, QStringLiteral("srt")));
    model.refresh();
    EXPECT_EQ(model.actionError(), QString());
    // Four changes: set by the failed srt, cleared by the vtt, set again by the next failed srt,
    // cleared by refresh.
    EXPECT_EQ(changed.count(), 4);
}

TEST(SessionDates, ShowsAMediumDateAndAShortTime) {
    const QDateTime date = at(QStringLiteral("2026-12-11T21:05:00"));
    EXPECT_EQ(SessionDates::mediumDateShortTime(date, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("Dec 11, 2026, 9:05 PM"));
    EXPECT_EQ(SessionDates::mediumDateFormat(QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("d. MMM yyyy"));
    // An invalid date gives an empty string.
    EXPECT_EQ(SessionDates::mediumDateShortTime(QDateTime(), QLocale::c()), QString());
}
