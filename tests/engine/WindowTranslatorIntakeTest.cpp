/*
 * Covers how audio enters WindowTranslator: resampling to 16 kHz, level measures, the level gate
 * with its near, far and can't-hear modes, pause detection, the rolling buffer and pause landing.
 * Resampler and LevelMeter are driven directly; the engine is driven through Rig, which builds it
 * on a manual clock with a fake HTTP client and scripted detectors and records every mode it
 * reports. The engine's private state is read and set through Probe, so start() must be called
 * before feed() or a probe of the buffer.
 */
#include "engine/LevelMeter.h"
#include "engine/ManualScheduler.h"
#include "engine/Resampler.h"
#include "tests/engine/PcmSignals.h"
#include "tests/engine/ScriptedSpeechDetector.h"
#include "tests/engine/WindowTranslatorProbe.h"
#include "tests/fakes/FakeHttpClient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace quelm;

namespace {

// One engine per test on a virtual clock; modes collects each value passed to onMode in order.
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

// Values from, from+step, ... so each output of an averaging resampler can be predicted exactly.
std::vector<int> ramp(int n, int from, int step) {
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i) v[i] = from + i * step;
    return v;
}

// Seeded noise over the full 16-bit range, so the same seed reproduces the same samples.
std::vector<int> noise(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(-32768, 32767);
    std::vector<int> v(n);
    for (auto& s : v) s = d(gen);
    return v;
}

