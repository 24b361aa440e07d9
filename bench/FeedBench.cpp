// Throughput of the audio intake: how many seconds of captured audio feed() takes
// in per second of CPU, as a multiple of real time ("x_realtime").
#include "engine/ManualScheduler.h"
#include "engine/WindowTranslator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace quelm;

namespace {

// The intake never sends by itself; requests are not part of this measurement.
class NoHttp final : public HttpClient {
public:
    std::uint64_t send(HttpRequest, Completion) override { return 0; }
    void cancel(std::uint64_t) override {}
};

// Ten seconds of speech-like audio in 20 ms chunks: a voiced tone with noise,
// in bursts with pauses, so level and utterance logic see both.
std::vector<std::string> speechChunks(int rate) {
    const int perChunk = rate / 50;
    std::mt19937 gen(11);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<std::string> chunks;
    for (int c = 0; c < 500; ++c) {
        const bool voiced = (c / 75) % 2 == 0;
        std::string bytes(static_cast<std::size_t>(perChunk) * 2, '\0');
        for (int i = 0; i < perChunk; ++i) {
            const double t = static_cast<double>(c * perChunk + i) / rate;
            double v = noise(gen) + (voiced ? 6000.0 * std::sin(2 * std::numbers::pi * 180.0 * t) : 0.0);
            auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)));
            bytes[2 * i] = static_cast<char>(u & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(u >> 8);
        }
        chunks.push_back(std::move(bytes));
    }
    return chunks;
}

void feedThroughput(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const bool utterance = state.range(1) != 0;
    ManualScheduler clock;
    NoHttp http;
    auto engine = std::make_shared<WindowTranslator>("https://example.invalid", [] { return std::nullopt; },
                                                     clock, http);
    engine->setProfile(utterance ? utteranceProfile : windowProfile);
    engine->start(rate, "pt", "en");
    const auto chunks = speechChunks(rate);
    std::size_t k = 0;
    for (auto _ : state) {
        engine->feed(chunks[k]);
        if (++k == chunks.size()) k = 0;
    }
    engine->stop();
    state.SetLabel(utterance ? "utterance" : "window");
    state.counters["x_realtime"] = benchmark::Counter(0.020 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(feedThroughput)->ArgNames({"rate", "utterance"})->ArgsProduct({{48000, 44100}, {0, 1}});
