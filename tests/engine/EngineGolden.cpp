// Recorded event logs of whole replays: every scenario through the engine on the
// virtual clock, in both modes, healthy and with each kind of service trouble and
// each optional profile feature. A change to the engine that changes what a user
// would see, or when, shows here as a changed log.
//
// Re-record after an intended change with QUELM_RECORD_GOLDEN=1 and review the diff.

#include "tools/replay/Replay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quelm::replay;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const fs::path kGoldenDir = QUELM_SOURCE_DIR "/tests/engine/golden";
const fs::path kScenarioDir = QUELM_SOURCE_DIR "/tools/replay/scenarios";

struct GoldenCase {
    const char* name;
    const char* scenario;  // tools/replay/scenarios/NAME.tsv, or golden/NAME.tsv
    bool utterance = false;
    const char* simOptions = nullptr;
    bool fresh = false;
    bool drafts = false;
    bool revise = false;
    bool clauseSplit = false;
    // AAC bodies through the real encoder (slow); WAV otherwise.
    bool aac = false;
    // Timeline entries (by index) the service hears as another language.
    std::vector<int> otherLanguage = {};
    // Bodies encoded on the engine's worker, as in the app; the virtual clock waits for
    // each. The log is the one recorded with bodies encoded in the caller (`log`).
    bool onWorker = false;
    const char* log = nullptr;
};

std::string caseName(const testing::TestParamInfo<GoldenCase>& info) { return info.param.name; }
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

