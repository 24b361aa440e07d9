/*
 * Drives the caption engine on the harness's virtual clock and checks how finished lines are paced
 * onto the screen, how an unfinished pending line lands on a stall or a size limit, when the
 * interim preview is cleared, and what flush, stop, the working flag and queue upserts do. Each
 * test builds a fresh CaptionHarness, feeds it through h.answer or reaches inside with Probe,
 * advances h.sched, and then reads back the recorded events by kind and time. Shown lines are
 * compared as "source | target" strings.
 */
#include "tests/engine/CaptionHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quelm;
using Kind = CaptionHarness::Event::Kind;

namespace {

// Five finished sentences with translations; several tests answer them in one batch to build a
// backlog of queued lines.
const std::vector<Pair> fiveLines = {
    P("The meeting starts at nine.", "La reunión empieza a las nueve."),
    P("Please bring your laptop.", "Por favor trae tu portátil."),
    P("Lunch is provided.", "Se ofrece almuerzo."),
    P("Parking is behind the building.", "El aparcamiento está detrás del edificio."),
    P("Call me if you are late.", "Llámame si llegas tarde."),
};

// Returns n space-separated words and cycles through the 26 pool entries, so any length can be
// built; words(3) is "alpha bravo charlie".
std::string words(int n) {
    static const char* pool[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                 "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa",
                                 "quebec", "romeo", "sierra", "tango", "uniform", "victor", "whiskey", "xray",
                                 "yankee", "zulu"};
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::string(pool[i % 26]);
    return out;
}

// Builds a string of the given number of characters with no spaces by alternating two CJK
// characters; the size-limit test counts two such characters as one unit, so 47 characters are 23
// units.
std::string unspaced(int characters) {
    std::string out;
    for (int i = 0; i < characters; ++i) out += (i % 2 ? "語" : "日");
    return out;
}

}  // namespace

// The first line is released at once and the rest are spaced out. The expected gaps of 0.75, 1.0,
// 1.3 and 1.3 fit three seconds divided by the lines still waiting, capped at 1.3 s: 4 waiting
// gives 0.75, and 2 waiting gives 1.5, which is capped to 1.3.
TEST(DisplayQueue, SpreadsBacklogOverThreeSeconds) {
    CaptionHarness h;
    h.answer(fiveLines);
    h.sched.advance(10);
    const std::vector<double> times = h.pairTimes();
    ASSERT_EQ(times.size(), 5u);
    const std::vector<double> expected = {0.0, 0.75, 1.75, 3.05, 4.35};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(times[i], expected[i], 1e-9) << "line " << i;
    EXPECT_EQ(h.lines().front(), "The meeting starts at nine. | La reunión empieza a las nueve.");
    EXPECT_FALSE(Probe::releaseTimer(*h.w)) << "the queue goes idle after the last spacing interval";
}

