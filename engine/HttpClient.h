#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelm {

struct HttpRequest {
    // Where a redirect may lead.
    enum class Redirects {
        // Only to the same origin (scheme, host and port): the body, the key and the
        // token never reach another server. Any other redirect is the answer itself.
        sameOrigin,
        // Anywhere (never from https to http), but another origin gets none of the
        // request's own headers and no body: for plain GETs of public documents.
        anyOrigin,
    };
    // Gives up on a connection that moves fewer than `bytesPerSecond` for `time`.
    struct StallLimit {
        long bytesPerSecond = 1024;
        std::chrono::seconds time{60};
    };

    std::string method = "POST";
    std::string url;
    // In the order they are sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double timeoutSec = 60.0;
    // When set, it replaces the total time-out: a long upload on a slow uplink goes
    // through as long as it keeps moving.
    std::optional<StallLimit> stallLimit;
    Redirects redirects = Redirects::sameOrigin;
    // Ignore any locally cached response (the update check asks for this).
    bool ignoreCache = false;
};

struct HttpResponse {
    // HTTP status, or 0 when no response arrived.
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A short, human-readable description when the request failed in transport
    // ("The request timed out."); absent when an HTTP response arrived.
    std::optional<std::string> transportError;
    // Set by a client that stands in for the service (a user's own server) when the
    // failure is a refusal, such as a rejected key: sending the same request again
    // would be refused too, so it is not retried.
    bool refused = false;
};

// Sends HTTP requests. Completions run on the main thread (the implementation
// posts them to its scheduler), never on a network thread.
class HttpClient {
public:
    using Completion = std::function<void(HttpResponse)>;
    virtual ~HttpClient() = default;
    // Returns an identifier that cancel() accepts.
    virtual std::uint64_t send(HttpRequest request, Completion completion) = 0;
    // A cancelled request's completion is never called.
    virtual void cancel(std::uint64_t id) = 0;
};

}  // namespace quelm
