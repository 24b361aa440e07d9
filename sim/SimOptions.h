#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelm::sim {

// A stretch of service time (seconds since the service started) in which every
// request fails with `status` (0: the request times out without an answer).
struct Outage {
    double from = 0;
    double to = 0;
    int status = 503;
};

// What the service does with one given request (counted from 1 as it receives
// them, retries included): fail it with `status` (0: time out), or answer it
// `delay` seconds later than the others.
struct RequestFault {
    int request = 0;
    std::optional<int> status;
    double delay = 0;
};

// Realism knobs of the simulated service; all off by default. Random choices
// come from one generator seeded with `seed`, so a run repeats exactly.
struct SimOptions {
    // Probability that a piece of speech already answered once comes back with one word changed.
    double reword = 0;
    // Probability that a piece of speech is left out of an answer.
    double drop = 0;
    // Share of requests that fail with `failStatus` (0: time out), with `failError` as the "error" text.
    double failRate = 0;
    int failStatus = 503;
    std::string failError;
    std::vector<Outage> outages;
    std::vector<RequestFault> faults;
    // Window answers carry verdicts judged against what the request says is shown.
    bool judged = false;
    std::uint64_t seed = 1;
    // An entry cut by less than this (seconds) at an edge of the audio counts as heard whole.
    double tolerance = 0.3;

    // Reads the knobs from a JSON object ({"reword":0.1,"fail":{"status":503,"rate":0.1},
    // "outages":[{"from":30,"to":60}],"faults":[{"request":3,"status":503},{"request":5,"delay":9}],
    // "judged":true,"seed":7}); unknown keys are errors.
    static std::optional<SimOptions> parse(std::string_view json, std::string& error);
};

}  // namespace quelm::sim
