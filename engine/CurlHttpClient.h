#pragma once

#include "engine/HttpClient.h"
#include "engine/Scheduler.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quelm {

// HttpClient on libcurl's multi interface, driven by one worker thread; every
// completion is posted to the scheduler, never run on the worker.
//
// TLS peer and host verification are always on. Redirects are followed here, not
// by curl, as the request allows: within its origin, or for a request that allows
// any origin, elsewhere without its headers and body; never from https to http,
// at most 10 in a row. A redirect not followed is the answer. The time-out is the
// request's total time (60 s when not positive) across its redirects, unless the
// request sets a stall limit instead. Headers go out as given, plus "Cache-Control: no-cache" and
// "Pragma: no-cache" when the request ignores caches; a header containing a line
// break fails the request unsent. A response body larger than the limit
// (32 MiB unless given) fails the request. Transport failures arrive as a short
// sentence for the user ("The request timed out.").
//
// Destroying the client cancels what is in flight and joins the worker;
// completions already posted then do nothing. The scheduler must outlive the
// client. send() and cancel() may be called from any thread.
class CurlHttpClient final : public HttpClient {
public:
    static constexpr std::size_t kDefaultMaxResponseBytes = 32u << 20;

    explicit CurlHttpClient(Scheduler& scheduler, std::size_t maxResponseBytes = kDefaultMaxResponseBytes);
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    std::uint64_t send(HttpRequest request, Completion completion) override;
    void cancel(std::uint64_t id) override;

private:
    struct Pending {
        std::uint64_t id;
        HttpRequest request;
        int redirects = 0;
        // When the request's total time runs out (its first send plus its time-out).
        std::chrono::steady_clock::time_point deadline;
        bool secure = false;  // it began over https, so it never goes on over http
    };
    struct Transfer;
    // Completions of requests not yet answered or cancelled; posted answers find
    // theirs here, so a cancelled or destroyed client's answers find nothing.
    struct Completions {
        std::mutex mutex;
        std::uint64_t nextId = 1;
        std::unordered_map<std::uint64_t, Completion> live;
        Completion take(std::uint64_t id);
        bool has(std::uint64_t id);
    };

    void run();
    std::unique_ptr<Transfer> startTransfer(Pending pending);
    // Posts the answer, or returns the request to send next when it is a redirect to follow.
    std::optional<Pending> finish(Transfer& transfer, int curlCode);
    static std::optional<Pending> redirected(const Pending& sent, long status, const std::string& location);
    static constexpr int kMaxRedirects = 10;
    void post(std::uint64_t id, HttpResponse response);

    Scheduler& scheduler_;
    const std::size_t maxResponseBytes_;
    std::shared_ptr<Completions> completions_;
    void* multi_ = nullptr;  // CURLM*: driven by the worker, woken from any thread

    std::mutex mutex_;  // guards the three below, shared with the worker
    std::vector<Pending> incoming_;
    std::vector<std::uint64_t> cancelled_;
    bool stopping_ = false;

    std::thread worker_;
};

}  // namespace quelm