TEST(DisplayQueue, IntervalFollowsTheBacklogWithinItsBounds) {
    struct Case {
        int lines;  // the first is released at once, the others wait
        double gap;  // between the first and the second release
    };
    // Each gap fits 3 s divided by the lines left waiting after the first release, held between
    // 0.25 and 1.3 s. Five lines leave 4 waiting, giving 0.75; 12 leave 11, giving 3/11; 13 leave
    // 12, giving exactly 0.25; and 20 leave 19, whose 0.158 is raised to 0.25.
    const Case cases[] = {{2, 1.3}, {3, 1.3}, {4, 1.0}, {5, 0.75}, {12, 3.0 / 11}, {13, 0.25}, {20, 0.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE("lines=" + std::to_string(c.lines));
        CaptionHarness h;
        // Lines are queued directly and the timer is started by hand, which skips the answer path,
        // so only the pacing is exercised.
        for (int i = 0; i < c.lines; ++i) Probe::queueLine(*h.w, "line " + std::to_string(i), "x", std::nullopt, false);
        Probe::startReleaseTimer(*h.w);
        h.sched.advance(60);
        const auto times = h.pairTimes();
        ASSERT_EQ(times.size(), static_cast<std::size_t>(c.lines));
        EXPECT_NEAR(times[1] - times[0], c.gap, 1e-9);
    }
}

// A line that arrives 0.5 s after the first still waits for the 1.3 s gap measured from the first
// release, while a line arriving after the timer has gone idle is shown on arrival.
TEST(DisplayQueue, LineArrivingAfterARelease_WaitsForTheRunningTimer) {
    CaptionHarness h;
    h.answer({fiveLines[0]});
    h.sched.advance(0.5);
    h.answer({fiveLines[1]});
    EXPECT_EQ(h.lines().size(), 1u) << "the second line must wait for the 1.3 s spacing";
    h.sched.advance(5.0);
    ASSERT_EQ(h.pairTimes().size(), 2u);
    EXPECT_NEAR(h.pairTimes()[1], 1.3, 1e-9);

    // Long after the queue went idle a new line is sent at once.
    h.answer({fiveLines[2]});
    ASSERT_EQ(h.pairTimes().size(), 3u);
    // Advancing 0.5 s and then 5.0 s puts the third answer at 5.5, which is also its release time.
    EXPECT_NEAR(h.pairTimes()[2], 5.5, 1e-9);
}

// With running cleared, the release timer leaves the line in the queue and stops instead of
// scheduling itself again.
TEST(DisplayQueue, ReleasesNothingWhenNotRunning) {
    CaptionHarness h;
    Probe::running(*h.w) = false;
    Probe::queueLine(*h.w, "Hello.", "Hola.", std::nullopt, false);
    Probe::startReleaseTimer(*h.w);
    h.sched.advance(5);
    EXPECT_TRUE(h.lines().empty());
    EXPECT_EQ(Probe::queue(*h.w).size(), 1u);
    EXPECT_FALSE(Probe::releaseTimer(*h.w));
}

// An unfinished line stays pending while it does not grow. Both a window step (checkStall) and any
// applied answer, even an empty one, check its age, and it lands after exactly 10 s without
// growth.
TEST(DisplayQueue, StalledPendingLineLandsAtTheNextStepOrAnswer) {
    struct Case {
        const char* name;
        void (*trigger)(CaptionHarness&);
    };
    const Case cases[] = {
        {"window step", [](CaptionHarness& h) { Probe::checkStall(*h.w); }},
        {"applied answer", [](CaptionHarness& h) { h.answer({}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptionHarness h;
        h.answer({P("and then we walked", "y luego caminamos")});
        ASSERT_TRUE(Probe::pending(*h.w));
        h.sched.advance(9.9);
        c.trigger(h);
        EXPECT_TRUE(h.lines().empty()) << "9.9 s without growth is no stall yet";
        h.sched.advance(0.1);
        c.trigger(h);
        ASSERT_EQ(h.lines(), std::vector<std::string>{"and then we walked | y luego caminamos"});
        EXPECT_NEAR(h.pairTimes()[0], 10.0, 1e-9);
        EXPECT_FALSE(Probe::pending(*h.w));
        // Landing records the line under its source with spaces removed, which is how later
        // repeats of it are recognised.
        EXPECT_TRUE(Probe::earlyLanded(*h.w).contains("andthenwewalked"));
    }
}

// An unfinished source lands as soon as it reaches 24 units, which is 24 words or 48 unspaced
// characters counted two to a unit; one unit fewer keeps it pending.
TEST(DisplayQueue, PendingLineLandsAtTheSizeLimit) {
    struct Case {
        std::string src;
        bool lands;
    };
    const Case cases[] = {
        {words(23), false},
        {words(24), true},
        {unspaced(47), false},  // 23 units
        {unspaced(48), true},   // 24 units
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        CaptionHarness h;
        h.answer({P(c.src, "la traducción sigue")});
        EXPECT_EQ(h.lines().size(), c.lands ? 1u : 0u);
        EXPECT_EQ(Probe::pending(*h.w).has_value(), !c.lands);
    }
}

// The preview is cleared 10 s after its last change. The change at 5 s restarts the count, so the
// clear, an interim event with empty source and target, comes at 15.0 rather than 10.0.
TEST(DisplayQueue, StaleInterimIsClearedAfterTenSeconds) {
    CaptionHarness h;
    Probe::showInterim(*h.w, "and then", "y luego");
    h.sched.advance(5);
    Probe::showInterim(*h.w, "and then we", "y luego");  // a change restarts the clock
    h.sched.advance(9.9);
    ASSERT_EQ(h.of(Kind::interim).size(), 2u);
    h.sched.advance(0.1);
    const auto interim = h.of(Kind::interim);
    ASSERT_EQ(interim.size(), 3u);
    EXPECT_EQ(interim[2].src, "");
    EXPECT_EQ(interim[2].dst, "");
    EXPECT_NEAR(interim[2].at, 15.0, 1e-9);
}

// The clear timer fires only while running, and in draft mode it does not fire while a line is
// pending. Either way it emits only the screen clear and leaves the recorded visible interim
// source unchanged.
TEST(DisplayQueue, InterimClearTimerKeepsQuietWhenStoppedOrWhileADraftIsPending) {
    struct Case {
        const char* name;
        bool running;
        bool drafts;
        bool clears;
    };
    const Case cases[] = {
        {"plain", true, false, true},
        {"stopped", false, false, false},
        {"draft mode with a pending line", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Profile p = windowProfile;
        p.reviseUnfinished = c.drafts;
        CaptionHarness h(p, c.drafts);
        h.answer({P("and then we walked", "y luego caminamos")});
        Probe::running(*h.w) = c.running;
        const auto before = h.of(Kind::interim).size();
        h.sched.advance(10);
        EXPECT_EQ(h.of(Kind::interim).size() - before, c.clears ? 1u : 0u);
        EXPECT_EQ(Probe::visibleInterimSource(*h.w), "and then we walked") << "the timer leaves the record alone";
    }
}

// Four finished lines and a tail go in one answer: the first is shown at once, three wait in the
// queue and the unfinished tail is pending. Flushing at 0.2 s releases all of them at that time
// and then clears the preview; a pending tail that repeats an already shown line is dropped rather
// than shown.
TEST(DisplayQueue, FlushReleasesQueuedLinesAndThePendingLineAtOnce) {
    struct Case {
        const char* name;
        Pair tail;
        std::vector<std::string> flushed;
    };
    const Case cases[] = {
        {"new pending line",
         P("and we will meet", "y nos veremos"),
         {"Please bring your laptop. | Por favor trae tu portátil.", "Lunch is provided. | Se ofrece almuerzo.",
          "Parking is behind the building. | El aparcamiento está detrás del edificio.",
          "and we will meet | y nos veremos"}},
        {"pending line repeating a shown one",
         P("the meeting starts at nine", "la reunión empieza"),
         {"Please bring your laptop. | Por favor trae tu portátil.", "Lunch is provided. | Se ofrece almuerzo.",
          "Parking is behind the building. | El aparcamiento está detrás del edificio."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptionHarness h;
        h.answer({fiveLines[0], fiveLines[1], fiveLines[2], fiveLines[3], c.tail});
        ASSERT_EQ(h.lines().size(), 1u);
        h.sched.advance(0.2);
        // Only the events recorded after this mark belong to the flush.
        const std::size_t mark = h.events.size();
        Probe::flushAll(*h.w);

        std::vector<std::string> flushed;
        for (std::size_t i = mark; i < h.events.size(); ++i) {
            const auto& e = h.events[i];
            if (e.kind == Kind::pair) {
                flushed.push_back(e.src + " | " + e.dst);
                EXPECT_NEAR(e.at, 0.2, 1e-9);
            }
        }
        EXPECT_EQ(flushed, c.flushed);
        ASSERT_GT(h.events.size(), mark);
        EXPECT_EQ(h.events.back().kind, Kind::interim);
        EXPECT_EQ(h.events.back().src, "");
        EXPECT_TRUE(Probe::queue(*h.w).empty());
        EXPECT_FALSE(Probe::pending(*h.w));
        EXPECT_FALSE(Probe::recent(*h.w).empty()) << "lines shown before a flush are still recognised";
    }
}

// Stopping behaves like flushAll: the three queued lines and the pending tail appear before stop
// returns, and no timer releases anything afterwards.
TEST(DisplayQueue, StoppingShowsEveryLineBeforeTheRunEnds) {
    CaptionHarness h;
    h.w->start(48000, "en", "es");
    h.answer({fiveLines[0], fiveLines[1], fiveLines[2], fiveLines[3], P("and we will meet", "y nos veremos")});
    h.sched.advance(0.2);
    const std::size_t before = h.lines().size();
    h.w->stop();
    EXPECT_EQ(h.lines().size() - before, 4u);
    EXPECT_EQ(h.lines().back(), "and we will meet | y nos veremos");
    EXPECT_EQ(h.events.back().kind, Kind::interim);
    EXPECT_EQ(h.events.back().src, "");
    h.sched.advance(30);
    EXPECT_EQ(h.lines().size(), before + 4) << "nothing is left to release later";
}

// The working flag is true only while a request is out and nothing is waiting to be shown; busy()
// collects the flag of every working event in order.
TEST(DisplayQueue, WorkingMeansWaitingForTheServiceWithNothingToShow) {
    CaptionHarness h;
    auto busy = [&] {
        std::vector<bool> out;
        for (const auto& e : h.of(Kind::working)) out.push_back(e.flag);
        return out;
    };
    Probe::inFlight(*h.w) = 2;
    Probe::updateWorking(*h.w);
    EXPECT_EQ(busy(), (std::vector<bool>{true}));

    // One answer arrives with three lines: lines are waiting, so not busy.
    Probe::inFlight(*h.w) = 1;
    h.answer({fiveLines[0], fiveLines[1], fiveLines[2]});
    EXPECT_EQ(busy(), (std::vector<bool>{true, false}));

    // The queue empties while a request is still out.
    h.sched.advance(5);
    EXPECT_EQ(busy(), (std::vector<bool>{true, false, true}));

    // The last answer arrives empty.
    Probe::inFlight(*h.w) = 0;
    h.answer({});
    EXPECT_EQ(busy(), (std::vector<bool>{true, false, true, false}));

    // A new request goes out, then the service is declared down.
    Probe::inFlight(*h.w) = 1;
    Probe::updateWorking(*h.w);
    // Two errors in a row, with one request still counted in flight, add a single false event.
    Probe::serviceError(*h.w, "gone");
    Probe::serviceError(*h.w, "gone");
    EXPECT_EQ(busy(), (std::vector<bool>{true, false, true, false, true, false}));
}

// upsertQueued matches items by id. An item still in the queue is replaced in place. An id already
// shown early is revised on screen as a draft and becomes the shown draft, with the queue left
// alone. An unknown id is appended.
TEST(DisplayQueue, UpsertReplacesQueuedReleasesShownAppendsNew) {
    Profile p = windowProfile;
    p.reviseUnfinished = true;
    CaptionHarness h(p, true);
    Probe::running(*h.w) = false;  // keep everything queued
    const Uuid queuedId = Uuid::generate();
    const Uuid shownId = Uuid::generate();
    Probe::queue(*h.w) = {DisplayItem{.src = "a", .dst = "b", .id = queuedId, .settled = false}};
    Probe::shownEarlyIDs(*h.w).insert(shownId);

    Probe::upsertQueued(*h.w, DisplayItem{.src = "a b", .dst = "c d", .id = queuedId, .settled = true});
    ASSERT_EQ(Probe::queue(*h.w).size(), 1u);
    EXPECT_EQ(Probe::queue(*h.w)[0].src, "a b");
    EXPECT_TRUE(Probe::queue(*h.w)[0].settled);

    Probe::upsertQueued(*h.w, DisplayItem{.src = "shown", .dst = "visto", .spk = 2, .id = shownId, .settled = false});
    ASSERT_EQ(h.of(Kind::draft).size(), 1u);
    EXPECT_EQ(h.of(Kind::draft)[0].id, shownId);
    EXPECT_EQ(Probe::shownDraftID(*h.w), shownId);
    EXPECT_EQ(Probe::queue(*h.w).size(), 1u);

    Probe::upsertQueued(*h.w, DisplayItem{.src = "new", .dst = "nuevo", .id = Uuid::generate(), .settled = false});
    EXPECT_EQ(Probe::queue(*h.w).size(), 2u);
}

// Destroying the engine while one line is shown, two are queued and one is pending must leave its
// timers doing nothing when the clock fires them later.
TEST(DisplayQueue, TimersOutlivingTheEngineDoNothing) {
    CaptionHarness h;
    h.answer({fiveLines[0], fiveLines[1], fiveLines[2], P("and we will", "y vamos")});
    ASSERT_EQ(h.lines().size(), 1u);
    h.w.reset();
    h.sched.advance(30);
    EXPECT_EQ(h.lines().size(), 1u);
}
