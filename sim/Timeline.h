#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelm::sim {

// One spoken unit of a recording: where it lies (seconds of the audio), what was
// said and its translation. `dropped` marks speech the service hears but drops
// (another language), counted by language code instead of translated.
struct TimelineEntry {
    double start = 0;
    double end = 0;
    std::string src;
    std::string dst;
    std::optional<int> speaker;
    std::map<std::string, int> dropped;

    bool isDropped() const { return !dropped.empty(); }
};

// The timeline of a recording, in spoken order.
struct Timeline {
    std::vector<TimelineEntry> entries;

    // A JSON array of {"start","end","src","dst","speaker","dropped"} objects, or an
    // object holding that array under "entries". Nothing (and `error` set) when malformed.
    static std::optional<Timeline> parse(std::string_view json, std::string& error);
    static std::optional<Timeline> load(const std::string& path, std::string& error);
    std::string toJson() const;
    // Length of the timeline: the end of its last entry.
    double end() const;
    // The same timeline `times` over, each copy shifted by `period` seconds.
    Timeline repeated(int times, double period) const;
};

}  // namespace quelm::sim
