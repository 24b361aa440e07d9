#pragma once

#include "HttpClient.h"
#include "Scheduler.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quelm {

// HttpClient on libcurl's multi interface, driven by one worker thread; every
// completion is posted to the scheduler, never run on the worker.
//
// TLS peer and host verification are always on; redirects are followed (never
// from https to http). The time-out is the request's total time (60 s when not
// positive). Headers go out as given, plus "Cache-Control: no-cache" and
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
    };
    struct Transfer;
    // Completions of requests not yet answered or cancelled; posted answers find
    // theirs here, so a cancelled or destroyed client's answers find nothing.
    struct Completions {
        std::mutex mutex;
        std::uint64_t nextId = 1;
        std::unordered_map<std::uint64_t, Completion> live;
        Completion take(std::uint64_t id);
    };

    void run();
    std::unique_ptr<Transfer> startTransfer(Pending pending);
    void finish(Transfer& transfer, int curlCode);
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
