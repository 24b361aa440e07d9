// The audio path of a session: what the capture thread pays per chunk (the
// engine's intake plus queueing the chunk for the recording), and what the
// record queue pays to write it. Reported as multiples of real time.
#include "app/CafWriter.h"
#include "app/AppModel.h"
#include "engine/ManualScheduler.h"
#include "tests/fakes/FakeAudioSource.h"
#include "tests/fakes/FakeHttpClient.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

using namespace quelm;

// Both benchmarks work on mono 16-bit audio at this rate.
constexpr int kRate = 48000;
constexpr int kChunkSamples = 480;  // 10 ms, as the system-audio tap delivers

// The phase comes from the absolute sample index, so the chunks join without a break. The gain
// swings between 0.2 and 1.0, keeping peaks at or below 8000, well inside int16. Bytes are written
// low first.
std::string speechLikeChunk(int i) {
    std::string out;
    for (int n = 0; n < kChunkSamples; ++n) {
        const double t = (i * kChunkSamples + n) / static_cast<double>(kRate);
        const auto s = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 220 * t) * (0.6 + 0.4 * std::sin(t * 3)));
        out.push_back(static_cast<char>(s & 0xff));
        out.push_back(static_cast<char>((s >> 8) & 0xff));
    }
    return out;
}

// Settings live in a temporary directory, and HTTP and both taps are fakes on a manual scheduler.
void BM_CaptureThreadPerChunk(benchmark::State& state) {
    QTemporaryDir dir;
    ManualScheduler scheduler;
    FakeHttpClient http(scheduler);
    auto system = std::make_unique<FakeAudioSource>(kRate);
    FakeAudioSource* tap = system.get();
    ModelEnvironment env;
    env.scheduler = &scheduler;
    env.http = &http;
    env.systemTap = std::move(system);
    env.micTap = std::make_unique<FakeAudioSource>(kRate);
    env.settings = std::make_shared<QSettings>(dir.filePath("s.ini"), QSettings::IniFormat);
    env.sessionsDir = dir.path();
    AppModel model(std::move(env));
    model.start();
    // Runs the work the start queued before the tap reports success, then runs what the success
    // queues, all before timing begins.
    scheduler.runUntilIdle();
    tap->succeed();
    scheduler.runUntilIdle();
    std::vector<std::string> chunks;
    for (int i = 0; i < 100; ++i) chunks.push_back(speechLikeChunk(i));
    std::size_t i = 0;
    // One hundred precomputed chunks (one second of audio) are cycled, so generating the signal is
    // not timed.
    for (auto _ : state) tap->deliver(chunks[i++ % chunks.size()]);
    // With UseRealTime this becomes audio seconds per wall-clock second. For example, 100,000
    // iterations are 100,000 * 480 / 48,000 = 1,000 s of audio.
    const double audioSeconds = static_cast<double>(state.iterations()) * kChunkSamples / kRate;
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    // Lets the work queued by the stop run before the model and the fakes are destroyed.
    model.stop();
    scheduler.runUntilIdle();
}
BENCHMARK(BM_CaptureThreadPerChunk)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RecordingWrite(benchmark::State& state) {
    QTemporaryDir dir;
    auto writer = CafWriter::create(dir.filePath("bench.caf"), kRate);
    const std::string chunk = speechLikeChunk(1);
    // Each iteration appends the same 960-byte chunk, so the file grows for as long as the
    // benchmark runs.
    for (auto _ : state) writer->append(chunk);
    const double audioSeconds = static_cast<double>(state.iterations()) * kChunkSamples / kRate;
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordingWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Created before any benchmark runs, so the Qt objects the benchmarks build have an
    // application instance.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
