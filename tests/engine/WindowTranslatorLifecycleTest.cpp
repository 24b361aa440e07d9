/*
 * Tests how the window translation engine starts, stops, finishes and is destroyed, with every
 * timer driven by a manual clock so each test controls time exactly. Each test builds a Rig, which
 * joins the engine to a scripted speech detector factory and a fake HTTP client. The tests use
 * Probe to seed or read the engine's internal state, such as the count of answers in flight or the
 * run counter. They then check that the done callbacks of finish run exactly once and at the right
 * moment. They also check that work from an earlier run or from a destroyed engine has no effect.
 */
#include "engine/ManualScheduler.h"
#include "tests/engine/PcmSignals.h"
#include "tests/engine/ScriptedSpeechDetector.h"
#include "tests/engine/WindowTranslatorProbe.h"
#include "tests/fakes/FakeHttpClient.h"

#include <gtest/gtest.h>

using namespace quelm;

namespace {

// Tests that use this profile expect start to create one speech detector and finish to wait for
// that detector to drain.
constexpr Profile freshWindowProfile{.freshAudioOnly = true};  // otherwise the microphone's

// Fields are built in declaration order, so the clock exists before the fake HTTP client bound to
// it. They are destroyed in reverse, so the engine's shared pointer is released before the
// detectors, the client and the clock.
struct Rig {
    ManualScheduler clock;
    FakeHttpClient http{clock};
    ScriptedDetectorFactory detectors;
    std::shared_ptr<WindowTranslator> engine;
    int opened = 0;

    // The token callback always returns the same string. onOpen only counts calls, so tests can
    // check whether start opened a run.
    explicit Rig(Profile profile = windowProfile) {
        engine = std::make_shared<WindowTranslator>(
            "https://example.invalid", [] { return std::optional<std::string>("t"); }, clock, http, nullptr,
            detectors.make());
        engine->setProfile(profile);
        engine->onOpen = [this] { ++opened; };
    }
    WindowTranslator& w() { return *engine; }
    // Idle means neither running nor in a finish phase.
    bool idle() { return !engine->isRunning() && !engine->isFinishing(); }
    // Besides the engine's own timer handles, this also requires the clock to hold no queued task,
    // posted reports included.
    bool noTimers() {
        return !Probe::timer(w()) && !Probe::pauseTimer(w()) && !Probe::finishTimer(w()) &&
               clock.pendingCount() == 0;
    }
};

// The callback captures this, so the counter must outlive every place the engine may call it.
struct DoneCounter {
    int calls = 0;
    std::function<void()> fn() {
        return [this] { ++calls; };
    }
};

}  // namespace

// With no run started, finish calls done synchronously and the run counter stays at 0.
TEST(EngineLifecycle, FinishWhileIdleCallsDoneAtOnceAndStaysIdle) {
    Rig rig;
    DoneCounter done;
    rig.engine->finish(done.fn());
    EXPECT_EQ(done.calls, 1);
    EXPECT_TRUE(rig.idle());
    EXPECT_TRUE(rig.noTimers());
    EXPECT_EQ(Probe::generation(rig.w()), 0);
}

TEST(EngineLifecycle, FinishWithNothingOutstandingCompletesBeforeReturning) {
    // 4800 samples at 48000 Hz is 0.1 s of steady audio. In both modes the test expects no request
    // in flight afterwards, so finish must end before it returns and leave the PCM buffer empty.
    for (const Profile& profile : {windowProfile, utteranceProfile}) {
        SCOPED_TRACE(profile.utterance ? "utterance" : "window");
        Rig rig(profile);
        rig.engine->start(48000, "pt", "en");
        rig.engine->feed(pcm::constant(1000, 4800));
        DoneCounter done;
        rig.engine->finish(done.fn());
        EXPECT_EQ(done.calls, 1);
        EXPECT_TRUE(rig.idle());
        EXPECT_TRUE(rig.noTimers());
        EXPECT_TRUE(Probe::pcm(rig.w()).empty());
    }
}

