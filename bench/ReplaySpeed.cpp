// Replay speed on a long recording made by repeating the three spoken scenarios
// one after another (a cycle of about three minutes, so that a repeated line is
// not among the last lines the engine remembers): CPU seconds for utterance mode
// and window mode, and for AAC-encoding alone the same windows window mode sends
// (the newest 25 s every 5 s).
// Usage: bench_replay_speed [MINUTES (60)] [WORKDIR]
#include "engine/FfmpegAacEncoder.h"
#include "tools/replay/Replay.h"
#include "bench/ReplayScenarios.h"
#include "sim/SourceRecording.h"
#include "sim/Timeline.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Writes the recordings one after another, the whole cycle `times` over (all at
// the scenarios' common rate); returns the length of one cycle in seconds, 0 on failure.
double writeCycles(const std::vector<std::string>& parts, const std::string& to, int times) {
    std::vector<short> cycle;
    SF_INFO first{};
    for (const auto& part : parts) {
        SF_INFO info{};
        SNDFILE* in = sf_open(part.c_str(), SFM_READ, &info);
        if (!in) return 0;
        if (first.samplerate == 0) first = info;
        if (info.samplerate != first.samplerate || info.channels != first.channels) {
            sf_close(in);
            return 0;
        }
        std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
        sf_readf_short(in, samples.data(), info.frames);
        sf_close(in);
        cycle.insert(cycle.end(), samples.begin(), samples.end());
    }
    SF_INFO outInfo = first;
    SNDFILE* out = sf_open(to.c_str(), SFM_WRITE, &outInfo);
    if (!out) return 0;
    const sf_count_t frames = static_cast<sf_count_t>(cycle.size()) / first.channels;
    for (int k = 0; k < times; ++k) sf_writef_short(out, cycle.data(), frames);
    sf_close(out);
    return double(frames) / first.samplerate;
}

double secondsOf(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return 0;
    sf_close(f);
    return double(info.frames) / info.samplerate;
}

double cpuNow() { return double(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace

int main(int argc, char** argv) {
    using namespace quelm;
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::filesystem::path dir =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "quelm-replay-scenarios";
    // One cycle: the three scenarios in turn, with their timelines shifted into place.
    std::vector<std::string> parts;
    sim::Timeline cycleTimeline;
    double offset = 0;
    for (const char* name : {"dialogue", "monologue", "pauses"}) {
        const std::string audio = bench::speakScenario(name, dir);
        std::string error;
        auto timeline = audio.empty() ? std::nullopt
                                      : sim::Timeline::load(std::filesystem::path(audio).replace_extension(".timeline.json"), error);
        if (!timeline || minutes <= 0) {
            std::fprintf(stderr, "cannot speak the scenario %s (espeak-ng and sox are needed) %s\n", name, error.c_str());
            return 1;
        }
        for (auto e : timeline->entries) {
            e.start += offset;
            e.end += offset;
            cycleTimeline.entries.push_back(std::move(e));
        }
        offset += secondsOf(audio);
        parts.push_back(audio);
    }
    const int times = static_cast<int>(std::ceil(minutes * 60.0 / offset));
    const auto longAudio = dir / "long.wav";
    const auto longTimeline = dir / "long.timeline.json";
    const double period = writeCycles(parts, longAudio.string(), times);
    if (period <= 0) return 1;
    const double length = period * times;
    std::ofstream(longTimeline) << cycleTimeline.repeated(times, period).toJson();
    std::printf("recording: %d x %.1f s = %.0f s (%.1f min)\n", times, period, length, length / 60);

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