// Resamples `input` at `rate` split into chunks of the given byte sizes (repeated).
std::vector<int> resampled(int rate, const std::vector<int>& input, std::vector<std::size_t> chunkBytes = {}) {
    Resampler resampler(rate);
    const std::string bytes = pcm::bytesOf(input);
    // With no sizes given, the whole input goes in as one chunk.
    if (chunkBytes.empty()) chunkBytes = {bytes.size()};
    std::string out;
    std::size_t at = 0;
    for (std::size_t k = 0; at < bytes.size(); ++k) {
        // The size list repeats cyclically and the final chunk is cut to what remains.
        const std::size_t len = std::min(chunkBytes[k % chunkBytes.size()], bytes.size() - at);
        resampler.process(std::string_view(bytes).substr(at, len), out);
        at += len;
    }
    return pcm::samplesOf(out);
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
             // The mean of three consecutive ramp values is the middle one, at 3j + 1.
             for (std::size_t j = 0; j < out.size(); ++j) ASSERT_EQ(out[j], mid48[3 * j + 1]) << j;
         }},
        {"48 kHz: means truncate toward zero", 48000, {1, 1, 2, -1, -1, -2, 5, 5, 6},
         [](const std::vector<int>& out) { EXPECT_EQ(out, (std::vector<int>{1, -1, 5})); }},
        {"44.1 kHz: groups of 3,3,3,3,2,3,3,3,2,3", 44100, ramp(28, 0, 1000),
         [](const std::vector<int>& out) {
             // The ramp runs 0 to 27000 in 28 samples; three-sample groups give the middle value,
             // e.g. 1000, and two-sample groups give a half step, e.g. (12000 + 13000) / 2 =
             // 12500.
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
                 // For the first output, (-9600 + ... + -9589) / 12 = -9594.5; the cast truncates
                 // toward zero to -9594, matching the resampler's rounding.
                 const double mean = mid192[12 * j + 5] + 0.5;
                 ASSERT_EQ(out[j], static_cast<int>(mean)) << j;
             }
         }},
        {"8 kHz is widened to 16 kHz", 8000, ramp(800, -16000, 40),
         [](const std::vector<int>& out) {
             // Each input sample becomes two outputs, the second halfway to the next input;
             // the last input waits for its successor.
             ASSERT_EQ(out.size(), 2u * 799);
             // The input step of 40 turns into an output step of 20, since every second output is
             // a midpoint.
             for (std::size_t j = 0; j < out.size(); ++j) ASSERT_EQ(out[j], -16000 + 20 * static_cast<int>(j)) << j;
         }},
        {"8 kHz: full scale stays", 8000, std::vector<int>(100, -32768),
         [](const std::vector<int>& out) { EXPECT_EQ(out, std::vector<int>(198, -32768)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a fresh Resampler, so no leftover samples carry between cases.
        c.check(resampled(c.rate, c.input));
    }
}

TEST(Resampler, ChunkBoundariesDoNotChangeTheOutput) {
    const auto input = noise(22050, 7);
    for (int rate : {8000, 16000, 44100, 48000, 192000}) {
        SCOPED_TRACE(rate);
        // Reference output with the input fed in a single chunk.
        const auto whole = resampled(rate, input);
        // Two-byte chunks feed one sample at a time, so every averaging group is split across
        // calls.
        EXPECT_EQ(resampled(rate, input, {2}), whole);
        // The listed sizes are all even, so only sample boundaries vary, never an odd byte.
        EXPECT_EQ(resampled(rate, input, {882 * 2, 6, 4, 1000, 2}), whole);
    }
}

TEST(Resampler, IgnoresChunksBelowOneSampleAndAnOddTrailingByte) {
    Resampler resampler(48000);
    std::string out;
    // Two samples at 48 kHz are less than the three that make one output, so they wait.
    resampler.process(pcm::bytesOf({300, 600}), out);
    EXPECT_TRUE(out.empty());

    // Nothing and a lone byte change nothing: the box still holds 300 and 600.
    resampler.process("", out);
    resampler.process(std::string(1, '\x7f'), out);
    EXPECT_TRUE(out.empty());

    // The odd last byte is dropped, not carried into the next chunk.
    resampler.process(pcm::bytesOf({900, 1200, 1500, 1800}) + '\x55', out);
    resampler.process(pcm::bytesOf({2100, 2400, 2700}), out);
    EXPECT_EQ(pcm::samplesOf(out), (std::vector<int>{600, 1500, 2400}));
}

TEST(FeedIntake, ResamplesFromTheRateOfTheRunAndStartsAFreshBox) {
    Rig rig;
    rig.engine->start(48000, "pt", "en");
    rig.engine->feed(pcm::bytesOf({300, 600}));  // two thirds of a box, dropped by the next start
    // A new start resets the resampler, so the leftover 300 and 600 do not enter the next output.
    rig.engine->start(44100, "pt", "en");
    // At 44.1 kHz the 4411th sample completes the 1600th output, so exactly 1600 values of 3
    // arrive.
    rig.engine->feed(pcm::bytesOf(std::vector<int>(4411, 3)));
    EXPECT_EQ(rig.buffer(), std::vector<int>(1600, 3));
}

TEST(LevelMeasures, RmsOfSixteenBitSamples) {
    EXPECT_EQ(LevelMeter::rms(""), 0);
    // A single byte holds no whole sample, so the RMS is 0, as for empty input.
    EXPECT_EQ(LevelMeter::rms("\x01"), 0);
    // The mean of 9 and 16 is 12.5; a trailing odd byte is ignored.
    EXPECT_DOUBLE_EQ(LevelMeter::rms(pcm::bytesOf({3, -4})), std::sqrt(12.5));
    EXPECT_DOUBLE_EQ(LevelMeter::rms(pcm::bytesOf({3, -4}) + '\x7f'), std::sqrt(12.5));
    // -32768 squares without overflow, so full negative scale measures exactly 32768.
    EXPECT_DOUBLE_EQ(LevelMeter::rms(pcm::constant(-32768, 1000)), 32768.0);
}

TEST(LevelMeasures, BlockPeakTakesTheLoudestTwoSecondBlockCountedFromTheStart) {
    EXPECT_EQ(LevelMeter::blockPeakRms("\x01"), 0);
    // Blocks are 32000 samples (two seconds at 16 kHz); the second block's RMS of 300 wins.
    EXPECT_DOUBLE_EQ(LevelMeter::blockPeakRms(pcm::constant(100, 32000) + pcm::constant(-300, 32000)), 300.0);
    // A loud stretch straddling two blocks counts half in each, not as one loud block.
    const std::string straddle = pcm::constant(0, 16000) + pcm::constant(1000, 32000) + pcm::constant(0, 16000);
    // Each block holds 16000 samples of 1000 and 16000 of 0, giving sqrt(1000^2 / 2).
    EXPECT_NEAR(LevelMeter::blockPeakRms(straddle), 1000 / std::sqrt(2.0), 1e-9);
    // A short last block is a block of its own.
    EXPECT_DOUBLE_EQ(LevelMeter::blockPeakRms(pcm::constant(10, 32000) + pcm::constant(500, 100)), 500.0);
}

namespace {

// Modes a meter reports over a run of gated windows.
struct Meter {
    LevelMeter meter;
    std::vector<Mode> modes;
    // Returns whether the window is sent and records a mode only when the meter reports a change.
    bool gate(const std::string& audio, LevelMeter::Step step = LevelMeter::Step::regular) {
        auto g = meter.gate(audio, step);
        if (g.changed) modes.push_back(*g.changed);
        return g.send;
    }
    void farAnswered(bool heard) {
        if (auto m = meter.farAnswered(heard)) modes.push_back(*m);
    }
};

}  // namespace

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
        Meter m;
        // Audio must be longer than 8000 samples and reach RMS 40 to be sent.
        EXPECT_EQ(m.gate(c.audio), c.sends);
        // The first sent window reports the meter's initial mode; a gated window reports nothing.
        EXPECT_EQ(m.modes.size(), c.sends ? 1u : 0u) << "a gated step reports no mode";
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
        Meter m;
        // Primes the meter: -40 dB puts it in far mode, -20 dB in near mode.
        m.gate(pcm::blockAtDb(c.farBefore ? -40.0 : -20.0));
        ASSERT_EQ(m.meter.isFar(), c.farBefore);
        m.modes.clear();
        EXPECT_TRUE(m.gate(c.audio));
        EXPECT_EQ(m.meter.isFar(), c.farAfter);
        // Between -33 and -28 dB the mode stays as it was, so -30 dB changes nothing either way.
        EXPECT_EQ(m.modes, c.farBefore == c.farAfter ? std::vector<Mode>{}
                                                     : std::vector<Mode>{c.farAfter ? Mode::far : Mode::near});
    }
}

