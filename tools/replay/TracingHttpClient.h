#pragma once

#include "engine/HttpClient.h"
#include "tools/replay/EventLog.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace quelm::replay {

// Where a request's audio lies in the replayed file (seconds), when the service knows.
struct AudioSpan {
    double start = 0;
    double end = 0;
};

// Passes requests on to another client and writes a "request" event for each
// and an "answer" event for each answer, just before the engine sees it.
class TracingHttpClient final : public HttpClient {
public:
    using Locate = std::function<std::optional<AudioSpan>()>;

    // `locate`, when given, is asked right after a request was sent where its audio lies.
    TracingHttpClient(HttpClient& inner, EventLog& log, Locate locate = {})
        : inner_(inner), log_(log), locate_(std::move(locate)) {}

    std::uint64_t send(HttpRequest request, Completion completion) override;
    void cancel(std::uint64_t id) override { inner_.cancel(id); }

    int sent() const { return seq_; }
    const std::map<std::string, int>& requestsByKind() const { return byKind_; }
    const std::map<int, int>& answersByStatus() const { return byStatus_; }
    std::uint64_t bodyBytes() const { return bytes_; }

    // The value of a query item of a URL ("" when absent).
    static std::string queryItem(const std::string& url, const std::string& name);

private:
    HttpClient& inner_;
    EventLog& log_;
    Locate locate_;
    int seq_ = 0;
    std::map<std::string, int> byKind_;
    std::map<int, int> byStatus_;
    std::uint64_t bytes_ = 0;
};

}  // namespace quelm::replay
