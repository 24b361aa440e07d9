/*
 * Checks how the caption engine merges the overlapping answers of a sliding-window translation
 * service into lines that are each shown once. Table-driven scenarios feed answers through
 * CaptionHarness five seconds of manual time apart, some with the service's own verdicts. They
 * then flush whatever is still pending and compare the released lines. The other tests reach into
 * engine state through Probe to check the recent-line list, the pending unfinished line and its
 * preview, how that line lands, speaker labels and audio segments.
 */
#include "tests/engine/CaptionHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace quelm;
using Kind = CaptionHarness::Event::Kind;
using RecentEntry = Probe::RecentEntry;

namespace {

// One answer of the service; verdicts, when given, are the service's own judgement.
struct Answer {
    std::vector<Pair> pairs;
    // When left empty, the run first clears the engine's stored service verdicts, so the answer is
    // judged locally alone.
    std::vector<std::optional<Verdict>> verdicts = {};
};

struct Scenario {
    const char* name;
    std::vector<Answer> answers;  // one every 5 s, as the window step sends them
    std::vector<std::string> shown;  // "src | dst" in release order, after the run is flushed
    // Runs on the fresh harness before the first answer, to seed engine state such as the shown
    // history.
    std::function<void(CaptionHarness&)> setup = nullptr;
};

void run(const Scenario& s) {
    SCOPED_TRACE(s.name);
    CaptionHarness h;
    if (s.setup) s.setup(h);
    for (const auto& a : s.answers) {
        if (a.verdicts.empty()) {
            Probe::serverVerdicts(*h.w).clear();
            h.answer(a.pairs);
        } else {
            h.answerJudged(a.pairs, a.verdicts);
        }
        // The 5 s step keeps time-based rules, such as a pending line stalling, on the same clock
        // spacing as a live run.
        h.sched.advance(5);
    }
    // Flushing also releases the pending unfinished line, so `shown` lists it in its final form.
    Probe::flushAll(*h.w);
    EXPECT_EQ(h.lines(), s.shown);
}

// met and cold are finished sentences; river has no closing stop and stays an unfinished line.
const Pair met = P("We met yesterday.", "Nos vimos ayer.");
const Pair river = P("we walked along the river", "caminamos por el río");
const Pair cold = P("It was cold.", "Hacía frío.");

}  // namespace

TEST(Reconcile, OverlappingWindowsShowEachSentenceOnce) {
    // Repeats collapse to one line. A rewording with the same translation counts as the line
    // already shown. A growing unfinished line is released once, in its last and longest form. A
    // pair made only of words from lines just shown is dropped, punctuation alone never becomes a
    // line, and one pair holding several sentences splits into one line per sentence.
    const Scenario scenarios[] = {
        {"the same complete pair in three windows",
         {{{met}}, {{met}}, {{met}}},
         {"We met yesterday. | Nos vimos ayer."}},
        {"a rewording with the same translation",
         {{{met}}, {{P("We met up yesterday.", "Nos vimos ayer.")}}},
         {"We met yesterday. | Nos vimos ayer."}},
        {"a window sliding over three sentences",
         {{{met, P("It rained", "Llovió")}},
          {{met, P("It rained all day.", "Llovió todo el día."), P("Then", "Luego")}},
          {{P("It rained all day.", "Llovió todo el día."), P("Then we went home.", "Luego fuimos a casa.")}},
          {{P("Then we went home.", "Luego fuimos a casa.")}}},
         {"We met yesterday. | Nos vimos ayer.", "It rained all day. | Llovió todo el día.",
          "Then we went home. | Luego fuimos a casa."}},
        {"an unfinished line growing over the windows lands once",
         {{{P("and then we", "y luego")}},
          {{P("and then we went", "y luego fuimos")}},
          {{P("and then", "y luego")}},
          {{P("and then we went home.", "y luego fuimos a casa.")}}},
         {"and then we went home. | y luego fuimos a casa."}},
        {"a long pair made only of words just shown",
         {{{P("The red cars are very fast today.", "Los coches rojos son muy rápidos hoy."),
            P("Blue boats look slow in winter.", "Los barcos azules parecen lentos en invierno.")}},
          {{P("Blue cars look fast, red boats are slow.",
              "Los coches azules parecen rápidos, los barcos rojos lentos.")}}},
         {"The red cars are very fast today. | Los coches rojos son muy rápidos hoy.",
          "Blue boats look slow in winter. | Los barcos azules parecen lentos en invierno."}},
        {"punctuation only",
         {{{P("…", "…"), P("?!", "¿!")}}},
         {}},
        {"several sentences in one pair become lines",
         {{{P("Yes. No.", "Sí. No.")}}},
         {"Yes. | Sí.", "No. | No."}},
    };
    for (const auto& s : scenarios) run(s);
}

