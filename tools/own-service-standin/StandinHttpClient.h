#pragma once

#include "engine/HttpClient.h"
#include "engine/Scheduler.h"
#include "tools/own-service-standin/OwnServiceStandin.h"

#include <map>
#include <memory>

namespace quelm::standin {

// The stand-ins in process: an HttpClient whose requests the stand-in answers on
// the scheduler `latency` seconds after they are sent; a request left unanswered
// fails with "The request timed out." at its own time-out. Main thread only.
class StandinHttpClient final : public HttpClient {
public:
    StandinHttpClient(Scheduler& scheduler, std::shared_ptr<OwnServiceStandin> standin, double latency);

    std::uint64_t send(HttpRequest request, Completion completion) override;
    void cancel(std::uint64_t id) override;

private:
    Scheduler& scheduler_;
    std::shared_ptr<OwnServiceStandin> standin_;
    const double latency_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, TimerHandle> due_;
};

// The stand-ins as a real HTTP server on 127.0.0.1, serving on its own thread.
class StandinServer {
public:
    explicit StandinServer(std::shared_ptr<OwnServiceStandin> standin);
    ~StandinServer();
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    // Binds to `port` (0: a free one) and serves; false when it cannot listen.
    bool start(int port = 0);
    int port() const { return port_; }
    std::string url() const;
    // Ends held (unanswered) requests and stops serving.
    void stop();
    // Serves on the calling thread until stop() (for the program).
    bool listen(int port);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace quelm::standin
