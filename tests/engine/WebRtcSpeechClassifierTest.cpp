/*
 * Feeds synthetic and spoken audio through WebRtcSpeechClassifier the way the detector does and
 * holds every window's confidence to one side of 0.15. Silence, pure tones, white noise and on-off
 * bursts of either at several levels must stay below it. Synthesized speech must reach it from -10
 * to -45 dBFS, including when mixed with an equally loud noise or 100 Hz hum, and fall back below
 * it at the level treated as silence. The speech tests skip when spoken() returns nothing.
 */
#include "tests/engine/TestSignals.h"
#include "engine/WebRtcSpeechClassifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace quelm;
using namespace quelm::signals;

namespace {

// Full scale is 32768, so -20 dBFS gives RMS 3276.8 and -65 dBFS gives about 18.4.
double rmsAt(double dbfs) { return 32768.0 * std::pow(10.0, dbfs / 20.0); }

// Confidences of the overlapping one-second windows, as the detector asks for them.
std::vector<double> confidences(const Samples& x) {
    auto classifier = WebRtcSpeechClassifier::create();
    EXPECT_TRUE(classifier);
    // Windows start every half window and must fit whole, so 6 s of audio gives 11 windows. A
    // classifier that fails to be created leaves the list empty.
    std::vector<double> out;
    for (std::size_t at = 0; classifier && at + rate <= x.size(); at += rate / 2) {
        auto c = classifier->classify(std::span<const std::int16_t>(x.data() + at, rate));
        EXPECT_TRUE(c);
        // A failed classification is recorded as -1 after EXPECT_TRUE has already marked the
        // failure.
        out.push_back(c.value_or(-1));
    }
    return out;
}

// Eight cycles of a 0.3 s burst and 0.7 s of silence, 8 s in all; each noise burst gets its own
// seed.
Samples bursts(bool tonal, double rms) {
    Samples x;
    for (int k = 0; k < 8; ++k) {
        x += tonal ? tone(0.3, rms, 1000.0) : noise(0.3, rms, 10 + k);
        x += silence(0.7);
    }
    return x;
}

}  // namespace

TEST(WebRtcSpeechClassifier, HearsNoSpeechInSilenceTonesOrNoiseAtAnyLevel) {
    struct Case {
        std::string name;
        Samples audio;
    };
    std::vector<Case> cases = {{"digital silence", silence(6)}, {"hiss at RMS 30", noise(6, 30)}};
    for (double db : {-10.0, -30.0, -50.0}) {
        const std::string at = " at " + std::to_string(int(db)) + " dBFS";
        cases.push_back({"440 Hz tone" + at, tone(6, rmsAt(db), 440.0)});
        cases.push_back({"1 kHz tone" + at, tone(6, rmsAt(db), 1000.0)});
        cases.push_back({"white noise" + at, noise(6, rmsAt(db))});
        cases.push_back({"tone bursts" + at, bursts(true, rmsAt(db))});
        cases.push_back({"noise bursts" + at, bursts(false, rmsAt(db))});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every window must stay under the speech threshold, not just their average.
        for (double v : confidences(c.audio)) EXPECT_LT(v, 0.15);
    }
}

TEST(WebRtcSpeechClassifier, HearsSpeechFromLoudToFaintButNotBelowTheSilenceFloor) {
    auto speech = spoken("Good morning everyone, welcome to the weekly meeting. Today we will discuss the budget.");
    if (!speech) GTEST_SKIP() << "espeak-ng is not installed: no speech to classify";
    for (double db : {-10.0, -30.0, -45.0}) {
        SCOPED_TRACE(db);
        // Each overlapping window must clear 0.15, so quiet gaps between words cannot pull any
        // window under.
        for (double v : confidences(scaledTo(*speech, rmsAt(db)))) EXPECT_GE(v, 0.15);
    }
    // About RMS 18: what the engine treats as silence.
    for (double v : confidences(scaledTo(*speech, rmsAt(-65)))) EXPECT_LT(v, 0.15);
}

TEST(WebRtcSpeechClassifier, HearsSpeechOverSteadyNoiseOrHum) {
    auto speech = spoken("Good morning everyone, welcome to the weekly meeting. Today we will discuss the budget.");
    if (!speech) GTEST_SKIP() << "espeak-ng is not installed: no speech to classify";
    // The bed is made a second longer than the voice and set to the same RMS of 1000.
    const Samples voice = scaledTo(*speech, 1000);
    for (bool hum : {false, true}) {
        SCOPED_TRACE(hum ? "hum" : "noise");
        // As loud as the speech itself.
        const Samples bed = hum ? tone(voice.size() / double(rate) + 1, 1000, 100.0) : noise(voice.size() / double(rate) + 1, 1000);
        for (double v : confidences(mixed(voice, bed))) EXPECT_GE(v, 0.15);
    }
}
