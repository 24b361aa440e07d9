#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quelm::replay {

// The command line of quelm-replay.
struct ReplayOptions {
    enum class Service { sim, script, http };

    std::string audio;
    bool utterance = false;
    bool fresh = false;
    std::string source = "pt";
    std::string target = "en";
    Service service = Service::sim;
    // Timeline (sim), answer script (script) or base URL (http).
    std::string serviceTarget;
    // Realism knobs of the simulated service as a JSON object (overrides the timeline's own).
    std::optional<std::string> simOptions;
    double latency = 0.4;
    int chunkMs = 20;
    bool realtime = false;
    bool summary = false;
    // Attach a draft listener, which the app does not: the engine may then show
    // unfinished lines as revisable drafts instead of settled lines.
    bool drafts = false;
    // Profile features the app leaves off: revise the unfinished line in place (with
    // --drafts), and cut long translations at clauses.
    bool revise = false;
    bool clauseSplit = false;
    // Send WAV bodies instead of AAC (the simulated service takes both; WAV skips the encoder).
    bool wavBodies = false;
    // --help or -h: print the usage and stop; nothing else is read.
    bool help = false;

    // Parses the arguments after the program name; nothing (and `error` set) when wrong.
    static std::optional<ReplayOptions> parse(const std::vector<std::string>& args, std::string& error);
    static const char* usage();
};

}  // namespace quelm::replay
