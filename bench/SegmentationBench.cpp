// Utterance segmentation on the audio thread: the frame logic with the rolling
// buffer it cuts from, over an hour of 16 kHz audio in 10 ms chunks.
#include "ManualScheduler.h"
#include "TestSignals.h"
#include "WindowTranslatorProbe.h"

#include <benchmark/benchmark.h>

using namespace quelm;
using namespace quelm::signals;

namespace {

class NoHttp final : public HttpClient {
public:
    std::uint64_t send(HttpRequest, Completion) override { return 0; }
    void cancel(std::uint64_t) override {}
};

// Speech-like bursts with pauses long and short, so that utterances open, close,
// are held and are cut at eight seconds.
Samples minute() {
    Samples x;
    for (int k = 0; k < 6; ++k) {
        x += noise(2.0 + k, 1500, k);
        x += noise(1.0 + 0.3 * k, 15, 100 + k);
    }
    x.resize(60u * rate);
    return x;
}

void BM_FrameLogicOverAnHour(benchmark::State& state) {
    const std::string chunkBytes = [] {
        return bytes(minute());
    }();
    constexpr std::size_t chunk = 160 * 2;  // 10 ms of 16 kHz audio
    for (auto _ : state) {
        ManualScheduler s;
        NoHttp http;
        auto w = std::make_shared<WindowTranslator>("https://example.invalid", [] { return std::nullopt; }, s, http);
        Probe::profile(*w) = utteranceProfile;
        Probe::running(*w) = true;
        for (int m = 0; m < 60; ++m) {
            for (std::size_t at = 0; at < chunkBytes.size(); at += chunk) {
                std::string out = chunkBytes.substr(at, chunk);
                std::lock_guard g(Probe::lock(*w));
                Probe::pcm(*w).append(out);
                Probe::pcm(*w).keepNewest(22 * 32000);
                Probe::frameFeed(*w, out);
                Probe::absSamples(*w) += static_cast<std::int64_t>(out.size() / 2);
            }
            s.runUntilIdle();
        }
        benchmark::DoNotOptimize(Probe::uttRms(*w).size());
    }
    state.counters["x_realtime"] = benchmark::Counter(3600.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameLogicOverAnHour)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