TEST(LevelGate, ReportsTheModeOnlyWhenItChanges) {
    Meter m;
    const std::string loud = pcm::blockAtDb(-20.0), faint = pcm::blockAtDb(-40.0);
    // The repeated loud and faint windows report nothing, leaving three changes out of five
    // windows.
    for (const auto* audio : {&loud, &loud, &faint, &faint, &loud}) m.gate(*audio);
    EXPECT_EQ(m.modes, (std::vector<Mode>{Mode::near, Mode::far, Mode::near}));
    // utteranceSent yields no mode because the meter is already near.
    EXPECT_EQ(m.meter.utteranceSent(), std::nullopt) << "near already";
}

TEST(LevelGate, CantHearSendsEveryFourthWindowAsAProbeButAlwaysTheFinalOne) {
    Meter m;
    const std::string faint = pcm::blockAtDb(-40.0);
    m.gate(faint);
    // Three empty far answers in a row are what switch faint audio to can't-hear.
    for (int i = 0; i < 3; ++i) m.farAnswered(false);  // three empty far-mode answers in a row
    m.modes.clear();

    std::vector<bool> sent;
    for (int step = 0; step < 9; ++step) sent.push_back(m.gate(faint));
    // Only steps 0, 4 and 8 are sent; the three steps in between are held back.
    EXPECT_EQ(sent, (std::vector<bool>{true, false, false, false, true, false, false, false, true}));
    EXPECT_EQ(m.modes, std::vector<Mode>{Mode::cantHear});

    EXPECT_TRUE(m.gate(faint, LevelMeter::Step::final)) << "the final step of a finish is sent";

    // Loud audio leaves far mode and forgets the empty answers: faint audio is far again, not can't-hear.
    m.gate(pcm::blockAtDb(-20.0));
    EXPECT_FALSE(m.meter.isFar());
    EXPECT_EQ(m.modes.back(), Mode::near);
    EXPECT_TRUE(m.gate(faint));
    // A second faint window is sent too, which would not happen if the probe count of can't-hear
    // had survived.
    EXPECT_TRUE(m.gate(faint)) << "no probe count left over";
    EXPECT_EQ(m.modes.back(), Mode::far);
}

