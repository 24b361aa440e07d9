#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace quelm::bench
