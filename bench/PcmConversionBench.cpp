#include "audio/PcmConversion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using quelm::DownmixForm;

namespace {

// One capture fragment: 20 ms of 48 kHz stereo, interleaved, as the system tap receives it.
std::vector<float> fragment() {
    std::vector<float> v(960 * 2);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 1.2f * std::sin(static_cast<float>(i) * 0.01f);
    return v;
}

void convert(benchmark::State& state, DownmixForm form) {
    const auto in = fragment();
    const std::size_t frames = in.size() / 2;
    for (auto _ : state) {
        std::string pcm = quelm::downmixToInt16(in.data(), frames, 2, form);
        benchmark::DoNotOptimize(pcm.data());
    }
    // Seconds of 48 kHz audio converted per second: the multiple of real time.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations() * frames) / 48000.0, benchmark::Counter::kIsRate);
}

void BM_DownmixScaleThenClamp(benchmark::State& state) { convert(state, DownmixForm::scaleThenClamp); }
void BM_DownmixClampThenScale(benchmark::State& state) { convert(state, DownmixForm::clampThenScale); }

}  // namespace

BENCHMARK(BM_DownmixScaleThenClamp);
BENCHMARK(BM_DownmixClampThenScale);
