#pragma once
// Scenarios spoken with espeak-ng for the end-to-end tests: each scenario's
// recording and timeline are made once per test process, in a folder of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace quelm::test {

inline std::filesystem::path spokenScenarioDir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("quelm-spoken-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

inline bool haveEspeak() {
    return std::system("command -v espeak-ng >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") == 0;
}

// Speaks a scenario (lines of pause, speaker, source, translation) and returns
// the recording's path; its timeline lies next to it.
inline std::string speak(const std::string& name, const std::string& tsv) {
    const auto scenario = spokenScenarioDir() / (name + ".tsv");
    const auto wav = spokenScenarioDir() / (name + ".wav");
    if (std::filesystem::exists(wav)) return wav.string();
    std::ofstream(scenario) << tsv;
    const std::string command = "'" QUELM_SOURCE_DIR "/scripts/make-scenario.sh' '" + scenario.string() + "' '" +
                                spokenScenarioDir().string() + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return wav.string();
}

}  // namespace quelm::test
