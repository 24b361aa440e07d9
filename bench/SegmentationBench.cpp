// Utterance mode on the audio thread: feed() at 48 kHz with the frame logic
// cutting utterances, and the frame logic alone, each over an hour of audio.
#include "engine/ManualScheduler.h"
#include "engine/UtteranceSegmenter.h"
#include "engine/WindowTranslator.h"
#include "tests/engine/TestSignals.h"

#include <benchmark/benchmark.h>

using namespace quelm;
using namespace quelm::signals;

namespace {

class NoHttp final : public HttpClient {
public:
    std::uint64_t send(HttpRequest, Completion) override { return 0; }
    void cancel(std::uint64_t) override {}
};

// A minute of speech-like bursts with long and short pauses, so that utterances
// open, close, are held and are cut at eight seconds.
Samples minute(int rate) {
    Samples x;
    // noise() counts seconds at 16 kHz; stretch them to `rate` samples per second.
    auto n = [&](double sec, double rms, unsigned seed) { return noise(sec * rate / signals::rate, rms, seed); };
    for (int k = 0; k < 6; ++k) {
        x += n(2.0 + k, 1500, k);
        x += n(1.0 + 0.3 * k, 15, 100 + k);
    }
    x.resize(60u * static_cast<std::size_t>(rate));
    return x;
}

void BM_FeedUtterancesAt48kHzOverAnHour(benchmark::State& state) {
    const std::string audio = bytes(minute(48000));
    constexpr std::size_t chunk = 480 * 2;  // 10 ms at 48 kHz
    for (auto _ : state) {
        ManualScheduler s;
        NoHttp http;
        auto w = std::make_shared<WindowTranslator>("https://example.invalid", [] { return std::nullopt; }, s, http);
        w->setProfile(utteranceProfile);
        w->start(48000, "pt", "en");
        for (int m = 0; m < 60; ++m) {
            for (std::size_t at = 0; at < audio.size(); at += chunk) {
                w->feed(std::string_view(audio).substr(at, chunk));
            }
            s.runUntilIdle();  // the posted utterances
        }
        w->stop();
    }
    state.counters["x_realtime"] = benchmark::Counter(3600.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FeedUtterancesAt48kHzOverAnHour)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FrameLogicOverAnHour(benchmark::State& state) {
    const std::string audio = bytes(minute(16000));
    constexpr std::size_t chunk = 160 * 2;  // 10 ms of 16 kHz audio
    for (auto _ : state) {
        UtteranceSegmenter segmenter;
        std::vector<UtteranceSegmenter::Event> events;
        for (int m = 0; m < 60; ++m) {
            for (std::size_t at = 0; at < audio.size(); at += chunk) {
                segmenter.feed(std::string_view(audio).substr(at, chunk), events);
            }
            events.clear();
        }
        benchmark::DoNotOptimize(segmenter.frameCount());
    }
    state.counters["x_realtime"] = benchmark::Counter(3600.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameLogicOverAnHour)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
