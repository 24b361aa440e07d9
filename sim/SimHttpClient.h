#pragma once

#include "engine/HttpClient.h"
#include "engine/Scheduler.h"
#include "sim/SimService.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace quelm::sim {

// The simulated service in process: an HttpClient whose requests are answered
// by a SimService on the scheduler, `latency` seconds after they are sent, plus
// the answer's own delay (a request that is to time out, or whose answer would
// come after its time-out, fails at its time-out). Main thread only.
// Destroying the client cancels every answer still due.
class SimHttpClient final : public HttpClient {
public:
    SimHttpClient(Scheduler& scheduler, std::shared_ptr<SimService> service, double latency);

    std::uint64_t send(HttpRequest request, Completion completion) override;
    void cancel(std::uint64_t id) override;

    // What the service made of the request sent last (its place in the recording).
    const std::optional<SimAnswer>& lastAnswer() const { return last_; }

    // The path and query of a full URL ("http://host/path?q" gives "/path?q").
    static std::string targetOf(const std::string& url);

private:
    Scheduler& scheduler_;
    std::shared_ptr<SimService> service_;
    const double latency_;
    const double started_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, TimerHandle> due_;
    std::optional<SimAnswer> last_;
};

}  // namespace quelm::sim
