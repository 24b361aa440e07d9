#pragma once

#include "HttpClient.h"
#include "Scheduler.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace quelm {

// The offline demo's network: answers the translation service's listen-translate
// requests with the demo script and the version document with a newer release, passes
// requests for loopback hosts (the backend stand-in) to `loopback`, and fails anything
// else as if offline. A simulated service on 127.0.0.1 can take its place by pointing
// the service URL there: its requests then go to `loopback` like the stand-in's.
class DemoTranslationService final : public HttpClient {
public:
    // How long an answer takes, as a real service would.
    static constexpr double answerDelaySeconds = 0.8;

    // `loopback` may be null: loopback requests then fail too. `runningBuild` is the
    // build the version document must beat.
    DemoTranslationService(Scheduler& scheduler, HttpClient* loopback, long long runningBuild);
    ~DemoTranslationService() override;

    std::uint64_t send(HttpRequest request, Completion completion) override;
    void cancel(std::uint64_t id) override;

    // The answer to one listen-translate request (exposed for tests).
    std::string answerListenTranslate(const HttpRequest& request);
    std::string versionDocument() const;

private:
    void answerLater(std::uint64_t id, HttpResponse response, Completion completion);

    Scheduler& scheduler_;
    HttpClient* loopback_;
    long long runningBuild_;
    std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, TimerHandle> scripted_;
    std::map<std::uint64_t, std::uint64_t> forwarded_;  // our id -> the loopback client's id
    std::size_t nextLine_ = 0;
};

}  // namespace quelm