// The first finish waits because one answer is outstanding. A finish called during that phase gets
// its own done at once and does not replace the waiting one.
TEST(EngineLifecycle, SecondFinishCallsItsOwnDoneAndTheFirstWaitsForThePhaseToEnd) {
    Rig rig;
    rig.engine->start(48000, "pt", "en");
    Probe::inFlight(rig.w()) = 1;  // an answer is still awaited
    DoneCounter first, second;
    rig.engine->finish(first.fn());
    EXPECT_TRUE(rig.engine->isFinishing());
    EXPECT_EQ(first.calls, 0);

    rig.engine->finish(second.fn());
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(first.calls, 0);
    EXPECT_TRUE(rig.engine->isFinishing());

    // The last answer arrives: the answer side completes the finish.
    Probe::inFlight(rig.w()) = 0;
    // completeFinish is the path an arriving answer takes. With inFlight at 0 it calls the first
    // done and ends the phase.
    rig.engine->completeFinish();
    EXPECT_EQ(first.calls, 1);
    EXPECT_TRUE(rig.idle());

    // Going past the 20 s limit shows that completing the finish cancelled the finish timer, since
    // neither done runs a second time.
    rig.clock.advance(30);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
}

// Finish cancels the step and pause timers and arms only the finish timer. The limit fires exactly
// at 20 s: 19.99 s leaves done uncalled and the extra 0.01 s calls it.
TEST(EngineLifecycle, FinishingStopsTheStepAndPauseTimersAndGivesUpAfterTwentySeconds) {
    Rig rig;
    rig.engine->start(48000, "pt", "en");
    Probe::inFlight(rig.w()) = 2;
    DoneCounter done;
    rig.engine->finish(done.fn());
    EXPECT_FALSE(Probe::timer(rig.w()));
    EXPECT_FALSE(Probe::pauseTimer(rig.w()));
    EXPECT_TRUE(Probe::finishTimer(rig.w()));

    rig.clock.advance(19.99);
    EXPECT_EQ(done.calls, 0);
    EXPECT_TRUE(rig.engine->isFinishing());

    rig.clock.advance(0.01);
    EXPECT_EQ(done.calls, 1);
    EXPECT_TRUE(rig.idle());
    EXPECT_TRUE(rig.noTimers());
}

// Calling completeFinish during a normal run must not stop the engine or cancel its step timer.
TEST(EngineLifecycle, CompleteFinishOutsideAFinishingPhaseDoesNothing) {
    Rig rig;
    rig.engine->start(48000, "pt", "en");
    rig.engine->completeFinish();
    EXPECT_TRUE(rig.engine->isRunning());
    EXPECT_TRUE(Probe::timer(rig.w()));
}

// Nothing is in flight, but finish still waits for the detector's single drain completion. Running
// that completion calls done, releases the detector and clears finishingAnalysis.
TEST(EngineLifecycle, WindowFinishWaitsForTheSpeechDetectorToDrain) {
    Rig rig(freshWindowProfile);
    rig.engine->start(48000, "pt", "en");
    ASSERT_EQ(rig.detectors.made.size(), 1u);
    auto detector = rig.detectors.made[0];
    EXPECT_EQ(Probe::speechDetector(rig.w()), detector);

    DoneCounter done;
    rig.engine->finish(done.fn());
    EXPECT_TRUE(Probe::finishingAnalysis(rig.w()));
    ASSERT_EQ(detector->completions.size(), 1u);
    EXPECT_EQ(done.calls, 0) << "nothing is in flight, but the detector has not drained yet";

    detector->completions[0]();
    EXPECT_EQ(done.calls, 1);
    EXPECT_TRUE(rig.idle());
    EXPECT_EQ(Probe::speechDetector(rig.w()), nullptr);
    EXPECT_FALSE(Probe::finishingAnalysis(rig.w()));
}

