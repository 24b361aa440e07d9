// A second session begun in the same minute with the same languages is saved as
// "…-2": the sessions sheet lists it on its own, titles it by its languages, dates
// it, and exports, reveals and trashes its files without touching the first one's.
#include "sessions/SavedSessionStore.h"

#include "app/LanguageTable.h"
#include "sessions/SessionServices.h"
#include "sessions/SessionTimes.h"
#include "tests/fakes/RecordingDesktopActions.h"
#include "tests/sessions/SessionFolder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace quelm {
namespace {

// Three sessions share one minute's prefix: the plain id, "-2" and "-10". All their files are
// stamped 21:06, so the numbered ones must be told apart by name alone. Trashing "-2" must then
// leave the other two whole.
TEST(NumberedSession, IsListedTitledDatedExportedRevealedAndTrashedOnItsOwn) {
    SessionFolder folder;
    auto desktop = std::make_shared<RecordingDesktopActions>();
    // The store gets the application's own language table, so the title reads with real language
    // names rather than raw codes.
    const SavedSessionStore store(folder.path(), LanguageNames{&LanguageTable::name, &LanguageTable::contains},
                                  desktop);
    const QString first = QStringLiteral("quelm-pt-BR-zh-Hant-2026-12-11_21-05");
    const QString second = first + QStringLiteral("-2");
    const QString tenth = first + QStringLiteral("-10");
    for (const QString& id : {first, second, tenth}) {
        folder.write(id + ".txt", "Good morning\nBom dia", at(QStringLiteral("2026-12-11T21:06:00")));
        folder.write(id + ".caf", "x", at(QStringLiteral("2026-12-11T21:06:00")));
        // Each session gets a timing file, so hasTimes holds for the listed one and an srt can be
        // exported beside it.
        ASSERT_TRUE(SessionTimes::write(folder.file(id + ".times.json"),
                                        {{QStringLiteral("Bom dia"), QStringLiteral("Good morning"), 0.5, 2.0}}));
    }
    // Only the second's transcript moves on to 21:08. The store dates a session by its later file,
    // so this session alone is dated 21:08 and sorts first.
    folder.touch(second + ".txt", at(QStringLiteral("2026-12-11T21:08:00")));

    const auto sessions = store.listSessions();
    ASSERT_EQ(sessions.size(), 3u);
    const SavedSession& listed = sessions.front();  // the latest file
    EXPECT_EQ(listed.id, second);
    EXPECT_EQ(listed.txt->toLocalFile(), folder.file(second + ".txt"));
    EXPECT_EQ(listed.caf->toLocalFile(), folder.file(second + ".caf"));
    for (const SavedSession& session : sessions)
        EXPECT_EQ(store.sessionTitle(session), QStringLiteral("Portuguese (Brazil) → Chinese (Traditional)"))
            << session.id.toStdString();
    SessionServices::Config config = SessionServices::defaults();
    config.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    // The 21:08 date from the touched transcript, shown in US English as a medium date and a short
    // time, gives "Dec 11, 2026, 9:08 PM".
    EXPECT_EQ(SessionServices(config).dateText(listed.date), QStringLiteral("Dec 11, 2026, 9:08 PM"));

    ASSERT_TRUE(store.hasTimes(listed));
    // The export is named by the session id plus ".srt", so it lands as "…-2.srt", and the trash
    // below moves it too.
    EXPECT_EQ(store.exportSubtitles(listed, SubtitleExport::Format::srt), folder.file(second + ".srt"));
    store.reveal(listed);
    ASSERT_TRUE(store.trash(listed));
    using Call = RecordingDesktopActions::Call;
    // Reveal sends transcript then recording in one call. Trash moves txt, caf, times.json, then
    // the exported srt, one file per call, each named with the second id only.
    EXPECT_EQ(desktop->calls, (std::vector<Call>{{"reveal", {folder.file(second + ".txt"), folder.file(second + ".caf")}},
                                                 {"trash", {folder.file(second + ".txt")}},
                                                 {"trash", {folder.file(second + ".caf")}},
                                                 {"trash", {folder.file(second + ".times.json")}},
                                                 {"trash", {folder.file(second + ".srt")}}}));
    // The other sessions of that minute keep all their files.
    const auto left = store.listSessions();
    // Only the plain and "-10" sessions remain listed after the trash.
    ASSERT_EQ(left.size(), 2u);
    for (const QString& id : {first, tenth})
        for (const char* suffix : {".txt", ".caf", ".times.json"})
            EXPECT_TRUE(QFileInfo::exists(folder.file(id + suffix))) << id.toStdString() << suffix;
}

}  // namespace
}  // namespace quelm
