/*
 * Exercises draft mode, where reviseUnfinished lets an unfinished line appear early as a draft row
 * that later answers revise in place until a finished pair settles it. Tests either stall a line
 * into a draft through h.answer or place one with showDraft, then feed answers on the virtual
 * clock and follow the draft events carrying that row's id. They pin down which tails a row
 * absorbs, which row is offered a pair first, how long retired rows stay open, and how stale,
 * dropped and flushed drafts end. A draft event's flag is true once the row is settled.
 */
#include "tests/engine/CaptionHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quelm;
using Kind = CaptionHarness::Event::Kind;
using Event = CaptionHarness::Event;

namespace {

// The window profile with reviseUnfinished turned on.
Profile draftProfile() {
    Profile p = windowProfile;
    p.reviseUnfinished = true;
    return p;
}

// Lands src as an unfinished line and releases it: a draft on screen.
Uuid showDraft(CaptionHarness& h, const std::string& src, const std::string& dst) {
    // Landing the pending line queues it, and starting the release timer shows it straight away
    // because nothing else is waiting.
    Probe::landPending(*h.w, src, dst, std::nullopt, h.sched.now());
    Probe::startReleaseTimer(*h.w);
    EXPECT_TRUE(Probe::draft(*h.w));
    return *Probe::draft(*h.w)->id;
}

// Every draft event for one row, in the order emitted; all revisions of a row share its id.
std::vector<Event> draftsOf(const CaptionHarness& h, const Uuid& id) {
    std::vector<Event> out;
    for (const auto& e : h.of(Kind::draft))
        if (e.id == id) out.push_back(e);
    return out;
}

}  // namespace

// The same unfinished source arrives at 0, 5 and 10 s without growing, so at 10 s it lands as a
// draft. Growth at 15 s revises it, the period at 20 s settles it, and at 25 s the repeated
// sentence is absorbed while only the new one becomes a plain line.
TEST(DraftMode, UnfinishedLineIsShownEarlyRevisedInPlaceAndSettled) {
    CaptionHarness h(draftProfile(), true);
    const Pair start = P("and then we", "y luego");
    h.answer({start});
    h.sched.advance(5);
    h.answer({start});
    h.sched.advance(5);
    h.answer({start});  // ten seconds without growth: lands as a draft
    ASSERT_EQ(h.of(Kind::draft).size(), 1u);
    const Uuid id = *h.of(Kind::draft)[0].id;

    h.sched.advance(5);
    h.answer({P("and then we went", "y luego fuimos")});
    h.sched.advance(5);
    h.answer({P("and then we went home.", "y luego fuimos a casa.")});
    h.sched.advance(5);
    h.answer({P("and then we went home.", "y luego fuimos a casa."), P("It was late.", "Era tarde.")});
    h.sched.advance(5);

    // There are three revisions: the landing at 10, the growth at 15 and the settling at 20.
    const auto revisions = draftsOf(h, id);
    ASSERT_EQ(revisions.size(), 3u);
    EXPECT_EQ(revisions[0].src, "and then we");
    EXPECT_FALSE(revisions[0].flag);
    EXPECT_DOUBLE_EQ(revisions[0].at, 10);
    EXPECT_EQ(revisions[1].src, "and then we went");
    EXPECT_EQ(revisions[1].dst, "y luego fuimos");
    EXPECT_FALSE(revisions[1].flag);
    EXPECT_DOUBLE_EQ(revisions[1].at, 15) << "a draft on screen is revised at once";
    EXPECT_EQ(revisions[2].src, "and then we went home.");
    EXPECT_TRUE(revisions[2].flag) << "a finished pair settles the draft";
    EXPECT_EQ(h.of(Kind::draft).size(), 3u) << "the repeat is absorbed without another event";
    EXPECT_EQ(h.lines(), std::vector<std::string>{"It was late. | Era tarde."});
    EXPECT_FALSE(Probe::draft(*h.w));

    // Long after the row closed, the same sentence is still known as shown.
    h.sched.advance(30);
    // Thirty seconds later the settled sentence still matches a shown row, so it produces neither
    // a draft event nor a line.
    h.answer({P("and then we went home.", "y luego fuimos a casa.")});
    h.sched.advance(5);
    EXPECT_EQ(h.of(Kind::draft).size(), 3u);
    EXPECT_EQ(h.lines().size(), 1u);
}

