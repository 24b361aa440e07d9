#pragma once

#include "engine/HttpClient.h"
#include "engine/Scheduler.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelm::replay {

// One scripted answer: an HTTP answer or a transport failure, after a delay.
struct ScriptedAnswer {
    int status = 200;
    std::string body;
    std::optional<std::string> transportError;
    std::optional<double> delay;  // seconds; the client's default when absent
};

// Answers requests in order from a script, one JSON object per line:
// {"status":200,"body":{…},"delay":0.4} or {"transport_error":"The request timed out.","delay":12}.
// A "body" that is a string is sent as it is (for malformed answers). Blank lines
// and lines starting with # are skipped. Requests beyond the script get an empty answer.
class ScriptHttpClient final : public HttpClient {
public:
    static std::optional<std::vector<ScriptedAnswer>> parse(std::string_view text, std::string& error);

    ScriptHttpClient(Scheduler& scheduler, std::vector<ScriptedAnswer> script, double defaultDelay);

    std::uint64_t send(HttpRequest request, Completion completion) override;
    void cancel(std::uint64_t id) override;

    // Requests that came after the script ran out.
    int unscripted() const { return unscripted_; }

private:
    Scheduler& scheduler_;
    std::vector<ScriptedAnswer> script_;
    const double defaultDelay_;
    std::size_t next_ = 0;
    int unscripted_ = 0;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, TimerHandle> due_;
};

}  // namespace quelm::replay