TEST(Reconcile, ContinuationOfAShownLineShowsOnlyTheNewPart) {
    // After an unfinished line, only the new words are shown, with the new tail of the
    // translation. When the translation is reordered so that no tail matches, it is shown whole
    // with 5 new words out of 8 ("and took the last train") but dropped with 4 out of 9 ("to the
    // old bridge"). After a finished sentence the same four-word extension is dropped, unless the
    // sentence landed early by stalling; its continuation is then trusted and shown.
    const Scenario scenarios[] = {
        {"unfinished line: new words with the new part of the translation",
         {{{river, cold}},
          {{P("we walked along the river to the old bridge", "caminamos por el río hasta el puente viejo"), cold}}},
         {"we walked along the river | caminamos por el río", "It was cold. | Hacía frío.",
          "to the old bridge | hasta el puente viejo"}},
        {"unfinished line: a reordered translation is shown whole when the new words are half",
         {{{P("so we left", "así que nos fuimos"), P("It was late.", "Era tarde.")}},
          {{P("so we left and took the last train", "tomamos el último tren y nos fuimos"),
            P("It was late.", "Era tarde.")}}},
         {"so we left | así que nos fuimos", "It was late. | Era tarde.",
          "and took the last train | tomamos el último tren y nos fuimos"}},
        {"unfinished line: a reordered translation with fewer new words is dropped",
         {{{river, cold}},
          {{P("we walked along the river to the old bridge", "hasta el puente viejo caminamos por el río"), cold}}},
         {"we walked along the river | caminamos por el río", "It was cold. | Hacía frío."}},
        {"finished sentence: three new words are not enough",
         {{{P("We walked along the river.", "Caminamos por el río.")}},
          {{P("We walked along the river to the old bridge.", "Caminamos por el río hasta el puente viejo.")}}},
         {"We walked along the river. | Caminamos por el río."}},
        {"finished sentence: four new words are shown",
         {{{P("We walked along the river.", "Caminamos por el río.")}},
          {{P("We walked along the river to the old stone bridge.",
              "Caminamos por el río hasta el viejo puente de piedra.")}}},
         {"We walked along the river. | Caminamos por el río.",
          "to the old stone bridge. | hasta el viejo puente de piedra."}},
        {"finished sentence landed early is trusted",
         {{{P("We walked along the river.", "Caminamos por el río")}},
          {{P("We walked along the river.", "Caminamos por el río")}},
          {{P("We walked along the river.", "Caminamos por el río")}},  // stalls 10 s after the first
          {{P("We walked along the river to the old bridge.", "Caminamos por el río hasta el puente viejo.")}}},
         {"We walked along the river. | Caminamos por el río", "to the old bridge. | hasta el puente viejo."}},
    };
    for (const auto& s : scenarios) run(s);
}

TEST(Reconcile, ServiceVerdictsOverrideLocalJudgement) {
    const Verdict fresh = Verdict::fresh();
    // A duplicate verdict hides even a sentence never seen. A fresh verdict shows a pair when
    // nothing matches, yet a pair already in shownFlats stays hidden even after leaving the recent
    // list. A short growth of a line already shown is absorbed without a new line even when marked
    // fresh. A continuation verdict shows its own text in place of the pair's, unless that text is
    // already in shownFlats.
    const Scenario scenarios[] = {
        {"duplicate: a new sentence is not shown",
         {{{P("A brand new sentence.", "Una frase nueva.")}, {Verdict::duplicate()}}},
         {}},
        {"fresh: shown when nothing matches",
         {{{met}, {fresh}}},
         {"We met yesterday. | Nos vimos ayer."}},
        {"fresh: a line shown long ago, no longer among the recent ones",
         {{{met}, {fresh}}},
         {},
         [](CaptionHarness& h) { Probe::shownFlats(*h.w) = {flat(met.src), flat(met.dst)}; }},
        {"fresh: a growth by one word is absorbed silently",
         {{{P("we met at the station", "nos vimos en la estación"), cold}},
          {{P("we met at the station at noon", "nos vimos en la estación al mediodía"), cold}, {fresh, fresh}}},
         {"we met at the station | nos vimos en la estación", "It was cold. | Hacía frío."}},
        {"continuation: its own text is shown",
         {{{river, cold}},
          {{P("we walked along the river to the old bridge", "caminamos por el río hasta el puente viejo"), cold},
           {Verdict::continuation("to the old bridge", "hasta el puente viejo", true), fresh}}},
         {"we walked along the river | caminamos por el río", "It was cold. | Hacía frío.",
          "to the old bridge | hasta el puente viejo"}},
        {"continuation: text already shown in this run",
         {{{P("A brand new sentence.", "Una frase nueva.")},
           {Verdict::continuation("We met yesterday.", "Nos vimos ayer.", true)}}},
         {},
         [](CaptionHarness& h) { Probe::shownFlats(*h.w) = {flat(met.src), flat(met.dst)}; }},
        {"fresh: punctuation only",
         {{{P("…", "…")}, {fresh}}},
         {}},
    };
    for (const auto& s : scenarios) run(s);
}

