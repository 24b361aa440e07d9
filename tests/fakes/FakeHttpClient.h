#pragma once

#include "engine/HttpClient.h"
#include "engine/Scheduler.h"

#include <mutex>
#include <vector>

namespace quelm {

// Records requests; a test answers them by hand. Completions are posted to the
// scheduler as the real client does.
class FakeHttpClient final : public HttpClient {
public:
    explicit FakeHttpClient(Scheduler& scheduler) : scheduler_(scheduler) {}

    struct Sent {
        std::uint64_t id = 0;
        HttpRequest request;
        Completion completion;
        bool answered = false;
        bool cancelled = false;
    };

    std::uint64_t send(HttpRequest request, Completion completion) override;
    void cancel(std::uint64_t id) override;

    // Answers request number `index` (0-based, in sending order).
    void respond(std::size_t index, HttpResponse response);
    // Answers the oldest unanswered request; false when none waits.
    bool respondNext(HttpResponse response);
    static HttpResponse ok(std::string body) {
        HttpResponse r;
        r.status = 200;
        r.body = std::move(body);
        return r;
    }
    static HttpResponse status(int code, std::string body = {}) {
        HttpResponse r;
        r.status = code;
        r.body = std::move(body);
        return r;
    }
    static HttpResponse transport(std::string message) {
        HttpResponse r;
        r.transportError = std::move(message);
        return r;
    }

    std::size_t count() const;
    std::size_t unanswered() const;
    const HttpRequest& request(std::size_t index) const;
    // Value of the first header named `name` (case-insensitive), or nothing.
    static std::optional<std::string> header(const HttpRequest& r, std::string_view name);

private:
    Scheduler& scheduler_;
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
    std::uint64_t nextId_ = 1;
};

}  // namespace quelm
