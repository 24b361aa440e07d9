#pragma once

#include "engine/HttpClient.h"

#include <memory>

namespace quelm {

// An HTTP client that notes each request's method, address (without its query) and
// outcome in quelm.http. Headers and bodies, which carry tokens, keys, audio and
// captions, are never written.
class LoggingHttpClient final : public HttpClient {
public:
    explicit LoggingHttpClient(std::unique_ptr<HttpClient> inner);

    std::uint64_t send(HttpRequest request, Completion completion) override;
    void cancel(std::uint64_t id) override;

    // What is written for `url`: scheme, host, port and path only.
    static std::string printable(const std::string& url);

private:
    std::unique_ptr<HttpClient> inner_;
};

}  // namespace quelm