TEST(Reconcile, RepeatRefreshesTheRecentEntry) {
    CaptionHarness h;
    h.answer({met, cold});
    ASSERT_EQ(Probe::recent(*h.w).size(), 2u);
    EXPECT_EQ(Probe::recent(*h.w).back().src, cold.src);
    h.sched.advance(5);
    // Repeating met moves its entry to the back without adding a third, and after another 5 s only
    // the two original lines have been released.
    h.answer({met});
    EXPECT_EQ(Probe::recent(*h.w).size(), 2u);
    EXPECT_EQ(Probe::recent(*h.w).back().src, met.src) << "a repeated line counts as just shown";
    h.sched.advance(5);
    EXPECT_EQ(h.lines().size(), 2u);
}

TEST(Reconcile, PendingLineGrowsIsKeptOrReworded) {
    struct Case {
        const char* name;
        Pair tail;
        std::string pendingSrc;
        double lastGrow;
    };
    // The pending line "and then we went" (13 flat characters) was set at 0 s; the next tail arrives at 5 s.
    const Case cases[] = {
        {"grows by four characters", P("and then we went home", "y luego fuimos a casa"), "and then we went home", 5},
        {"grows by three characters: reworded only", P("and then we went out", "y luego salimos"),
         "and then we went out", 0},
        {"same length, other words", P("and than we want", "y luego queremos"), "and than we want", 0},
        {"shrinks", P("and then", "y luego"), "and then we went", 0},
    };
    // The pending "and then we went" is set at 0 s. Growing by four flat characters ("home")
    // updates it and moves lastGrow to 5. Growing by three, or keeping the length with other
    // words, only rewords it and leaves lastGrow at 0. A shorter tail keeps the longer text. No
    // case releases a line, and the preview always carries the pending text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptionHarness h;
        h.answer({P("and then we went", "y luego fuimos")});
        h.sched.advance(5);
        h.answer({c.tail});
        ASSERT_TRUE(Probe::pending(*h.w));
        EXPECT_EQ(Probe::pending(*h.w)->src, c.pendingSrc);
        EXPECT_DOUBLE_EQ(Probe::pending(*h.w)->lastGrow, c.lastGrow);
        EXPECT_TRUE(h.lines().empty());
        EXPECT_EQ(h.of(Kind::interim).back().src, c.pendingSrc);
    }
}

TEST(Reconcile, UnrelatedTailLandsThePendingLine) {
    CaptionHarness h;
    h.answer({P("and then we went", "y luego fuimos")});
    h.sched.advance(5);
    // An unrelated tail releases the old pending line whole, then becomes the new pending line and
    // preview.
    h.answer({P("the weather is nice", "hace buen tiempo")});
    EXPECT_EQ(h.lines(), std::vector<std::string>{"and then we went | y luego fuimos"});
    EXPECT_EQ(Probe::pending(*h.w)->src, "the weather is nice");
    EXPECT_TRUE(Probe::earlyLanded(*h.w).empty()) << "landed as a whole line, not early";
    EXPECT_EQ(h.of(Kind::interim).back().src, "the weather is nice");
}

TEST(Reconcile, CompletePairCoveringThePendingLineReplacesIt) {
    struct Case {
        const char* name;
        Pair complete;
        bool pendingKept;
    };
    const Case cases[] = {
        // "andthenwewenthome" (17) covers "andthenwe" (9).
        {"covering", P("and then we went home.", "y luego fuimos a casa."), false},
        // Related but 10 x 7 < 8 x 9.
        {"related but shorter", P("and then.", "y luego."), true},
        {"unrelated", P("It was cold.", "Hacía frío."), true},
    };
    // The complete pair is always released. It replaces the pending line and clears the preview
    // only when it covers that line; a related but shorter pair, or an unrelated one, leaves the
    // pending line in place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptionHarness h;
        h.answer({P("and then we", "y luego")});
        h.sched.advance(5);
        h.answer({c.complete});
        EXPECT_EQ(Probe::pending(*h.w).has_value(), c.pendingKept);
        EXPECT_EQ(h.lines(), std::vector<std::string>{c.complete.src + " | " + c.complete.dst});
        if (!c.pendingKept) {
            EXPECT_EQ(h.of(Kind::interim).back().src, "") << "the preview is cleared";
        }
    }
}

