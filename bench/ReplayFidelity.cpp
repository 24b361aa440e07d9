// Replays the spoken scenarios in both modes with the simulated service and
// prints the fidelity figures as a table. Usage: bench_replay_fidelity [WORKDIR]
#include "Replay.h"
#include "ReplayScenarios.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

int main(int argc, char** argv) {
    using namespace quelm::replay;
    const std::filesystem::path dir =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "quelm-replay-scenarios";
    std::printf("| scenario | mode | recall | duplication | order errors | latency median | latency p95 | requests | lines | speed |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (const char* name : {"dialogue", "monologue", "pauses"}) {
        const std::string audio = quelm::bench::speakScenario(name, dir);
        if (audio.empty()) {
            std::fprintf(stderr, "cannot speak the scenario %s (espeak-ng and sox are needed)\n", name);
            return 1;
        }
        for (bool utterance : {false, true}) {
            ReplayOptions o;
            o.audio = audio;
            o.utterance = utterance;
            o.source = "en";
            o.target = "pt";
            o.serviceTarget = std::filesystem::path(audio).replace_extension(".timeline.json").string();
            std::ostringstream out, err;
            ReplayReport r;
            if (runReplay(o, out, err, &r) != 0 || !r.fidelity) {
                std::fprintf(stderr, "%s", err.str().c_str());
                return 1;
            }
            const auto& f = *r.fidelity;
            std::printf("| %s (%.0f s) | %s | %.1f %% | %.1f %% | %d | %.1f s | %.1f s | %d | %d | %.0fx |\n", name,
                        r.audioSeconds, utterance ? "utterance" : "window", f.recall * 100, f.duplication * 100,
                        f.orderErrors, f.latencyMedian.value_or(-1), f.latencyP95.value_or(-1), r.requests,
                        r.events["pair"], r.cpuSeconds > 0 ? r.audioSeconds / r.cpuSeconds : 0.0);
            std::fflush(stdout);
        }
    }
    return 0;
}