const std::vector<GoldenCase> kCases = {
    // Window mode.
    {.name = "window_dialogue_aac", .scenario = "dialogue", .aac = true},
    {.name = "window_monologue", .scenario = "monologue"},
    {.name = "window_pauses", .scenario = "pauses"},
    {.name = "window_dialogue_reword", .scenario = "dialogue", .simOptions = R"({"reword":0.4,"seed":3})"},
    {.name = "window_dialogue_drop", .scenario = "dialogue", .simOptions = R"({"drop":0.25,"seed":5})"},
    {.name = "window_dialogue_fail", .scenario = "dialogue",
     .simOptions = R"({"fail":{"status":503,"rate":0.25,"error":"busy"},"seed":7})"},
    {.name = "window_pauses_timeouts", .scenario = "pauses", .simOptions = R"({"fail":{"status":0,"rate":0.2},"seed":2})"},
    {.name = "window_dialogue_outage", .scenario = "dialogue", .simOptions = R"({"outages":[{"from":12,"to":31,"status":503}]})"},
    {.name = "window_monologue_faults", .scenario = "monologue",
     .simOptions = R"({"faults":[{"request":2,"status":500},{"request":4,"delay":9},{"request":6,"status":0}]})"},
    {.name = "window_dialogue_judged", .scenario = "dialogue", .simOptions = R"({"judged":true})"},
    {.name = "window_monologue_judged_reword", .scenario = "monologue",
     .simOptions = R"({"judged":true,"reword":0.4,"drop":0.1,"seed":11})"},
    {.name = "window_dialogue_other_language", .scenario = "dialogue", .otherLanguage = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
    {.name = "window_pauses_fresh", .scenario = "pauses", .fresh = true},
    {.name = "window_dialogue_fresh_drafts", .scenario = "dialogue", .fresh = true, .drafts = true},
    {.name = "window_pauses_fresh_judged_drop", .scenario = "pauses", .simOptions = R"({"judged":true,"drop":0.2,"seed":4})",
     .fresh = true},
    {.name = "window_dialogue_drafts", .scenario = "dialogue", .drafts = true},
    {.name = "window_monologue_drafts_revise", .scenario = "monologue", .drafts = true, .revise = true},
    {.name = "window_lecture_drafts_revise_reword", .scenario = "lecture", .simOptions = R"({"reword":0.3,"seed":9})",
     .drafts = true, .revise = true},
    {.name = "window_lecture_clauses", .scenario = "lecture", .clauseSplit = true},
    {.name = "window_lecture_fresh_drafts_clauses", .scenario = "lecture", .fresh = true, .drafts = true,
     .clauseSplit = true},
    // Utterance mode.
    {.name = "utterance_dialogue_aac", .scenario = "dialogue", .utterance = true, .aac = true},
    {.name = "utterance_monologue", .scenario = "monologue", .utterance = true},
    {.name = "utterance_pauses", .scenario = "pauses", .utterance = true},
    {.name = "utterance_dialogue_reword_drop", .scenario = "dialogue", .utterance = true,
     .simOptions = R"({"reword":0.4,"drop":0.2,"seed":6})"},
    {.name = "utterance_dialogue_fail", .scenario = "dialogue", .utterance = true,
     .simOptions = R"({"fail":{"status":503,"rate":0.3},"seed":8})"},
    {.name = "utterance_monologue_timeouts", .scenario = "monologue", .utterance = true,
     .simOptions = R"({"fail":{"status":0,"rate":0.25},"seed":1})"},
    {.name = "utterance_dialogue_outage", .scenario = "dialogue", .utterance = true,
     .simOptions = R"({"outages":[{"from":8,"to":40,"status":503}]})"},
    {.name = "utterance_pauses_faults", .scenario = "pauses", .utterance = true,
     .simOptions = R"({"faults":[{"request":1,"status":500},{"request":3,"delay":9},{"request":4,"status":0}]})"},
    {.name = "utterance_dialogue_other_language", .scenario = "dialogue", .utterance = true, .otherLanguage = {1, 2, 3, 4, 5, 6, 7, 8}},
    {.name = "utterance_dialogue_drafts", .scenario = "dialogue", .utterance = true, .drafts = true},
    {.name = "utterance_lecture_clauses", .scenario = "lecture", .utterance = true, .clauseSplit = true},
    // The encoder's worker changes nothing a user sees.
    {.name = "window_dialogue_aac_on_worker", .scenario = "dialogue", .aac = true, .onWorker = true,
     .log = "window_dialogue_aac"},
    {.name = "utterance_dialogue_aac_on_worker", .scenario = "dialogue", .utterance = true, .aac = true,
     .onWorker = true, .log = "utterance_dialogue_aac"},
};

fs::path workDir() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("quelm-golden-" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// FNV-1a: a fingerprint of the spoken audio, to tell a changed voice from a changed engine.
std::string fingerprint(const std::string& bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    std::ostringstream s;
    s << std::hex << h;
    return s.str();
}

// Draft ids are random: each becomes "draft-N", N counting the ids in order of appearance.
std::string withStableIds(const std::string& log) {
    std::map<std::string, std::string> names;
    std::istringstream lines(log);
    std::ostringstream out;
    for (std::string line; std::getline(lines, line);) {
        nlohmann::ordered_json event = nlohmann::ordered_json::parse(line);
        if (event.contains("id")) {
            const std::string id = event["id"].get<std::string>();
            auto [it, added] = names.try_emplace(id, "draft-" + std::to_string(names.size() + 1));
            event["id"] = it->second;
            line = event.dump();
        }
        out << line << "\n";
    }
    return out.str();
}

bool recording() {
    const char* v = std::getenv("QUELM_RECORD_GOLDEN");
    return v && *v && std::string(v) != "0";
}

// Speaks a scenario once per build: into a folder of this process first, then moved
// into the shared one whole, so test processes running side by side never read half a file.
fs::path spoken(const std::string& scenario) {
    const fs::path shared = QUELM_GOLDEN_AUDIO_DIR;
    const fs::path wav = shared / (scenario + ".wav");
    const fs::path timeline = shared / (scenario + ".timeline.json");
    if (fs::exists(wav) && fs::exists(timeline)) return wav;
    fs::path tsv = kScenarioDir / (scenario + ".tsv");
    if (!fs::exists(tsv)) tsv = kGoldenDir / (scenario + ".tsv");
    const std::string command =
        "'" QUELM_SOURCE_DIR "/scripts/make-scenario.sh' '" + tsv.string() + "' '" + workDir().string() + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    fs::create_directories(shared);
    fs::rename(workDir() / (scenario + ".timeline.json"), timeline);
    fs::rename(workDir() / (scenario + ".wav"), wav);
    return wav;
}

class EngineGolden : public testing::TestWithParam<GoldenCase> {
protected:
    static void SetUpTestSuite() {
        if (std::system("command -v espeak-ng >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0) haveVoice_ = false;
    }
    static inline bool haveVoice_ = true;
};

TEST_P(EngineGolden, ReplayMatchesTheRecordedLog) {
    if (!haveVoice_) GTEST_SKIP() << "espeak-ng and sox speak the scenarios";
    const GoldenCase& c = GetParam();
    const fs::path wav = spoken(c.scenario);
    ASSERT_TRUE(fs::exists(wav));

    // The logs hold only for the audio they were recorded from.
    const fs::path printFile = kGoldenDir / (std::string(c.scenario) + ".audio");
    const std::string print = fingerprint(readFile(wav));
    if (recording()) {
        std::ofstream(printFile) << print << "\n";
    } else {
        ASSERT_EQ(readFile(printFile), print + "\n")
            << "espeak-ng or sox speaks " << c.scenario
            << " differently from when the logs were recorded; re-record them with QUELM_RECORD_GOLDEN=1";
    }

    fs::path timeline = fs::path(wav).replace_extension(".timeline.json");
    if (!c.otherLanguage.empty()) {
        json entries = json::parse(readFile(timeline));
        for (int i : c.otherLanguage) {
            entries[i].erase("src");
            entries[i].erase("dst");
            entries[i]["dropped"] = {{"es", 2}};
        }
        timeline = workDir() / (std::string(c.name) + ".timeline.json");
        std::ofstream(timeline) << entries.dump(1);
    }

    ReplayOptions o;
    o.audio = wav.string();
    o.utterance = c.utterance;
    o.fresh = c.fresh;
    o.source = "en";
    o.target = "pt";
    o.serviceTarget = timeline.string();
    if (c.simOptions) o.simOptions = c.simOptions;
    o.summary = true;
    o.drafts = c.drafts;
    o.revise = c.revise;
    o.clauseSplit = c.clauseSplit;
    o.wavBodies = !c.aac;
    std::ostringstream out, err;
    ReplayBackend backend;
    backend.bodiesOnWorker = c.onWorker;
    const int status = runReplay(o, out, err, nullptr, &backend);
    EXPECT_EQ(status, 0) << err.str();
    const std::string log = withStableIds(out.str());

    const fs::path golden = kGoldenDir / (std::string(c.log ? c.log : c.name) + ".jsonl");
    if (recording()) {
        if (c.log) return;  // another case's log
        std::ofstream(golden, std::ios::binary) << log;
        return;
    }
    const std::string expected = readFile(golden);
    ASSERT_FALSE(expected.empty()) << "no recorded log " << golden;
    if (log == expected) return;
    // Point at the first line that differs.
    std::istringstream a(expected), b(log);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(a, la));
        const bool moreB = static_cast<bool>(std::getline(b, lb));
        if (!moreA && !moreB) break;
        if (!moreA || !moreB || la != lb) {
            FAIL() << golden.filename() << " differs at line " << line << "\n recorded: " << (moreA ? la : "(end)")
                   << "\n replayed: " << (moreB ? lb : "(end)");
        }
    }
    FAIL() << golden.filename() << " differs";
}

// The process's own folder goes when the tests are done.
struct Cleanup : testing::Environment {
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(workDir(), ignored);
    }
};
const auto* const kCleanup = testing::AddGlobalTestEnvironment(new Cleanup);

INSTANTIATE_TEST_SUITE_P(Replays, EngineGolden, testing::ValuesIn(kCases), caseName);

}  // namespace
