// Replays the spoken scenarios in both modes with the simulated service and
// prints the fidelity figures as a table. Usage: bench_replay_fidelity [WORKDIR]
#include "tools/replay/Replay.h"
#include "bench/ReplayScenarios.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

// Speaks each scenario, then replays it once per entry of runs and prints one table row per
// replay; the first scenario or replay that fails writes its message to stderr and ends the
// program with 1.
int main(int argc, char** argv) {
    using namespace quelm::replay;
    // speakScenario reuses a recording already in this folder, so a second run with the same
    // WORKDIR skips speaking.
    const std::filesystem::path dir =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "quelm-replay-scenarios";
    // The column order here must match the arguments of the row printf below.
    std::printf("| scenario | mode | service | recall | duplication | order errors | latency median | latency p95 | requests | lines | speed |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    // utterance picks utterance mode when true and window mode when false; options are passed on
    // as the simulated service's options, and null keeps its defaults and shows as "plain".
    struct Run {
        bool utterance;
        const char* options;
    };
    // Plain answers in both modes, then a service that rewords what it heard before
    // (judging its answers or not), drops speech, or fails now and then.
    const Run runs[] = {{false, nullptr},
                        {true, nullptr},
                        {false, R"({"reword":0.1,"seed":3})"},
                        {false, R"({"reword":0.1,"judged":true,"seed":3})"},
                        {false, R"({"drop":0.05,"seed":3})"},
                        {true, R"({"drop":0.05,"seed":3})"},
                        {false, R"({"fail":{"status":503,"rate":0.1},"seed":3})"},
                        {true, R"({"fail":{"status":503,"rate":0.1},"seed":3})"}};
    for (const char* name : {"dialogue", "monologue", "pauses"}) {
        const std::string audio = quelm::bench::speakScenario(name, dir);
        if (audio.empty()) {
            std::fprintf(stderr, "cannot speak the scenario %s (espeak-ng and sox are needed)\n", name);
            return 1;
        }
        for (const auto& run : runs) {
            const bool utterance = run.utterance;
            ReplayOptions o;
            o.audio = audio;
            o.utterance = utterance;
            if (run.options) o.simOptions = run.options;
            o.source = "en";
            o.target = "pt";
            // The timeline lies next to the recording under the same stem, e.g. dialogue.wav gives
            // dialogue.timeline.json.
            o.serviceTarget = std::filesystem::path(audio).replace_extension(".timeline.json").string();
            std::ostringstream out, err;
            ReplayReport r;
            // A replay that returns zero but has no fidelity figures also counts as failed.
            if (runReplay(o, out, err, &r) != 0 || !r.fidelity) {
                std::fprintf(stderr, "%s", err.str().c_str());
                return 1;
            }
            const auto& f = *r.fidelity;
            // A missing latency prints as -1.0 s; speed is audio seconds per CPU second, e.g. 120
            // s of audio in 4 s CPU prints 30x, and 0x when no CPU time was recorded.
            std::printf("| %s (%.0f s) | %s | %s | %.1f %% | %.1f %% | %d | %.1f s | %.1f s | %d | %d | %.0fx |\n", name,
                        r.audioSeconds, utterance ? "utterance" : "window", run.options ? run.options : "plain",
                        f.recall * 100, f.duplication * 100,
                        f.orderErrors, f.latencyMedian.value_or(-1), f.latencyP95.value_or(-1), r.requests,
                        r.events["pair"], r.cpuSeconds > 0 ? r.audioSeconds / r.cpuSeconds : 0.0);
            // Flushed per row, so finished rows show at once and stay on screen if a later replay
            // fails.
            std::fflush(stdout);
        }
    }
    return 0;
}
