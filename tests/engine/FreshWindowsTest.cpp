/*
 * Runs the engine in fresh-audio-only window mode with the local speech detector on a
 * WaitingScheduler, and checks through Probe which stretches of audio it sends. FreshRun builds
 * the engine, feeds it in 320-sample pieces, waits for the detector to catch up, and reads back
 * the last window and the kept PCM bytes. With a detector, speech goes out once and is then
 * confirmed with the same bytes; without a classifier, every step sends all new audio.
 */
#include "engine/LocalSpeechDetector.h"
#include "tests/engine/TestSignals.h"
#include "tests/engine/WaitingScheduler.h"
#include "tests/engine/WindowTranslatorProbe.h"
#include "tests/fakes/FakeHttpClient.h"

#include <gtest/gtest.h>

using namespace quelm;
using namespace quelm::signals;

namespace {

// An engine that sends only fresh speech, with the real detector on its own thread.
struct FreshRun {
    explicit FreshRun(SpeechClassifierFactory c = {}) : classifiers(std::move(c)) {
        Profile p = windowProfile;
        p.freshAudioOnly = true;
        w->setProfile(p);
        w->start(16000, "pt", "en");
    }
    void feed(const Samples& x) {
        // 320 samples are 20 ms at the 16000 Hz the run starts with; the last piece may be
        // shorter.
        for (std::size_t at = 0; at < x.size(); at += 320) {
            w->feed(bytes(Samples(x.begin() + at, x.begin() + std::min(x.size(), at + 320))));
        }
    }
    // Until the detector has reported on everything fed that fills a window.
    bool analysed() {
        return main.runUntil([&] {
            std::lock_guard g(Probe::lock(*w));
            const auto& r = Probe::audioRequests(*w);
            // Done once analysis has failed or fewer than one hop of fed samples is left
            // unanalysed.
            return r.analysisFailed || r.samples - r.analyzedThrough < LocalSpeechDetector::hopSamples;
        });
    }
    RollingAudioRequests::Window lastWindow() {
        std::lock_guard g(Probe::lock(*w));
        return Probe::audioRequests(*w).last->window;
    }
    std::string pcmBytes(std::int64_t from, std::int64_t to) {
        std::lock_guard g(Probe::lock(*w));
        // The sample index where the kept buffer begins: all samples fed minus those still held at
        // 2 bytes each; with 160000 fed and 320000 bytes kept it is 0.
        const auto b = Probe::audioRequests(*w).samples - static_cast<std::int64_t>(Probe::pcm(*w).size() / 2);
        return Probe::pcm(*w).copy(static_cast<std::size_t>(from - b) * 2, static_cast<std::size_t>(to - b) * 2);
    }

    WaitingScheduler main;
    FakeHttpClient http{main};
    SpeechClassifierFactory classifiers;
    // Declared after main, http and classifiers because it is built from them, and members are
    // initialized in declaration order.
    std::shared_ptr<WindowTranslator> w = std::make_shared<WindowTranslator>(
        "https://example.invalid", [] { return std::nullopt; }, main, http, nullptr,
        LocalSpeechDetector::factory(main, classifiers));
};

}  // namespace

TEST(FreshWindows, SendsHeardSpeechOnceConfirmsItAndFinishesWhenTheDetectorHasDrained) {
    auto speech = spoken("Good morning everyone, welcome to the weekly meeting.");
    if (!speech) GTEST_SKIP() << "espeak-ng is not installed: no speech to detect";
    FreshRun run;

    run.feed(noise(3.0, 10, 1));
    ASSERT_TRUE(run.analysed());
    run.main.inner.advance(5.0);
    EXPECT_EQ(run.http.count(), 0u) << "silence is not sent";
    run.main.inner.advance(1.5);  // past the deferred step's second

    // 3 s of noise at 16000 Hz come first, so speech begins at sample 48000.
    const std::int64_t speechStart = 48000;
    const std::int64_t speechEnd = speechStart + static_cast<std::int64_t>(speech->size());
    run.feed(mixed(scaledTo(*speech, 3000), noise(10, 10, 2)));
    run.feed(noise(2.0, 10, 3));
    ASSERT_TRUE(run.analysed());
    run.main.inner.advance(3.5);  // the step at 10 s
    ASSERT_EQ(run.http.count(), 1u);
    auto first = run.lastWindow();
    EXPECT_EQ(first.start, 0);
    // The window runs from the first sample to 32000 samples, 2 s, past the speech, and its
    // activity mark must lie between 0.5 s before and 1 s after the speech's end.
    EXPECT_EQ(first.end, speechEnd + 32000);
    EXPECT_GE(first.activity, speechEnd - 8000) << "speech heard to its end";
    EXPECT_LE(first.activity, speechEnd + 16000);
    EXPECT_TRUE(first.quiet);
    EXPECT_FALSE(first.confirmation);
    // The first 44 bytes of the body precede the samples; the rest must be exactly the kept PCM
    // for the window's range.
    EXPECT_EQ(run.http.request(0).body.substr(44), run.pcmBytes(first.start, first.end));

    run.http.respond(0, FakeHttpClient::ok(R"({"pairs":[]})"));
    run.main.inner.runUntilIdle();
    run.main.inner.advance(5.0);  // the step at 15 s: no new speech, the speaker is quiet
    ASSERT_EQ(run.http.count(), 2u);
    auto confirmation = run.lastWindow();
    EXPECT_TRUE(confirmation.confirmation);
    EXPECT_EQ(confirmation.confirmationOf, 1);
    EXPECT_EQ(run.http.request(1).body, run.http.request(0).body);
    run.http.respond(1, FakeHttpClient::ok(R"({"pairs":[]})"));

    bool done = false;
    run.w->finish([&] { done = true; });
    EXPECT_FALSE(done) << "waits for the detector to drain";
    ASSERT_TRUE(run.main.runUntil([&] { return done; }));
    EXPECT_EQ(run.http.count(), 2u) << "nothing new to send at the end";
    EXPECT_FALSE(run.w->isRunning());
}

TEST(FreshWindows, WithoutADetectorEveryStepSendsWhatIsNew) {
    // A factory that returns a null classifier makes the detector's analysis fail.
    FreshRun run([] { return std::unique_ptr<SpeechClassifier>(); });
    ASSERT_TRUE(run.main.runUntil([&] {
        std::lock_guard g(Probe::lock(*run.w));
        return Probe::audioRequests(*run.w).analysisFailed;
    }));
    run.feed(noise(3.0, 500, 1));
    run.main.inner.advance(5.0);
    ASSERT_EQ(run.http.count(), 1u);
    auto w = run.lastWindow();
    EXPECT_EQ(w.start, 0);
    // All 3 s fed, 48000 samples, go out, and activity is set at the window's end.
    EXPECT_EQ(w.end, 48000);
    EXPECT_EQ(w.activity, 48000);
}
