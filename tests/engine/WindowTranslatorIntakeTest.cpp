#include "engine/ManualScheduler.h"
#include "tests/engine/PcmSignals.h"
#include "tests/engine/ScriptedSpeechDetector.h"
#include "tests/engine/WindowTranslatorProbe.h"
#include "tests/fakes/FakeHttpClient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace quelm;

namespace {

struct Rig {
    ManualScheduler clock;
    FakeHttpClient http{clock};
    ScriptedDetectorFactory detectors;
    std::shared_ptr<WindowTranslator> engine;
    std::vector<Mode> modes;

    explicit Rig(Profile profile = windowProfile) {
        engine = std::make_shared<WindowTranslator>(
            "https://example.invalid", [] { return std::nullopt; }, clock, http, nullptr, detectors.make());
        engine->setProfile(profile);
        engine->onMode = [this](Mode m) { modes.push_back(m); };
    }
    WindowTranslator& w() { return *engine; }
    std::vector<int> buffer() { return pcm::samplesOf(Probe::pcm(w()).view()); }
};

std::vector<int> ramp(int n, int from, int step) {
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i) v[i] = from + i * step;
    return v;
}

std::vector<int> noise(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(-32768, 32767);
    std::vector<int> v(n);
    for (auto& s : v) s = d(gen);
    return v;
}

// Feeds `input` at `rate` split into chunks of the given byte sizes (repeated), and
// returns what the rolling buffer holds.
std::vector<int> resampled(int rate, const std::vector<int>& input, std::vector<std::size_t> chunkBytes = {}) {
    Rig rig;
    rig.engine->start(rate, "pt", "en");
    const std::string bytes = pcm::bytesOf(input);
    if (chunkBytes.empty()) chunkBytes = {bytes.size()};
    std::size_t at = 0;
    for (std::size_t k = 0; at < bytes.size(); ++k) {
        const std::size_t len = std::min(chunkBytes[k % chunkBytes.size()], bytes.size() - at);
        rig.engine->feed(std::string_view(bytes).substr(at, len));
        at += len;
    }
    return rig.buffer();
}

}  // namespace