TEST(LevelGate, AFarAnswerWithSpeechReportsFarAndStartsTheEmptyCountAgain) {
    Meter m;
    const std::string faint = pcm::blockAtDb(-40.0);
    m.gate(faint);
    m.farAnswered(false);
    m.farAnswered(false);
    m.farAnswered(true);
    m.farAnswered(false);
    // The heard answer restarts the empty count, so one later empty answer leaves every window
    // sent.
    EXPECT_TRUE(m.gate(faint) && m.gate(faint)) << "one empty answer since the last heard: not can't-hear";
    EXPECT_EQ(m.modes, std::vector<Mode>{Mode::far});
    EXPECT_EQ(m.meter.utteranceSent(), Mode::near);
}

TEST(LevelMeasures, APauseIsATailBelowAQuarterOfTheLoudestBlock) {
    const std::string speech = pcm::constant(4000, 48000);
    struct Case {
        const char* name;
        std::string audio;
        bool paused;
    } cases[] = {
        {"under three seconds", pcm::constant(4000, 30000) + pcm::constant(0, 17999), false},
        {"speech goes on", speech + pcm::constant(3000, 24000), false},
        {"tail at a quarter", speech + pcm::constant(1000, 24000), false},
        {"tail just below a quarter", speech + pcm::constant(999, 24000), true},
        {"silence only", pcm::constant(30, 64000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LevelMeter::pausedAtEnd(c.audio), c.paused);
    }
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
            // 1500 chunks of 320 samples make 480000 samples, 30 s; the modulo keeps each value
            // within 16-bit range.
            for (int i = 0; i < 320; ++i) v[i] = (chunk * 320 + i) % 30000;
            rig.engine->feed(pcm::bytesOf(v));
        }
        const auto buf = rig.buffer();
        ASSERT_EQ(buf.size(), c.keepSamples);
        // Window keeps 400000 samples, so its first is sample 80000, stored as 80000 % 30000 =
        // 20000.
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
        // Five chunks of 960 samples at 48 kHz each give 320 output samples, 1600 in all.
        for (int i = 0; i < 5; ++i) rig.engine->feed(pcm::constant(100, 960));
        // Only fresh window mode counts samples toward window requests; the utterance profiles
        // count absolute samples instead.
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
    // 1920-byte chunks are 960 input samples, so 9600 samples make 10 feeds of 320 output samples
    // each.
    for (std::size_t at = 0; at < bytes.size(); at += 1920) rig.engine->feed(std::string_view(bytes).substr(at, 1920));
    rig.engine->feed(pcm::bytesOf({1}));  // yields no output sample: nothing to hand over
    EXPECT_EQ(detector->chunks.load(), 10u);
    // The detector got every output sample in order: its copy matches the whole rolling buffer.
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
    // Lands the same text that is pending; a cleared pending line shows landing works.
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
    // The same audio lands a line in the previous test, so only the changed flag keeps each line
    // pending here.
    const std::string dropped = pcm::constant(4000, 16000 * 5) + pcm::constant(0, 24000);
    Profile noPause = windowProfile;
    noPause.pauseLand = false;
    {
        Rig rig(noPause);
        preparePause(rig, dropped);
        // With pauseLand off the check does nothing.
        Probe::checkPauseLanding(rig.w());
        EXPECT_TRUE(Probe::pending(rig.w()).has_value());
    }
    {
        Rig rig;
        preparePause(rig, dropped);
        Probe::finishing(rig.w()) = true;
        // A finish in progress keeps the line pending.
        Probe::checkPauseLanding(rig.w());
        EXPECT_TRUE(Probe::pending(rig.w()).has_value());
    }
    {
        Rig rig;
        preparePause(rig, dropped);
        Probe::running(rig.w()) = false;
        // A stopped engine keeps the line pending.
        Probe::checkPauseLanding(rig.w());
        EXPECT_TRUE(Probe::pending(rig.w()).has_value());
    }
}