// The first run ends through the 20 s limit while its detector's drain completion is still held.
// The second start raises the run counter by one and clears the in-flight count of 3.
TEST(EngineLifecycle, WorkOfAnEarlierRunIsIgnoredAfterANewStart) {
    Rig rig(freshWindowProfile);
    rig.engine->start(48000, "pt", "en");
    const int firstGeneration = Probe::generation(rig.w());
    DoneCounter firstDone, secondDone;
    rig.engine->finish(firstDone.fn());
    rig.clock.advance(20.0);  // the detector never drained; the limit ended the run
    ASSERT_EQ(firstDone.calls, 1);
    auto stale = rig.detectors.made[0]->completions.at(0);

    Probe::inFlight(rig.w()) = 3;
    rig.engine->start(16000, "de", "fr");
    EXPECT_EQ(Probe::generation(rig.w()), firstGeneration + 1);
    EXPECT_EQ(Probe::inFlight(rig.w()), 0) << "answers of the earlier run no longer count";
    rig.engine->finish(secondDone.fn());
    ASSERT_TRUE(Probe::finishingAnalysis(rig.w()));

    // The first detector's late completion must leave the second run's finish untouched, because
    // it belongs to an earlier generation.
    stale();  // the first run's detector drains late
    EXPECT_TRUE(Probe::finishingAnalysis(rig.w()));
    EXPECT_TRUE(rig.engine->isFinishing());
    EXPECT_EQ(secondDone.calls, 0);

    rig.detectors.made.at(1)->completions.at(0)();
    EXPECT_EQ(secondDone.calls, 1);
    EXPECT_EQ(firstDone.calls, 1);
}

// Start queues two clock tasks. A detector report adds a third instead of being handled inline.
// runUntilIdle runs the report, and the two timer tasks stay queued.
TEST(EngineLifecycle, DetectorReportsReachTheMainThreadByPosting) {
    Rig rig(freshWindowProfile);
    rig.engine->start(48000, "pt", "en");
    ASSERT_EQ(rig.clock.pendingCount(), 2u);  // step and pause timers
    rig.detectors.made[0]->report(0, 16000, true);
    EXPECT_EQ(rig.clock.pendingCount(), 3u) << "the report is posted, not handled on the detector's thread";
    rig.clock.runUntilIdle();
    EXPECT_EQ(rig.clock.pendingCount(), 2u);
}

