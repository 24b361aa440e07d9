// The speech classifier over an hour of audio, the detector end to end, and the
// classifier's verdicts on speech, tones and noise at several levels.
#include "engine/LocalSpeechDetector.h"
#include "engine/ManualScheduler.h"
#include "engine/WebRtcSpeechClassifier.h"
#include "tests/engine/TestSignals.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

using namespace quelm;
using namespace quelm::signals;

namespace {

Samples speechOrStandIn() {
    if (auto s = spoken("Good morning everyone, welcome to the weekly meeting. Today we will talk about the budget, "
                        "the schedule and the plans for the next quarter.")) {
        return scaledTo(*s, 3000);
    }
    // Without espeak-ng: bursts of noise at speech level.
    Samples x;
    for (int k = 0; k < 10; ++k) {
        x += noise(0.4, 3000, k);
        x += silence(0.2);
    }
    return x;
}

// One hour: speech and 2 s pauses of faint hiss, repeated.
const Samples& hour() {
    static const Samples h = [] {
        Samples piece = speechOrStandIn();
        piece += noise(2.0, 20, 99);
        Samples out;
        out.reserve(3600 * rate);
        while (out.size() < 3600u * rate) out += piece;
        out.resize(3600u * rate);
        return out;
    }();
    return h;
}

void BM_ClassifierOverAnHour(benchmark::State& state) {
    const Samples& x = hour();
    for (auto _ : state) {
        auto c = WebRtcSpeechClassifier::create();
        int speech = 0;
        for (std::size_t at = 0; at + rate <= x.size(); at += rate / 2) {
            auto v = c->classify(std::span<const std::int16_t>(x.data() + at, rate));
            speech += v && *v >= LocalSpeechDetector::speechThreshold;
        }
        benchmark::DoNotOptimize(speech);
    }
    state.counters["x_realtime"] = benchmark::Counter(3600.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClassifierOverAnHour)->Unit(benchmark::kSecond)->Iterations(1);

// The detector with its work thread, fed in 20 ms chunks; wall time.
void BM_DetectorOverAnHour(benchmark::State& state) {
    const Samples& x = hour();
    for (auto _ : state) {
        ManualScheduler main;
        std::atomic<int> windows{0};
        LocalSpeechDetector d([&](std::int64_t, std::int64_t, std::optional<bool>) { ++windows; }, main);
        for (std::size_t at = 0; at < x.size(); at += 320) {
            d.analyze(bytes(Samples(x.begin() + at, x.begin() + std::min(x.size(), at + 320))));
        }
        bool done = false;
        d.finish([&] { done = true; });
        while (!done) main.runUntilIdle();
        benchmark::DoNotOptimize(windows.load());
    }
    state.counters["x_realtime"] = benchmark::Counter(3600.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DetectorOverAnHour)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Share of windows judged speech, and the mean confidence, per signal and level.
// Arguments: kind (0 speech, 1 tone 440 Hz, 2 white noise, 3 tone bursts,
// 4 noise bursts, 5 silence) and level in dBFS.
void BM_Verdicts(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const double rms = 32768.0 * std::pow(10.0, double(state.range(1)) / 20.0);
    Samples x;
    switch (kind) {
        case 0: x = scaledTo(speechOrStandIn(), rms); break;
        case 1: x = tone(8, rms); break;
        case 2: x = noise(8, rms); break;
        case 3:
        case 4:
            for (int k = 0; k < 8; ++k) {
                x += kind == 3 ? tone(0.3, rms, 1000) : noise(0.3, rms, k);
                x += silence(0.7);
            }
            break;
        default: x = silence(8); break;
    }
    double sum = 0;
    int windows = 0, speech = 0;
    for (auto _ : state) {
        auto c = WebRtcSpeechClassifier::create();
        sum = 0;
        windows = speech = 0;
        for (std::size_t at = 0; at + rate <= x.size(); at += rate / 2) {
            double v = c->classify(std::span<const std::int16_t>(x.data() + at, rate)).value_or(0);
            sum += v;
            ++windows;
            speech += v >= LocalSpeechDetector::speechThreshold;
        }
    }
    state.counters["mean_confidence"] = sum / windows;
    state.counters["speech_share"] = double(speech) / windows;
}
BENCHMARK(BM_Verdicts)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {-10, -20, -30, -40, -50, -60}})
    ->Args({5, 0})
    ->Iterations(1);

}  // namespace
