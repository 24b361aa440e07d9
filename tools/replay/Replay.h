#pragma once

#include "tools/replay/Fidelity.h"
#include "tools/replay/ReplayOptions.h"

#include "engine/HttpClient.h"
#include "engine/Scheduler.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace quelm::replay {

// What a replay did, for the summary and for benchmarks.
struct ReplayReport {
    double audioSeconds = 0;
    double virtualSeconds = 0;  // clock time at the end
    double cpuSeconds = 0;
    double wallSeconds = 0;
    int requests = 0;
    std::map<std::string, int> requestsByKind;
    std::map<int, int> answersByStatus;
    std::map<std::string, int> events;
    std::optional<Fidelity> fidelity;  // with the simulated service
    bool finished = false;
};

// Whether this build has the on-device speech detector that --fresh needs.
bool replayHasSpeechDetector();

// Another answerer for the engine's requests in place of the simulated service
// (the timeline still measures fidelity): an adapter in front of stand-ins, say.
struct ReplayBackend {
    std::function<std::unique_ptr<HttpClient>(Scheduler&)> make;
    // Send WAV bodies instead of AAC.
    bool wavBodies = false;
    // The main thread as the engine and the answerer see it, around the replay's own
    // scheduler (a benchmark times their tasks this way). The feed stays on the
    // replay's scheduler: it stands for the audio thread.
    std::function<std::unique_ptr<Scheduler>(Scheduler&)> mainThread;
    // Encode bodies on the engine's worker thread, as the app does, also on the virtual
    // clock: the clock then waits for each body before it moves on.
    bool bodiesOnWorker = false;
};

// Runs one replay: the audio through the engine, events as JSON Lines on `out`,
// the one-line summary (or the reason for failing) on `err`. Returns the exit status.
int runReplay(const ReplayOptions& options, std::ostream& out, std::ostream& err, ReplayReport* report = nullptr,
              const ReplayBackend* backend = nullptr);

}  // namespace quelm::replay