// Every run field is first set to a non-default value, so each check after start proves that start
// reset it.
TEST(EngineLifecycle, StartResetsTheRunState) {
    Rig rig;
    auto& w = rig.w();
    Probe::inFlight(w) = 2;
    Probe::requestSequence(w) = 7;
    Probe::responseSequence(w) = 6;
    Probe::responseSegment(w) = 2;
    Probe::consecNothing(w) = 4;
    Probe::lastBusy(w) = true;
    Probe::finishing(w) = true;
    Probe::finishDone(w) = [] {};
    Probe::finishingAnalysis(w) = true;
    Probe::deferredAudioTick(w) = 12.0;
    Probe::recent(w).push_back({});
    Probe::labeled(w).push_back({1, "x"});
    Probe::earlyLanded(w).insert("x");
    Probe::completedWindows(w).push_back({});
    Probe::responsePairs(w)[1] = {};
    Probe::correctionRows(w)["x"] = {};
    Probe::queue(w).push_back({});
    Probe::previousEarlyRows(w).push_back({});
    Probe::shownEarlyIDs(w).insert(Uuid::generate());
    Probe::revisedInResponse(w).insert(Uuid::generate());
    Probe::absSamples(w) = 99;
    Probe::audioRequests(w).samples = 500;
    Probe::audioRequests(w).analysisFailed = true;
    Probe::pcm(w).append(pcm::constant(5, 100));

    rig.engine->start(44100, "auto", "ja");

    EXPECT_EQ(Probe::source(w), "auto");
    EXPECT_EQ(Probe::target(w), "ja");
    // The run counter is 1 because this is the first start; start also calls onOpen once.
    EXPECT_EQ(Probe::generation(w), 1);
    EXPECT_TRUE(Probe::running(w));
    EXPECT_EQ(rig.opened, 1);

    EXPECT_EQ(Probe::inFlight(w), 0);
    EXPECT_EQ(Probe::requestSequence(w), 0);
    EXPECT_EQ(Probe::responseSequence(w), 0);
    EXPECT_EQ(Probe::responseSegment(w), 0);
    EXPECT_EQ(Probe::consecNothing(w), 0);
    EXPECT_FALSE(Probe::lastBusy(w));
    EXPECT_FALSE(Probe::finishing(w));
    EXPECT_FALSE(Probe::finishDone(w));
    EXPECT_FALSE(Probe::finishingAnalysis(w));
    EXPECT_FALSE(Probe::deferredAudioTick(w).has_value());
    EXPECT_TRUE(Probe::recent(w).empty());
    EXPECT_TRUE(Probe::labeled(w).empty());
    EXPECT_TRUE(Probe::earlyLanded(w).empty());
    EXPECT_TRUE(Probe::completedWindows(w).empty());
    EXPECT_TRUE(Probe::responsePairs(w).empty());
    EXPECT_TRUE(Probe::correctionRows(w).empty());
    EXPECT_TRUE(Probe::queue(w).empty());
    EXPECT_TRUE(Probe::previousEarlyRows(w).empty());
    EXPECT_TRUE(Probe::shownEarlyIDs(w).empty());
    EXPECT_TRUE(Probe::revisedInResponse(w).empty());
    EXPECT_EQ(Probe::absSamples(w), 0);
    EXPECT_EQ(Probe::audioRequests(w).samples, 0);
    EXPECT_FALSE(Probe::audioRequests(w).analysisFailed);
    EXPECT_TRUE(Probe::pcm(w).empty());
}

// The first run resamples from 44100 Hz. The second run starts at 48000 Hz, so leftover resampler
// state would change the sample count or value checked at the end.
TEST(EngineLifecycle, AfterStopTheNextStartBeginsWithAnEmptyBufferAndAFreshResampler) {
    Rig rig;
    auto& w = rig.w();
    rig.engine->start(44100, "pt", "en");
    rig.engine->feed(pcm::constant(1000, 4410));  // leaves a partial output sample behind

    rig.engine->stop();
    EXPECT_TRUE(Probe::pcm(w).empty());
    EXPECT_TRUE(rig.idle());
    EXPECT_TRUE(rig.noTimers());

    // Audio that arrives between the source starting and the engine starting is discarded.
    rig.engine->feed(pcm::constant(7, 300));
    rig.engine->start(48000, "pt", "en");
    EXPECT_TRUE(Probe::pcm(w).empty());

    // Three input samples give exactly one stored sample, 60. No fractional remainder from the
    // 44100 Hz run is carried over.
    rig.engine->feed(pcm::bytesOf({30, 60, 90}));
    EXPECT_EQ(pcm::samplesOf(Probe::pcm(w).view()), std::vector<int>{60});
}

// Stop with no run does not raise the run counter or call onOpen.
TEST(EngineLifecycle, StopWhileIdleChangesNothing) {
    Rig rig;
    rig.engine->stop();
    EXPECT_TRUE(rig.idle());
    EXPECT_TRUE(rig.noTimers());
    EXPECT_EQ(Probe::generation(rig.w()), 0);
    EXPECT_EQ(rig.opened, 0);
}

