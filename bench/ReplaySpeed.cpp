// Replay speed on a long recording made by repeating the three spoken scenarios
// one after another (a cycle of about three minutes, so that a repeated line is
// not among the last lines the engine remembers): CPU seconds for utterance mode
// and window mode, and for AAC-encoding alone the same windows window mode sends
// (the newest 25 s every 5 s).
// Usage: bench_replay_speed [MINUTES (60)] [WORKDIR]
#include "engine/FfmpegAacEncoder.h"
#include "bench/ReplayScenarios.h"
#include "sim/SourceRecording.h"
#include "tools/replay/Replay.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

double cpuNow() { return double(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace

int main(int argc, char** argv) {
    using namespace quelm;
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::filesystem::path dir =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "quelm-replay-scenarios";
    const auto recording = bench::longRecording(minutes, dir);
    if (!recording) return 1;
    const auto& longAudio = recording->audio;
    const auto& longTimeline = recording->timeline;
    const double length = recording->seconds;

    double cpu[2] = {0, 0};
    for (bool utterance : {true, false}) {
        replay::ReplayOptions o;
        o.audio = longAudio.string();
        o.utterance = utterance;
        o.source = "en";
        o.target = "pt";
        o.serviceTarget = longTimeline.string();
        std::ostringstream out, err;
        replay::ReplayReport r;
        if (replay::runReplay(o, out, err, &r) != 0) {
            std::fprintf(stderr, "%s", err.str().c_str());
            return 1;
        }
        cpu[utterance ? 0 : 1] = r.cpuSeconds;
        std::printf("%-9s mode: %.1f s CPU, %.1f s wall, %d requests, %.0fx real time; %s", utterance ? "utterance" : "window",
                    r.cpuSeconds, r.wallSeconds, r.requests, r.audioSeconds / r.cpuSeconds, err.str().c_str());
        std::fflush(stdout);
    }

    // The same windows, encoded alone: the engine's 16 kHz stream, newest 25 s every 5 s.
    std::string error;
    auto source = sim::SourceRecording::load(longAudio.string(), error);
    if (!source) return 1;
    std::string pcm;
    pcm.reserve(source->samples().size() * 2);
    for (float v : source->samples()) {
        const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
        pcm.push_back(static_cast<char>(s & 0xFF));
        pcm.push_back(static_cast<char>((s >> 8) & 0xFF));
    }
    FfmpegAacEncoder encoder;
    const std::size_t step = 5 * 16000 * 2, window = 25 * 16000 * 2;
    const double start = cpuNow();
    std::size_t windows = 0, bytes = 0;
    for (std::size_t end = step; end <= pcm.size(); end += step) {
        const std::size_t from = end > window ? end - window : 0;
        auto body = encoder.encodeAac(std::string_view(pcm).substr(from, end - from));
        bytes += body ? body->size() : 0;
        ++windows;
    }
    const double encodeCpu = cpuNow() - start;
    std::printf("AAC alone: %zu windows in %.1f s CPU (%zu bytes)\n", windows, encodeCpu, bytes);
    std::printf("utterance mode: %.1f s CPU for %.1f min (target: under 60 s per hour)\n", cpu[0], length / 60);
    std::printf("window mode: %.2f x the AAC encoding alone (target: at most 1.2)\n", cpu[1] / encodeCpu);
    return 0;
}
