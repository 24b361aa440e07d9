// How fast a session recording is compressed for a report, as a multiple of real time.

#include "account/ReportAudio.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

// Writes, once per rate, a minute-scale mono 16-bit CAF: a 220 Hz sine of peak 8000 shaped by a
// 0.5 Hz sine; the folder is named by process id, and an existing file is returned as is.
std::filesystem::path recording(int rate, double seconds) {
    auto dir = std::filesystem::temp_directory_path() / ("quelm-bench-export-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto file = dir / ("quelm-en-de-" + std::to_string(rate) + ".caf");
    if (std::filesystem::exists(file)) return file;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    // The sample count is rate times seconds, e.g. 48000 × 60 = 2,880,000.
    std::vector<short> pcm(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<short>(8000 * std::sin(2 * M_PI * 220.0 * double(i) / rate) *
                                    std::sin(2 * M_PI * 0.5 * double(i) / rate));
    sf_writef_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size()));
    sf_close(f);
    return file;
}

void ExportM4a(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const double seconds = 60;
    auto source = recording(rate, seconds);
    auto out = source.parent_path() / "out";
    std::filesystem::create_directories(out);
    for (auto _ : state) {
        auto result = quelm::ReportAudio::exportM4a(source, out);
        benchmark::DoNotOptimize(result);
    }
    // kIsRate divides by elapsed time, so audio seconds per second is the multiple of real time:
    // 60 s exported in 0.5 s gives 120.
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
    // Removing the folder here means the next rate's call creates the folder and its recording
    // again.
    std::filesystem::remove_all(source.parent_path());
}
BENCHMARK(ExportM4a)->Arg(48000)->Arg(44100)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
