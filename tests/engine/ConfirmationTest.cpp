/*
 * Tests how a caption row already shown is revised when a later answer confirms an earlier one.
 * The harness is given source and translation pairs, and its second argument names the earlier
 * answer being confirmed. Each test then reads draft events and the translator's correction rows
 * through Probe. A revision comes out as another draft event with the same id, so the first event
 * is the original and the second is its correction. The tests cover that correction applies only
 * to close hearings that differ, follows the pairs' order, and lasts while the answer is among the
 * last eight. With the harness's second constructor argument false, every line is final.
 */
#include "tests/engine/CaptionHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quelm;
using Kind = CaptionHarness::Event::Kind;
using Event = CaptionHarness::Event;

namespace {

// Every test here uses windowProfile with freshAudioOnly turned on, so all cases run under the
// same profile.
Profile freshProfile() {
    Profile p = windowProfile;
    p.freshAudioOnly = true;
    return p;
}

// Keeps the draft events of one row in the order they were emitted: index 0 is the first showing
// and each later entry is a revision.
std::vector<Event> draftsOf(const CaptionHarness& h, const Uuid& id) {
    std::vector<Event> out;
    for (const auto& e : h.of(Kind::draft))
        if (e.id == id) out.push_back(e);
    return out;
}

}  // namespace

TEST(Confirmation, ShownRowHeardDifferentlyIsCorrectedInPlace) {
    CaptionHarness h(freshProfile(), true);
    h.answer({P("We met on monday.", "Nos vimos el lunes.")});
    ASSERT_EQ(h.of(Kind::draft).size(), 1u);
    const Uuid id = *h.of(Kind::draft)[0].id;
    EXPECT_TRUE(h.of(Kind::draft)[0].flag);
    // Correction rows are keyed by the source's flat text, lowercase letters with spaces and
    // punctuation dropped, so "We met on monday." becomes "wemetonmonday".
    EXPECT_TRUE(Probe::correctionRows(*h.w).contains("wemetonmonday"));

    h.sched.advance(5);
    // The trailing 1 refers to the first answer, so this pair confirms the row shown above instead
    // of adding a new one.
    h.answer({P("We met on sunday.", "Nos vimos el domingo.")}, 1);
    h.sched.advance(5);
    const auto revisions = draftsOf(h, id);
    ASSERT_EQ(revisions.size(), 2u);
    EXPECT_EQ(revisions[1].src, "We met on sunday.");
    EXPECT_EQ(revisions[1].dst, "Nos vimos el domingo.");
    EXPECT_TRUE(revisions[1].flag);
    EXPECT_EQ(h.of(Kind::draft).size(), 2u) << "the confirming pair is not shown again as a new line";
    // The row stays a draft and only its content changes, so no final line is produced.
    EXPECT_TRUE(h.lines().empty());
    // The correction row moves from the old flat text to the new one.
    EXPECT_FALSE(Probe::correctionRows(*h.w).contains("wemetonmonday"));
    EXPECT_TRUE(Probe::correctionRows(*h.w).contains("wemetonsunday"));
}

TEST(Confirmation, CorrectsOnlyCloseHearingsThatDiffer) {
    // The shown source's flat text has 20 characters.
    const Pair shown = P("abcdefghij klmnopqrst.", "uno dos.");
    struct Case {
        const char* name;
        Pair confirmed;
        std::optional<std::string> revisedTo;
    };
    // With the 20 flat characters, 7 differing leaves 13 equal (0.65) and the row is corrected,
    // while 8 differing leaves 12 (0.6) and it is not. Identical flat text with a new translation
    // is revised and takes the confirmed spelling. A translation that differs only in case and
    // punctuation counts as confirmed, so no revision is made.
    const Case cases[] = {
        {"7 of 20 characters differ (0.65)", P("abcdefghij klmXXXXXXX.", "uno tres."), "abcdefghij klmXXXXXXX."},
        {"8 of 20 differ (0.6)", P("abcdefghij klXXXXXXXX.", "uno tres."), std::nullopt},
        {"same source, other translation", P("Abcdefghij, klmnopqrst!", "uno tres."), "Abcdefghij, klmnopqrst!"},
        {"confirmed as shown", P("abcdefghij klmnopqrst.", "Uno, dos."), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh harness, so each starts from one shown row and no earlier
        // answers.
        CaptionHarness h(freshProfile(), true);
        h.answer({shown});
        const Uuid id = *h.of(Kind::draft)[0].id;
        h.sched.advance(5);
        h.answer({c.confirmed}, 1);
        const auto revisions = draftsOf(h, id);
        if (c.revisedTo) {
            ASSERT_EQ(revisions.size(), 2u);
            EXPECT_EQ(revisions[1].src, *c.revisedTo);
            EXPECT_EQ(revisions[1].dst, c.confirmed.dst);
        } else {
            EXPECT_EQ(revisions.size(), 1u);
        }
    }
}

TEST(Confirmation, MatchesPairsInSpokenOrder) {
    CaptionHarness h(freshProfile(), true);
    h.answer({P("The train was late.", "El tren llegó tarde."), P("We met on monday.", "Nos vimos el lunes.")});
    h.sched.advance(5);
    const auto first = h.of(Kind::draft);
    ASSERT_EQ(first.size(), 2u);
    // The first pair is repeated unchanged and only the second changes, so only the second row,
    // matched by position, gets a revision.
    h.answer({P("The train was late.", "El tren llegó tarde."), P("We met on sunday.", "Nos vimos el domingo.")}, 1);
    h.sched.advance(5);
    EXPECT_EQ(draftsOf(h, *first[0].id).size(), 1u);
    ASSERT_EQ(draftsOf(h, *first[1].id).size(), 2u);
    EXPECT_EQ(draftsOf(h, *first[1].id)[1].src, "We met on sunday.");
}

TEST(Confirmation, RowsAreKeptOnlyWhileTheirAnswerCanBeConfirmed) {
    CaptionHarness h(freshProfile(), true);
    h.answer({P("We met on monday.", "Nos vimos el lunes.")});
    // Seven empty answers follow, which makes answer 1 the oldest of eight.
    for (int i = 0; i < 7; ++i) h.answer({});
    EXPECT_TRUE(Probe::correctionRows(*h.w).contains("wemetonmonday")) << "answer 1 is among the last eight";
    // The ninth answer pushes answer 1 out, and its pairs and its correction rows are dropped
    // together.
    h.answer({});
    EXPECT_FALSE(Probe::responsePairs(*h.w).contains(1));
    EXPECT_FALSE(Probe::correctionRows(*h.w).contains("wemetonmonday"));

    // A confirmation of the forgotten answer changes nothing.
    h.answer({P("We met on sunday.", "Nos vimos el domingo.")}, 1);
    h.sched.advance(5);
    EXPECT_EQ(h.of(Kind::draft).size(), 1u);
}

TEST(Confirmation, WithoutAListenerLinesAreFinal) {
    // The harness's second argument is false here, so confirmations must leave the shown text
    // untouched.
    CaptionHarness h(freshProfile(), false);
    h.answer({P("We met on monday.", "Nos vimos el lunes.")});
    h.sched.advance(5);
    h.answer({P("We met on sunday.", "Nos vimos el domingo.")}, 1);
    h.sched.advance(5);
    // The first hearing remains the only line, and no correction row is kept.
    EXPECT_EQ(h.lines(), std::vector<std::string>{"We met on monday. | Nos vimos el lunes."});
    EXPECT_TRUE(Probe::correctionRows(*h.w).empty());
}