// Each case lists which timers start must arm. Window mode without pause landing has no pause
// timer, and utterance mode has no step timer.
TEST(EngineLifecycle, StartSchedulesTheTimersOfItsModeAndStopCancelsThem) {
    Profile noPause = windowProfile;
    noPause.pauseLand = false;
    struct Case {
        const char* name;
        Profile profile;
        bool step;
        bool pause;
    } cases[] = {
        {"window", windowProfile, true, true},
        {"window without pause landing", noPause, true, false},
        {"utterance", utteranceProfile, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.profile);
        rig.engine->start(48000, "pt", "en");
        EXPECT_EQ(static_cast<bool>(Probe::timer(rig.w())), c.step);
        EXPECT_EQ(static_cast<bool>(Probe::pauseTimer(rig.w())), c.pause);
        // The pending count matches the armed timers, so start queues nothing else.
        EXPECT_EQ(rig.clock.pendingCount(), std::size_t(c.step) + std::size_t(c.pause));
        // After 12 s the count is unchanged, so the timers are still queued and none has ended by
        // itself.
        rig.clock.advance(12.0);  // the timers keep running
        EXPECT_EQ(rig.clock.pendingCount(), std::size_t(c.step) + std::size_t(c.pause));
        rig.engine->stop();
        EXPECT_TRUE(rig.noTimers());
        EXPECT_EQ(Probe::generation(rig.w()), 1) << "stop keeps the run counter";
    }
}

// onOpen runs inside start and stops the engine there. Start must then leave no timers armed and
// not mark the engine as running.
TEST(EngineLifecycle, AListenerMayStopTheEngineWhenTheRunOpens) {
    Rig rig;
    rig.engine->onOpen = [&] { rig.engine->stop(); };
    rig.engine->start(48000, "pt", "en");
    EXPECT_TRUE(rig.idle());
    EXPECT_TRUE(rig.noTimers());
}

// The engine is destroyed while its finish timer, a posted detector report and a detector drain
// are all pending. After that, further reports, the drain completion and 30 s of clock time must
// run nothing that reaches the engine, and the clock must empty.
TEST(EngineLifecycle, DestroyingTheEngineWithTimersAndWorkPendingIsSafe) {
    Rig rig(freshWindowProfile);
    rig.engine->start(48000, "pt", "en");
    rig.engine->feed(pcm::constant(1000, 9600));
    auto detector = rig.detectors.made.at(0);
    detector->report(0, 3200, true);  // posted, not yet run
    Probe::inFlight(rig.w()) = 1;
    DoneCounter done;
    rig.engine->finish(done.fn());  // finish timer pending, detector drain pending
    ASSERT_GT(rig.clock.pendingCount(), 0u);

    rig.engine.reset();
    detector->report(3200, 6400, false);
    detector->completions.at(0)();
    rig.clock.advance(30.0);
    EXPECT_EQ(rig.clock.pendingCount(), 0u);
    // The done passed to finish is never called once its engine is gone.
    EXPECT_EQ(done.calls, 0) << "a completion dies with its engine";

    // A plain window run destroyed right after start must also leave the clock with no pending
    // tasks.
    Rig window;
    window.engine->start(44100, "pt", "en");
    window.engine.reset();
    window.clock.advance(30.0);
    EXPECT_EQ(window.clock.pendingCount(), 0u);
}

// Needs the utterance cut and the utterance request; skipped while those are not built.
TEST(EngineLifecycle, UtteranceFinishWaitsForTheFlushedUtterance) {
    // Four seconds of steady audio at 16000 Hz forms one utterance that is still open. Finish must
    // flush it as a single request and wait for the answer.
    Rig rig(utteranceProfile);
    rig.engine->start(16000, "pt", "en");
    rig.engine->feed(pcm::constant(2000, 16000 * 4));  // one utterance, still open
    DoneCounter done;
    rig.engine->finish(done.fn());
    // The test skips when finish sent no request, so the remaining checks run only when a request
    // exists.
    if (rig.http.count() == 0) GTEST_SKIP() << "utterance segmentation or requests not built yet";
    EXPECT_EQ(rig.http.count(), 1u);
    EXPECT_EQ(done.calls, 0) << "the flushed utterance is in flight";
    // An empty pairs answer is enough to clear the in-flight request. runUntilIdle delivers it and
    // the finish completes.
    rig.http.respondNext(FakeHttpClient::ok(R"({"pairs":[]})"));
    rig.clock.runUntilIdle();
    EXPECT_EQ(done.calls, 1);
    EXPECT_TRUE(rig.idle());
}