// A row takes a tail only when the sources agree closely with spaces removed. For a 10-character
// row, 2 differing characters score 0.8 and pass, while 3 score 0.7 and fail, whether the tail is
// the same length or runs on. A rejected tail becomes pending, and the row is settled unchanged.
TEST(DraftMode, RowAbsorbsOnlyCloseRepeatsAndContinuations) {
    // The draft's flat source is "abcdefghij" (10 characters).
    struct Case {
        const char* name;
        std::string tail;
        std::string rowText;  // the row's text afterwards
        bool absorbed;
    };
    const Case cases[] = {
        {"continues: 2 of its first 10 characters differ (0.8)", "abcde fghXY more words", "abcde fghXY more words",
         true},
        {"does not continue: 3 differ (0.7)", "abcde fgXYZ more words", "abcde fghij", false},
        {"repeats: 2 of 10 differ (0.8)", "abcde fghXY", "abcde fghXY", true},
        {"does not repeat: 3 differ (0.7)", "abcde fgXYZ", "abcde fghij", false},
        {"one character more is a repeat", "abcde fghijk", "abcde fghijk", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptionHarness h(draftProfile(), true);
        // showDraft lands the row at time 0, so the answer at 5 s arrives while the row is still
        // open.
        const Uuid id = showDraft(h, "abcde fghij", "uno dos");
        h.sched.advance(5);
        h.answer({P(c.tail, "tres cuatro")});
        const auto revisions = draftsOf(h, id);
        ASSERT_FALSE(revisions.empty());
        EXPECT_EQ(revisions.back().src, c.rowText);
        EXPECT_EQ(Probe::pending(*h.w).has_value(), !c.absorbed);
        // A tail the row does not take retires the draft: it is settled as it was.
        EXPECT_EQ(revisions.back().flag, !c.absorbed);
    }
}

// A hearing that lacks the row's first word matches the row's later part; the row keeps its longer
// text and emits no new revision.
TEST(DraftMode, ShorterHearingIsAbsorbedWithoutLosingWords) {
    CaptionHarness h(draftProfile(), true);
    const Uuid id = showDraft(h, "so we went home", "así que fuimos a casa");
    h.sched.advance(5);
    h.answer({P("we went home", "fuimos a casa")});  // the window's edge cut "so"
    EXPECT_EQ(draftsOf(h, id).size(), 1u);
    EXPECT_EQ(Probe::draft(*h.w)->src, "so we went home");
    EXPECT_FALSE(Probe::pending(*h.w));
}

// When an earlier retired row and the live draft hold the same text, the growth goes to the draft
// and the retired row gets no event.
TEST(DraftMode, DraftIsOfferedThePairBeforeEarlierRows) {
    CaptionHarness h(draftProfile(), true);
    const Uuid early = Uuid::generate();
    const Uuid current = Uuid::generate();
    // Two rows on screen with the same text: an earlier retired one and the current draft.
    Probe::previousEarlyRows(*h.w) = {EarlyRow{DisplayItem{.src = "abcde fghij", .dst = "uno", .id = early, .settled = true}, 0, 1}};
    Probe::draft(*h.w) = DisplayItem{.src = "abcde fghij", .dst = "uno", .id = current, .settled = false};
    Probe::draftLastGrowth(*h.w) = 0.0;
    // Both ids are registered as shown early, so either row could be matched.
    Probe::shownEarlyIDs(*h.w) = {early, current};
    h.sched.advance(5);
    h.answer({P("abcde fghij klmno", "uno dos")});
    ASSERT_EQ(draftsOf(h, current).size(), 1u);
    EXPECT_EQ(draftsOf(h, current)[0].src, "abcde fghij klmno");
    EXPECT_TRUE(draftsOf(h, early).empty());
}

// Once a pair revises a row, later pairs of the same answer are not matched to it: the settled
// "klmno." revision stands and the next pair becomes pending. A later answer can still revise the
// same row, which stays settled.
TEST(DraftMode, RowRevisedByOnePairIsNotOfferedTheNextOfTheSameAnswer) {
    CaptionHarness h(draftProfile(), true);
    const Uuid id = showDraft(h, "abcde fghij", "uno");
    h.sched.advance(5);
    h.answer({P("abcde fghij klmno.", "uno dos."), P("abcde fghij klmno pqrst", "uno dos tres")});
    auto revisions = draftsOf(h, id);
    EXPECT_EQ(revisions.back().src, "abcde fghij klmno.");
    EXPECT_TRUE(revisions.back().flag);
    ASSERT_TRUE(Probe::pending(*h.w));
    EXPECT_EQ(Probe::pending(*h.w)->src, "abcde fghij klmno pqrst");

    // The next answer may revise the row again; a retired row stays settled.
    h.sched.advance(5);
    h.answer({P("abcde fghij klmno pqrst uvwxy", "uno dos tres cuatro")});
    revisions = draftsOf(h, id);
    EXPECT_EQ(revisions.back().src, "abcde fghij klmno pqrst uvwxy");
    EXPECT_TRUE(revisions.back().flag);
}

// A row retired at time 0 still takes growth 25 s later but not at 25.5 s.
TEST(DraftMode, EarlyRowsCloseAfterTheWindowLength) {
    struct Case {
        double age;
        bool revised;
    };
    for (const Case c : {Case{25.0, true}, Case{25.5, false}}) {
        SCOPED_TRACE(c.age);
        CaptionHarness h(draftProfile(), true);
        const Uuid id = showDraft(h, "abcde fghij", "uno");
        Probe::retireDraft(*h.w);
        h.sched.advance(c.age);
        h.answer({P("abcde fghij klmno", "uno dos")});
        EXPECT_EQ(draftsOf(h, id).back().src, c.revised ? "abcde fghij klmno" : "abcde fghij");
    }
}

// checkStall settles a draft that has stopped growing only once no request is in flight; at 25 s
// with one request outstanding the draft is kept.
TEST(DraftMode, StaleDraftIsSettledWhenNothingIsInFlight) {
    CaptionHarness h(draftProfile(), true);
    const Uuid id = showDraft(h, "abcde fghij", "uno");
    Probe::inFlight(*h.w) = 1;
    h.sched.advance(25);
    Probe::checkStall(*h.w);
    EXPECT_TRUE(Probe::draft(*h.w)) << "an answer may still revise it";
    Probe::inFlight(*h.w) = 0;
    Probe::checkStall(*h.w);
    EXPECT_FALSE(Probe::draft(*h.w));
    EXPECT_TRUE(draftsOf(h, id).back().flag);
}

// When the service's verdict marks a pending line as a duplicate, the line is dropped. If it is
// the preview the user is reading, it stays as an unsettled draft and the preview clears;
// otherwise nothing is shown.
TEST(DraftMode, DroppedPendingLineTheUserIsReadingStaysAsADraft) {
    struct Case {
        const char* name;
        bool previewed;
        bool shown;
    };
    for (const Case c : {Case{"previewed", true, true}, Case{"not previewed", false, false}}) {
        SCOPED_TRACE(c.name);
        CaptionHarness h(draftProfile(), true);
        Probe::recent(*h.w) = {{tokens("The sky is blue today and always."), "The sky is blue today and always.",
                                "El cielo es azul."}};
        h.answer({P("we went out", "salimos")});
        ASSERT_TRUE(Probe::pending(*h.w));
        if (!c.previewed) Probe::visibleInterimSource(*h.w) = "something else";
        // The service judges the line a duplicate, so the judgement drops it.
        Probe::serverVerdicts(*h.w) = {{flat("we went out") + "|" + flat("salimos"), Verdict::duplicate()}};
        const auto p = *Probe::pending(*h.w);
        // Landing the pending line by hand consults the verdict table, which is keyed by the flat
        // source and flat translation joined with a bar.
        Probe::landPending(*h.w, p.src, p.dst, p.spk, p.lastGrow);
        Probe::startReleaseTimer(*h.w);
        EXPECT_FALSE(Probe::pending(*h.w));
        const auto drafts = h.of(Kind::draft);
        ASSERT_EQ(drafts.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(drafts[0].src, "we went out");
            EXPECT_FALSE(drafts[0].flag);
            EXPECT_EQ(h.of(Kind::interim).back().src, "") << "the preview gives way to the draft row";
        }
    }
}

// An unrelated tail lands the old pending line as a draft, and the newer tail stays visible as the
// preview afterwards.
TEST(DraftMode, NewPreviewSurvivesTheReleaseOfTheLineItReplaced) {
    CaptionHarness h(draftProfile(), true);
    h.answer({P("and then we went", "y luego fuimos")});
    h.sched.advance(5);
    // An unrelated tail lands the old pending line as a draft and becomes the preview.
    h.answer({P("the weather is nice", "hace buen tiempo")});
    ASSERT_EQ(h.of(Kind::draft).size(), 1u);
    EXPECT_EQ(h.of(Kind::draft)[0].src, "and then we went");
    EXPECT_EQ(h.of(Kind::interim).back().src, "the weather is nice");
}

// Flush settles the live draft and lands the pending tail as a draft that is already settled,
// leaving an empty queue and no live draft.
TEST(DraftMode, FlushSettlesTheDraftAndLandsThePendingLine) {
    CaptionHarness h(draftProfile(), true);
    const Uuid id = showDraft(h, "abcde fghij", "uno");
    h.sched.advance(5);
    h.answer({P("Something else entirely.", "Otra cosa."), P("and we will", "y vamos")});
    ASSERT_TRUE(Probe::pending(*h.w));
    Probe::flushAll(*h.w);
    EXPECT_TRUE(draftsOf(h, id).back().flag);
    const auto drafts = h.of(Kind::draft);
    EXPECT_EQ(drafts.back().src, "and we will");
    EXPECT_TRUE(drafts.back().flag) << "nothing will revise it after the run";
    EXPECT_TRUE(Probe::queue(*h.w).empty());
    EXPECT_FALSE(Probe::draft(*h.w));
}
