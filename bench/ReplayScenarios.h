#pragma once

#include "sim/Timeline.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quelm::bench {

// Speaks one of the tool's scenarios with espeak-ng into `dir` (once) and returns
// the recording's path; its timeline lies next to it. Empty when it cannot.
inline std::string speakScenario(const std::string& name, const std::filesystem::path& dir) {
    const auto wav = dir / (name + ".wav");
    if (std::filesystem::exists(wav)) return wav.string();
    std::filesystem::create_directories(dir);
    const std::string command = "'" QUELM_SOURCE_DIR "/scripts/make-scenario.sh' '" QUELM_SOURCE_DIR
                                "/tools/replay/scenarios/" +
                                name + ".tsv' '" + dir.string() + "' >/dev/null";
    return std::system(command.c_str()) == 0 ? wav.string() : std::string();
}

namespace detail {

// Writes the recordings one after another, the whole cycle `times` over (all at
// the scenarios' common rate); returns the length of one cycle in seconds, 0 on failure.
inline double writeCycles(const std::vector<std::string>& parts, const std::string& to, int times) {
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

inline double secondsOf(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return 0;
    sf_close(f);
    return double(info.frames) / info.samplerate;
}

}  // namespace detail

// A long recording made by repeating the three spoken scenarios one after another
// (a cycle of about three minutes, so that a repeated line is not among the last
// lines the engine remembers), with its timeline.
struct LongRecording {
    std::filesystem::path audio;
    std::filesystem::path timeline;
    double seconds = 0;
};

inline std::optional<LongRecording> longRecording(double minutes, const std::filesystem::path& dir) {
    using namespace quelm;
    using detail::secondsOf;
    using detail::writeCycles;
    // One cycle: the three scenarios in turn, with their timelines shifted into place.
    std::vector<std::string> parts;
    sim::Timeline cycleTimeline;
    double offset = 0;
    for (const char* name : {"dialogue", "monologue", "pauses"}) {
        const std::string audio = speakScenario(name, dir);
        std::string error;
        auto timeline = audio.empty() ? std::nullopt
                                      : sim::Timeline::load(std::filesystem::path(audio).replace_extension(".timeline.json"), error);
        if (!timeline || minutes <= 0) {
            std::fprintf(stderr, "cannot speak the scenario %s (espeak-ng and sox are needed) %s\n", name, error.c_str());
            return std::nullopt;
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
    if (period <= 0) return std::nullopt;
    const double length = period * times;
    std::ofstream(longTimeline) << cycleTimeline.repeated(times, period).toJson();
    std::printf("recording: %d x %.1f s = %.0f s (%.1f min)\n", times, period, length, length / 60);

    return LongRecording{longAudio, longTimeline, length};
}

}  // namespace quelm::bench
