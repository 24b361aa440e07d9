#include "sessions/SessionTitle.h"

#include "app/LanguageTable.h"
#include "app/SessionFiles.h"
#include "sessions/SavedSessionStore.h"

#include <gtest/gtest.h>

using namespace quelm;

namespace {

// The application's own table, as the app hands it to the store.
LanguageNames table() {
    return {[](const QString& code) { return LanguageTable::name(code); },
            [](const QString& code) {
                for (const Language& l : LanguageTable::sorted())
                    if (l.code == code) return true;
                return false;
            }};
}

QStringList codesAndAuto() {
    QStringList codes{QStringLiteral("auto")};
    for (const Language& l : LanguageTable::sorted()) codes << l.code;
    return codes;
}

}  // namespace

// Every name the program can write, for every pair of its codes ("auto" on either
// side: a swap puts it into the target), reads back as its two languages.
TEST(SessionTitle, EveryNameTheProgramWritesReadsBackAsItsTwoLanguages) {
    const LanguageNames names = table();
    const QStringList codes = codesAndAuto();
    ASSERT_EQ(codes.size(), 79);
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-12-11T21:05:00"), Qt::ISODate);
    int checked = 0;
    for (const QString& source : codes) {
        for (const QString& target : codes) {
            const QString id = SessionFiles::baseName(source, target, start);
            const auto read = sessionLanguages(id, names);
            ASSERT_TRUE(read) << id.toStdString();
            ASSERT_EQ(read->first, source) << id.toStdString();
            ASSERT_EQ(read->second, target) << id.toStdString();
            ASSERT_EQ(sessionTitle(id, names), LanguageTable::name(source) + " → " + LanguageTable::name(target));
            ++checked;
        }
    }
    EXPECT_EQ(checked, 79 * 79);
}

TEST(SessionTitle, NamesEachSessionByItsLanguagesOrElseByItsName) {
    const LanguageNames names = table();
    const struct {
        const char* id;
        const char* title;
    } cases[] = {
        {"quelm-de-fr-2026-01-05_09-30", "German → French"},
        {"quelm-auto-en-2026-12-11_21-05", "Auto-detect → English"},
        {"quelm-pt-BR-zh-Hant-2026-12-11_21-05", "Portuguese (Brazil) → Chinese (Traditional)"},
        {"quelm-zh-Hant-zh-2026-12-11_21-05", "Chinese (Traditional) → Mandarin"},
        {"quelm-en-auto-2026-12-11_21-05", "English → Auto-detect"},
        // Codes typed into the settings by hand are shown in upper case.
        {"quelm-xx-en-2026-12-11_21-05", "XX → English"},
        // Names of another shape: the second and third pieces, or the name itself.
        {"meeting", "meeting"},
        {"team-call", "team-call"},
        {"quelm-pt-en", "Portuguese → English"},
        // A copy made in the file manager keeps its title.
        {"quelm-pt-BR-en-2026-12-11_21-05 (copy)", "Portuguese (Brazil) → English"},
        {"quelm-pt-BR-en-2026-12-11_21-056", "Portuguese → BR"},
        {"x--de--fr", "German → French"},
        // A hand-typed code with "-" beside a known one leaves two readings: the pieces decide.
        {"quelm-en-GB-fr-2026-12-11_21-05", "English → GB"},
        // A session that heard this computer and the microphone at once says so, also when numbered or copied.
        {"quelm-pt-en-2026-12-11_21-05-both", "Portuguese → English · Both"},
        {"quelm-pt-en-2026-12-11_21-05-both-2", "Portuguese → English · Both"},
        {"quelm-pt-en-2026-12-11_21-05-both (copy)", "Portuguese → English · Both"},
        {"quelm-pt-en-2026-12-11_21-05-bother", "Portuguese → English"},
        {"quelm-pt-en-2026-12-11_21-05-2", "Portuguese → English"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(sessionTitle(QString::fromUtf8(c.id), names), QString::fromUtf8(c.title));
    }
}

TEST(SessionTitle, TheStoreTitlesASessionByItsId) {
    const SavedSessionStore store(QString(), table(), nullptr);
    SavedSession session;
    session.id = QStringLiteral("quelm-pt-BR-en-2026-12-11_21-05");
    EXPECT_EQ(store.sessionTitle(session), QStringLiteral("Portuguese (Brazil) → English"));
}
