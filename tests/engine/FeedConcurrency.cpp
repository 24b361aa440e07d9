#include "engine/ManualScheduler.h"
#include "tests/engine/PcmSignals.h"
#include "tests/engine/ScriptedSpeechDetector.h"
#include "tests/engine/WindowTranslatorProbe.h"
#include "tests/fakes/FakeHttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

using namespace quelm;

namespace {

// 20 ms of a 440 Hz tone at `rate`, loud or quiet, so level and utterance logic have work.
std::string toneChunk(int rate, double amplitude) {
    std::vector<int> v(static_cast<std::size_t>(rate / 50));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int>(amplitude * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
    return pcm::bytesOf(v);
}

}  // namespace

// The audio thread never waits for the main thread, so the two really interleave; the
// sanitizer build checks that every shared access goes through the engine lock.
TEST(FeedConcurrency, FeedingWhileTheMainThreadStartsFinishesAndStopsRuns) {
    ManualScheduler clock;
    FakeHttpClient http(clock);
    ScriptedDetectorFactory detectors;
    detectors.reportEveryChunk = true;
    auto engine = std::make_shared<WindowTranslator>(
        "https://example.invalid", [] { return std::nullopt; }, clock, http, nullptr, detectors.make());

    const std::vector<std::string> chunks = {toneChunk(48000, 12000), toneChunk(48000, 30),
                                             toneChunk(44100, 8000), toneChunk(16000, 2000)};
    std::atomic<bool> feeding{true};
    std::atomic<std::size_t> fed{0};
    std::thread audio([&] {
        for (std::size_t k = 0; feeding.load(); ++k) {
            engine->feed(chunks[k % chunks.size()]);
            fed.fetch_add(1);
        }
    });

    Profile fresh = windowProfile;
    fresh.freshAudioOnly = true;
    const Profile profiles[] = {windowProfile, utteranceProfile, fresh};
    const int rates[] = {48000, 44100, 16000, 8000, 192000};
    int completed = 0;
    for (int run = 0; run < 60; ++run) {
        const Profile& profile = profiles[run % 3];
        engine->setProfile(profile);
        engine->start(rates[run % 5], "pt", "en");
        // A pending line makes the pause timer snapshot the buffer while audio arrives.
        Probe::pending(*engine) = WindowTranslatorProbe::PendingLine{"a b c", "x y z", std::nullopt, clock.now()};

        // Let the audio thread get some chunks into this run before the timers read them.
        const std::size_t before = fed.load();
        while (fed.load() < before + 3) std::this_thread::yield();
        clock.advance(run % 10 == 0 ? 5.5 : 1.0);

        {
            std::lock_guard g(Probe::lock(*engine));
            const std::size_t keep = (profile.utterance ? 22u : static_cast<std::size_t>(profile.window.count())) * 32000;
            const std::size_t size = Probe::pcm(*engine).size();
            ASSERT_LE(size, keep);
            ASSERT_EQ(size % 2, 0u);
        }

        if (run % 2 == 0) {
            engine->stop();
        } else {
            engine->finish([&] { ++completed; });
            if (!detectors.made.empty() && !detectors.made.back()->completions.empty())
                detectors.made.back()->completions.back()();
            clock.advance(21.0);
        }
        ASSERT_FALSE(engine->isRunning());
    }
    feeding = false;
    audio.join();
    clock.runUntilIdle();
    EXPECT_EQ(completed, 30);
    EXPECT_GE(fed.load(), 180u);
}