TEST(Reconcile, MostlyShownTailIsNotPreviewed) {
    CaptionHarness h;
    // The tail's words mostly repeat the finished sentence released in the same answer, so it is
    // held as pending but no preview is sent.
    h.answer({P("We walked along the river.", "Caminamos por el río."),
               P("we walked along the river", "caminamos por el")});
    ASSERT_TRUE(Probe::pending(*h.w));
    EXPECT_TRUE(h.of(Kind::interim).empty());
}

TEST(Reconcile, SpeakersOfTheLastThreeLabelledLines) {
    struct Case {
        const char* name;
        std::vector<std::optional<int>> speakers;
        std::vector<std::pair<int, std::string>> labeled;
    };
    const char* sentences[] = {"The sky is blue.", "Birds are singing.", "Coffee is ready.", "Trains run late.",
                               "Music plays softly."};
    const Case cases[] = {
        {"none and zero never count", {std::nullopt, 0, 2}, {{2, "Coffee is ready."}}},
        {"a fourth pushes out the oldest",
         {1, 2, 1, std::nullopt, 3},
         {{2, "Birds are singing."}, {1, "Coffee is ready."}, {3, "Music plays softly."}}},
    };
    // labeled keeps the speaker and source of the last three lines whose speaker is neither none
    // nor zero. In the second case the labelled lines are sentences 0, 1, 2 and 4, so the fourth
    // label pushes out "The sky is blue.".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptionHarness h;
        std::vector<Pair> pairs;
        for (std::size_t i = 0; i < c.speakers.size(); ++i) pairs.push_back(P(sentences[i], "x.", c.speakers[i]));
        h.answer(pairs);
        EXPECT_EQ(Probe::labeled(*h.w), c.labeled);
    }
}

TEST(Reconcile, UntrustedReplacementRepeatingAnOlderLineIsDropped) {
    const RecentEntry older{tokens("then we crossed the old bridge"), "then we crossed the old bridge",
                            "luego cruzamos el puente"};
    const RecentEntry shown{tokens("We walked along the river."), "We walked along the river.",
                            "Caminamos por el río."};
    struct Case {
        const char* name;
        std::vector<RecentEntry> recent;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"an older line says the same", {shown, older}, {}},
        {"nothing says it", {shown}, {"Then we crossed the old bridge. | Luego cruzamos el puente viejo."}},
    };
    // The answer's first sentence repeats the shown entry, so the second arrives as an untrusted
    // continuation. It is dropped when the older recent entry says the same, and released as its
    // own line when only the shown entry is present.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptionHarness h;
        // Seeding recent directly stands in for lines released earlier, without running their
        // answers.
        Probe::recent(*h.w) = c.recent;
        // Four new words after a finished sentence: an untrusted continuation.
        h.answer({P("We walked along the river. Then we crossed the old bridge.",
                    "Caminamos por el río. Luego cruzamos el puente viejo.")});
        h.sched.advance(5);
        EXPECT_EQ(h.lines(), c.lines);
    }
}

// The third argument of answer is the audio segment id.
TEST(Reconcile, FreshAudioSegments) {
    Profile p = windowProfile;
    p.freshAudioOnly = true;
    CaptionHarness h(p);
    h.answer({met}, std::nullopt, 1);
    h.answer({P("and so we", "y así")}, std::nullopt, 1);
    ASSERT_TRUE(Probe::pending(*h.w));

    // An answer of an abandoned segment changes nothing.
    h.answer({P("Old news.", "Noticias viejas.")}, std::nullopt, 0);
    // The answer from segment 0 arrives after segment 1 and is ignored: the segment stays 1 and
    // only met has been released.
    EXPECT_EQ(Probe::responseSegment(*h.w), 1);
    EXPECT_EQ(h.lines().size(), 1u);

    // A new segment lands what is left and starts with an empty history; its
    // own verdicts still apply.
    Probe::serverVerdicts(*h.w) = {{flat(cold.src) + "|" + flat(cold.dst), Verdict::duplicate()}};
    h.answer({cold, met}, std::nullopt, 2);
    EXPECT_EQ(Probe::responseSegment(*h.w), 2);
    // Segment 2 lands the pending "and so we". With the history emptied, met is released a second
    // time, while cold stays hidden by its verdict.
    h.sched.advance(10);
    EXPECT_EQ(h.lines(), (std::vector<std::string>{"We met yesterday. | Nos vimos ayer.", "and so we | y así",
                                                   "We met yesterday. | Nos vimos ayer."}));
}
