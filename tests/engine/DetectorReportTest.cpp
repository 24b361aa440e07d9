/*
 * Tests what WindowTranslator does when a speech-detector result arrives, through
 * Probe::onDetectorReport. Each case builds an Engine: a translator on a ManualScheduler and a
 * FakeHttpClient, started with a fresh-audio-only profile and fed two seconds of noise. The tests
 * check which results are recorded in the audio request state, by run generation and stop state.
 * They also check when a result replays an audio step that was put off.
 */
#include "engine/ManualScheduler.h"
#include "tests/engine/TestSignals.h"
#include "tests/engine/WindowTranslatorProbe.h"
#include "tests/fakes/FakeHttpClient.h"

#include <gtest/gtest.h>

using namespace quelm;

namespace {

// A run of a profile that sends only fresh speech, two seconds into it.
struct Engine {
    // The constructor body runs after all three members exist; s and http are declared before w,
    // so they are built before w, which is constructed from both.
    Engine() {
        Profile p = windowProfile;
        p.freshAudioOnly = true;
        w->setProfile(p);
        w->start(16000, "pt", "en");
        w->feed(signals::bytes(signals::noise(2.0, 1000)));
    }
    int gen() { return Probe::generation(*w); }
    ManualScheduler s;
    FakeHttpClient http{s};
    std::shared_ptr<WindowTranslator> w =
        std::make_shared<WindowTranslator>("https://example.invalid", [] { return std::nullopt; }, s, http);
};

}  // namespace

TEST(DetectorReport, RecordsResultsAndFailuresOfTheCurrentRunOnly) {
    struct Case {
        const char* name;
        bool stopped;
        int genOffset;
        std::optional<bool> speech;
        std::int64_t activity, analyzedThrough;
        bool failed;
    };
    // Speech sets both activity and analyzedThrough to the report's 24000, not 8000. No speech
    // only advances analyzedThrough. A failure only sets analysisFailed. Reports from an earlier
    // generation, or reaching a stopped run, change nothing.
    const std::vector<Case> cases = {
        {"speech", false, 0, true, 24000, 24000, false},
        {"no speech", false, 0, false, 0, 24000, false},
        {"failure", false, 0, std::nullopt, 0, 0, true},
        {"an earlier run", false, -1, true, 0, 0, false},
        {"a stopped run", true, 0, true, 0, 0, false},
        {"failure of an earlier run", false, -1, std::nullopt, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        // The generation is read after stop, so this case tests the stop itself rather than a
        // generation mismatch.
        if (c.stopped) e.w->stop();
        Probe::onDetectorReport(*e.w, e.gen() + c.genOffset, 8000, 24000, c.speech);
        const auto& r = Probe::audioRequests(*e.w);
        EXPECT_EQ(r.activity, c.activity);
        EXPECT_EQ(r.analyzedThrough, c.analyzedThrough);
        EXPECT_EQ(r.analysisFailed, c.failed);
    }
}

TEST(DetectorReport, SpeechWithinTheSecondAfterADeferredStepRetriesIt) {
    struct Case {
        const char* name;
        double after;  // seconds between the deferred step and the result
        std::optional<bool> speech;
        bool finishing;
        bool answerAwaited;  // the retry finds no window again
        bool sent;
    };
    // The deadline is one second and inclusive: speech at 1.0 s retries and sends, at 1.01 s it
    // does not. No speech, a failure, finishing, or a retry that again finds no window each send
    // nothing.
    const std::vector<Case> cases = {
        {"speech at once", 0.0, true, false, false, true},
        {"speech at the deadline", 1.0, true, false, false, true},
        {"speech after the deadline", 1.01, true, false, false, false},
        {"no speech", 0.5, false, false, false, false},
        {"a failure", 0.5, std::nullopt, false, false, false},
        {"while finishing", 0.5, true, true, false, false},
        {"the retry finds no window", 0.5, true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        // Noise alone counts as no speech yet, so this regular step sends nothing and is put off,
        // setting the deadline checked next.
        Probe::tick(*e.w, WindowStep::regular);
        ASSERT_EQ(e.http.count(), 0u) << "nothing heard yet";
        ASSERT_TRUE(Probe::deferredAudioTick(*e.w));
        if (c.answerAwaited) {
            // Gives the retry a stored Last built from a window ending at 32000, so the retry
            // again finds no window.
            RollingAudioRequests::Window sent;
            sent.end = 32000;
            Probe::audioRequests(*e.w).last = RollingAudioRequests::Last{sent, 1, true, false};
        }
        Probe::finishing(*e.w) = c.finishing;
        e.s.advance(c.after);
        Probe::onDetectorReport(*e.w, e.gen(), 0, 16000, c.speech);
        EXPECT_EQ(e.http.count(), c.sent ? 1u : 0u);
        // A step that got past the window choice clears the deadline; otherwise a
        // later result within the second may still retry.
        EXPECT_EQ(Probe::deferredAudioTick(*e.w).has_value(), !c.sent);
    }
}

TEST(DetectorReport, NoStepIsRetriedUnlessOneWasDeferred) {
    Engine e;
    Probe::onDetectorReport(*e.w, e.gen(), 0, 16000, true);
    EXPECT_EQ(e.http.count(), 0u);
    // The speech result still sets activity to 16000; only the retry depends on a deferred step.
    EXPECT_EQ(Probe::audioRequests(*e.w).activity, 16000) << "recorded all the same";
}