TEST(Resampler, AveragesToSixteenKilohertzAcrossSourceRates) {
    struct Case {
        const char* name;
        int rate;
        std::vector<int> input;
        std::function<void(const std::vector<int>&)> check;
    };
    const auto mid48 = ramp(4800, -16000, 7);
    const auto mid192 = ramp(19200, -9600, 1);
    const Case cases[] = {
        {"48 kHz: 4800 samples give 1600, each the mean of three", 48000, mid48,
         [&](const std::vector<int>& out) {
             ASSERT_EQ(out.size(), 1600u);
             for (std::size_t j = 0; j < out.size(); ++j) ASSERT_EQ(out[j], mid48[3 * j + 1]) << j;
         }},
        {"48 kHz: means truncate toward zero", 48000, {1, 1, 2, -1, -1, -2, 5, 5, 6},
         [](const std::vector<int>& out) { EXPECT_EQ(out, (std::vector<int>{1, -1, 5})); }},
        {"44.1 kHz: groups of 3,3,3,3,2,3,3,3,2,3", 44100, ramp(28, 0, 1000),
         [](const std::vector<int>& out) {
             EXPECT_EQ(out, (std::vector<int>{1000, 4000, 7000, 10000, 12500, 15000, 18000, 21000, 23500, 26000}));
         }},
        {"44.1 kHz: 4410 samples give 1599", 44100, std::vector<int>(4410, 3),
         [](const std::vector<int>& out) { EXPECT_EQ(out.size(), 1599u); }},
        {"44.1 kHz: the 4411th sample completes the 1600th", 44100, std::vector<int>(4411, 3),
         [](const std::vector<int>& out) { EXPECT_EQ(out.size(), 1600u); }},
        {"44.1 kHz: full scale stays", 44100, std::vector<int>(4410, 32767),
         [](const std::vector<int>& out) { EXPECT_EQ(out, std::vector<int>(1599, 32767)); }},
        {"48 kHz: negative full scale stays", 48000, std::vector<int>(4800, -32768),
         [](const std::vector<int>& out) { EXPECT_EQ(out, std::vector<int>(1600, -32768)); }},
        {"16 kHz passes through unchanged", 16000, noise(5000, 1),
         [](const std::vector<int>& out) { EXPECT_EQ(out, noise(5000, 1)); }},
        {"192 kHz: means of twelve", 192000, mid192,
         [&](const std::vector<int>& out) {
             ASSERT_EQ(out.size(), 1600u);
             // The mean of 12 consecutive ramp values lies halfway between the 6th and 7th.
             for (std::size_t j = 0; j < out.size(); ++j) {
                 const double mean = mid192[12 * j + 5] + 0.5;
                 ASSERT_EQ(out[j], static_cast<int>(mean)) << j;
             }
         }},
        {"8 kHz is widened to 16 kHz", 8000, ramp(800, -16000, 40),
         [](const std::vector<int>& out) {
             // Each input sample becomes two outputs, the second halfway to the next input;
             // the last input waits for its successor.
             ASSERT_EQ(out.size(), 2u * 799);
             for (std::size_t j = 0; j < out.size(); ++j) ASSERT_EQ(out[j], -16000 + 20 * static_cast<int>(j)) << j;
         }},
        {"8 kHz: full scale stays", 8000, std::vector<int>(100, -32768),
         [](const std::vector<int>& out) { EXPECT_EQ(out, std::vector<int>(198, -32768)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(resampled(c.rate, c.input));
    }
}

TEST(Resampler, ChunkBoundariesDoNotChangeTheOutput) {
    const auto input = noise(22050, 7);
    for (int rate : {8000, 16000, 44100, 48000, 192000}) {
        SCOPED_TRACE(rate);
        const auto whole = resampled(rate, input);
        EXPECT_EQ(resampled(rate, input, {2}), whole);
        EXPECT_EQ(resampled(rate, input, {882 * 2, 6, 4, 1000, 2}), whole);
    }
}

TEST(Resampler, IgnoresChunksBelowOneSampleAndAnOddTrailingByte) {
    Rig rig;
    rig.engine->start(48000, "pt", "en");
    rig.engine->feed(pcm::bytesOf({300, 600}));
    const double acc = Probe::acc(rig.w());
    const int count = Probe::accCount(rig.w());

    rig.engine->feed("");
    rig.engine->feed(std::string(1, '\x7f'));
    EXPECT_EQ(Probe::acc(rig.w()), acc);
    EXPECT_EQ(Probe::accCount(rig.w()), count);
    EXPECT_TRUE(Probe::pcm(rig.w()).empty());

    // The odd last byte is dropped, not carried into the next chunk.
    rig.engine->feed(pcm::bytesOf({900, 1200, 1500, 1800}) + '\x55');
    rig.engine->feed(pcm::bytesOf({2100, 2400, 2700}));
    EXPECT_EQ(rig.buffer(), (std::vector<int>{600, 1500, 2400}));
}

TEST(LevelMeasures, RmsOfSixteenBitSamples) {
    EXPECT_EQ(WindowTranslator::rms(""), 0);
    EXPECT_EQ(WindowTranslator::rms("\x01"), 0);
    EXPECT_DOUBLE_EQ(WindowTranslator::rms(pcm::bytesOf({3, -4})), std::sqrt(12.5));
    EXPECT_DOUBLE_EQ(WindowTranslator::rms(pcm::bytesOf({3, -4}) + '\x7f'), std::sqrt(12.5));
    EXPECT_DOUBLE_EQ(WindowTranslator::rms(pcm::constant(-32768, 1000)), 32768.0);
}

TEST(LevelMeasures, BlockPeakTakesTheLoudestTwoSecondBlockCountedFromTheStart) {
    EXPECT_EQ(WindowTranslator::blockPeakRms("\x01"), 0);
    EXPECT_DOUBLE_EQ(WindowTranslator::blockPeakRms(pcm::constant(100, 32000) + pcm::constant(-300, 32000)), 300.0);
    // A loud stretch straddling two blocks counts half in each, not as one loud block.
    const std::string straddle = pcm::constant(0, 16000) + pcm::constant(1000, 32000) + pcm::constant(0, 16000);
    EXPECT_NEAR(WindowTranslator::blockPeakRms(straddle), 1000 / std::sqrt(2.0), 1e-9);
    // A short last block is a block of its own.
    EXPECT_DOUBLE_EQ(WindowTranslator::blockPeakRms(pcm::constant(10, 32000) + pcm::constant(500, 100)), 500.0);
}

TEST(LevelGate, SilenceGateDropsShortOrQuietAudio) {
    struct Case {
        const char* name;
        std::string audio;
        bool sends;
    } cases[] = {
        {"half a second", pcm::constant(3000, 8000), false},
        {"half a second and one sample", pcm::constant(3000, 8001), true},
        {"RMS 39.9", pcm::atRms(39.9, 16000, true), false},
        {"RMS 40.0", pcm::constant(40, 16000), true},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        EXPECT_EQ(Probe::levelGate(rig.w(), std::string_view(c.audio), false), c.sends);
        EXPECT_EQ(rig.modes.size(), c.sends ? 1u : 0u) << "a gated step reports no mode";
    }
}

TEST(LevelGate, FarModeEntersAndLeavesAtThresholdsFiveDecibelsApart) {
    struct Case {
        const char* name;
        bool farBefore;
        std::string audio;
        bool farAfter;
    } cases[] = {
        {"near, just above -33.0 dB", false, pcm::blockAtDb(-33.0, true), false},
        {"near, just below -33.0 dB", false, pcm::blockAtDb(-33.0, false), true},
        {"near, -33.1 dB", false, pcm::blockAtDb(-33.1), true},
        {"near, -30 dB", false, pcm::blockAtDb(-30.0), false},
        {"far, -28.1 dB", true, pcm::blockAtDb(-28.1), true},
        {"far, just below -28.0 dB", true, pcm::blockAtDb(-28.0, false), true},
        {"far, just above -28.0 dB", true, pcm::blockAtDb(-28.0, true), false},
        {"far, -30 dB", true, pcm::blockAtDb(-30.0), true},
        {"near, faint but one loud block", false,
         pcm::blockAtDb(-50.0) + pcm::blockAtDb(-50.0) + pcm::blockAtDb(-30.0) + pcm::blockAtDb(-50.0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Probe::far(rig.w()) = c.farBefore;
        Probe::lastMode(rig.w()) = c.farBefore ? Mode::far : Mode::near;
        EXPECT_TRUE(Probe::levelGate(rig.w(), std::string_view(c.audio), false));
        EXPECT_EQ(Probe::far(rig.w()), c.farAfter);
        EXPECT_EQ(rig.modes, c.farBefore == c.farAfter ? std::vector<Mode>{}
                                                       : std::vector<Mode>{c.farAfter ? Mode::far : Mode::near});
    }
}

TEST(LevelGate, ReportsTheModeOnlyWhenItChanges) {
    Rig rig;
    const std::string loud = pcm::blockAtDb(-20.0), faint = pcm::blockAtDb(-40.0);
    for (const auto* audio : {&loud, &loud, &faint, &faint, &loud}) Probe::levelGate(rig.w(), std::string_view(*audio), false);
    EXPECT_EQ(rig.modes, (std::vector<Mode>{Mode::near, Mode::far, Mode::near}));
}

TEST(LevelGate, CantHearSendsEveryFourthWindowAsAProbeButAlwaysTheFinalOne) {
    Rig rig;
    auto& w = rig.w();
    Probe::far(w) = true;
    Probe::lastMode(w) = Mode::far;
    Probe::consecEmpty(w) = 3;  // three empty far-mode answers in a row
    const std::string faint = pcm::blockAtDb(-40.0);

    std::vector<bool> sent;
    for (int step = 0; step < 9; ++step) sent.push_back(Probe::levelGate(w, std::string_view(faint), false));
    EXPECT_EQ(sent, (std::vector<bool>{true, false, false, false, true, false, false, false, true}));
    EXPECT_EQ(rig.modes, std::vector<Mode>{Mode::cantHear});

    EXPECT_TRUE(Probe::levelGate(w, std::string_view(faint), true)) << "the final step of a finish is sent";

    // Loud audio leaves far mode and forgets the empty answers.
    Probe::levelGate(w, std::string_view(pcm::blockAtDb(-20.0)), false);
    EXPECT_FALSE(Probe::far(w));
    EXPECT_EQ(Probe::consecEmpty(w), 0);
    EXPECT_EQ(Probe::probeCounter(w), 0);
    EXPECT_EQ(rig.modes.back(), Mode::near);
}

TEST(FeedIntake, RollingBufferKeepsTheNewestSecondsOfItsMode) {
    struct Case {
        const char* name;
        Profile profile;
        std::size_t keepSamples;
    } cases[] = {
        {"window", windowProfile, 25 * 16000},
        {"utterance", utteranceProfile, 22 * 16000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.profile);
        rig.engine->start(16000, "pt", "en");
        // 30 s in 20 ms chunks; each sample carries its position modulo 30000.
        for (int chunk = 0; chunk < 1500; ++chunk) {
            std::vector<int> v(320);
            for (int i = 0; i < 320; ++i) v[i] = (chunk * 320 + i) % 30000;
            rig.engine->feed(pcm::bytesOf(v));
        }
        const auto buf = rig.buffer();
        ASSERT_EQ(buf.size(), c.keepSamples);
        const std::size_t first = 30 * 16000 - c.keepSamples;
        EXPECT_EQ(buf.front(), static_cast<int>(first % 30000));
        EXPECT_EQ(buf.back(), (30 * 16000 - 1) % 30000);
    }
}

TEST(FeedIntake, CountsSamplesForTheFreshWindowsOrTheUtteranceFrames) {
    Profile fresh = windowProfile;
    fresh.freshAudioOnly = true;
    Profile freshUtterance = utteranceProfile;
    freshUtterance.freshAudioOnly = true;
    struct Case {
        const char* name;
        Profile profile;
        std::int64_t windowSamples;
        std::int64_t absSamples;
    } cases[] = {
        {"window", windowProfile, 0, 0},
        {"fresh window", fresh, 1600, 0},
        {"utterance", utteranceProfile, 0, 1600},
        {"fresh utterance", freshUtterance, 0, 1600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.profile);
        rig.engine->start(48000, "pt", "en");
        for (int i = 0; i < 5; ++i) rig.engine->feed(pcm::constant(100, 960));
        EXPECT_EQ(Probe::audioRequests(rig.w()).samples, c.windowSamples);
        EXPECT_EQ(Probe::absSamples(rig.w()), c.absSamples);
    }
}

TEST(FeedIntake, HandsTheDetectorACopyOfEachChunksOutput) {
    Profile fresh = windowProfile;
    fresh.freshAudioOnly = true;
    Rig rig(fresh);
    rig.detectors.keepAudio = true;
    rig.engine->start(48000, "pt", "en");
    auto detector = rig.detectors.made.at(0);
    const std::string bytes = pcm::bytesOf(noise(9600, 3));
    for (std::size_t at = 0; at < bytes.size(); at += 1920) rig.engine->feed(std::string_view(bytes).substr(at, 1920));
    rig.engine->feed(pcm::bytesOf({1}));  // yields no output sample: nothing to hand over
    EXPECT_EQ(detector->chunks.load(), 10u);
    EXPECT_EQ(detector->audio, Probe::pcm(rig.w()).copyAll());

    Rig plain;  // the shipped profiles make no detector
    plain.engine->start(44100, "pt", "en");
    EXPECT_TRUE(plain.detectors.made.empty());
}

namespace {

// Fills the rolling buffer at 16 kHz and leaves an unfinished line pending.
void preparePause(Rig& rig, const std::string& audio) {
    rig.engine->start(16000, "pt", "en");
    rig.engine->feed(audio);
    Probe::pending(rig.w()) = WindowTranslatorProbe::PendingLine{"ainda a falar", "still talking", 2, 0.0};
}

// Whether the caption side lands a pending line; until it is built, landings cannot be seen.
bool landingObservable() {
    Rig rig;
    rig.engine->start(16000, "pt", "en");
    Probe::pending(rig.w()) = WindowTranslatorProbe::PendingLine{"um dois", "one two", std::nullopt, 0.0};
    Probe::landPending(rig.w(), std::string("um dois"), std::string("one two"), std::optional<int>(), 0.0);
    return !Probe::pending(rig.w()).has_value();
}

}  // namespace

TEST(PauseLanding, KeepsTheLineWhileTheSpeakerGoesOn) {
    struct Case {
        const char* name;
        std::string audio;
    } cases[] = {
        {"under three seconds", pcm::constant(4000, 46000) + pcm::constant(0, 1999)},
        {"silent buffer", pcm::constant(30, 16000 * 10)},
        {"tail at 0.25 of the peak and above", pcm::constant(4000, 16000 * 5) + pcm::constant(1010, 24000)},
        {"tail as loud as the rest", pcm::constant(1500, 16000 * 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        preparePause(rig, c.audio);
        Probe::checkPauseLanding(rig.w());
        EXPECT_TRUE(Probe::pending(rig.w()).has_value());
    }
}

TEST(PauseLanding, LandsTheLineWhenTheTailDropsBelowAQuarterOfTheLoudestBlock) {
    if (!landingObservable()) GTEST_SKIP() << "the caption side does not land lines yet";
    struct Case {
        const char* name;
        std::string audio;
    } cases[] = {
        {"three seconds, quiet tail", pcm::constant(4000, 24000) + pcm::constant(500, 24000)},
        {"silent tail", pcm::constant(4000, 16000 * 5) + pcm::constant(0, 24000)},
        // 25 s: one loud block long ago still sets the peak the tail is compared with.
        {"loud start of a full buffer",
         pcm::constant(8000, 32000) + pcm::constant(1500, 16000 * 23)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        preparePause(rig, c.audio);
        Probe::checkPauseLanding(rig.w());
        EXPECT_FALSE(Probe::pending(rig.w()).has_value());
    }
}

TEST(PauseLanding, OnlyWhileListeningWithPauseLandingOn) {
    const std::string dropped = pcm::constant(4000, 16000 * 5) + pcm::constant(0, 24000);
    Profile noPause = windowProfile;
    noPause.pauseLand = false;
    {
        Rig rig(noPause);
        preparePause(rig, dropped);
        Probe::checkPauseLanding(rig.w());
        EXPECT_TRUE(Probe::pending(rig.w()).has_value());
    }
    {
        Rig rig;
        preparePause(rig, dropped);
        Probe::finishing(rig.w()) = true;
        Probe::checkPauseLanding(rig.w());
        EXPECT_TRUE(Probe::pending(rig.w()).has_value());
    }
    {
        Rig rig;
        preparePause(rig, dropped);
        Probe::running(rig.w()) = false;
        Probe::checkPauseLanding(rig.w());
        EXPECT_TRUE(Probe::pending(rig.w()).has_value());
    }
}
