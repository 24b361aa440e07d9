#pragma once

#include "engine/HttpClient.h"
#include "engine/Scheduler.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace quelm {

// The offline demo's network: the translation service's listen-translate requests go to
// `translation` (the simulated service), the version document is answered with a newer
// release, requests for loopback hosts (the backend stand-in, or a simulated service run
// on 127.0.0.1) go to `loopback`, and anything else fails as if offline.
class DemoNetwork final : public HttpClient {
public:
    // How long the version document takes to arrive.
    static constexpr double answerDelaySeconds = 0.5;

    // Either client may be null: its requests then fail as offline. `runningBuild` is the
    // build the version document must beat.
    DemoNetwork(Scheduler& scheduler, HttpClient* translation, HttpClient* loopback, long long runningBuild);
    ~DemoNetwork() override;

    std::uint64_t send(HttpRequest request, Completion completion) override;
    void cancel(std::uint64_t id) override;

    std::string versionDocument() const;

private:
    void answerLater(std::uint64_t id, HttpResponse response, Completion completion);
    void forward(HttpClient& client, std::uint64_t id, HttpRequest request, Completion completion);

    Scheduler& scheduler_;
    HttpClient* translation_;
    HttpClient* loopback_;
    long long runningBuild_;
    std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, TimerHandle> answered_;
    // Our id -> the client the request went to, and its id there.
    std::map<std::uint64_t, std::pair<HttpClient*, std::uint64_t>> forwarded_;
};

}  // namespace quelm
