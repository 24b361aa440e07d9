/*
 * Answers each request in process and delivers the answer later through the scheduler. send asks
 * the SimService at once, passing the time since construction. It keeps that answer as the last
 * one, turns it into a response, and schedules the completion after the latency plus the answer's
 * delay, or at the time-out. due_ maps each request id to its timer handle. Both cancel and the
 * firing timer remove the entry.
 */
#include "sim/SimHttpClient.h"

namespace quelm::sim {

SimHttpClient::SimHttpClient(Scheduler& scheduler, std::shared_ptr<SimService> service, double latency)
    : scheduler_(scheduler), service_(std::move(service)), latency_(latency), started_(scheduler.now()) {}

std::string SimHttpClient::targetOf(const std::string& url) {
    const auto scheme = url.find("://");
    const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

std::uint64_t SimHttpClient::send(HttpRequest request, Completion completion) {
    const std::uint64_t id = nextId_++;
    RequestParts parts{request.method, targetOf(request.url), request.headers, std::move(request.body)};
    SimAnswer answer = service_->answer(parts, scheduler_.now() - started_);
    last_ = answer;
    HttpResponse response;
    response.status = answer.status;
    response.body = std::move(answer.body);
    // A time-out that is not positive defaults to 60 s.
    const double timeout = request.timeoutSec > 0 ? request.timeoutSec : 60.0;
    double delay = latency_ + answer.delay;
    // Example: latency 0.2, an answer delay of 70 and a 60 s time-out give a transport error
    // delivered at 60 s.
    if (answer.transportError || delay > timeout) {
        // The client gives up at its own time-out, whatever the service meant to say.
        response = HttpResponse{};
        response.transportError = answer.transportError.value_or("The request timed out.");
        delay = timeout;
    } else {
        response.headers.emplace_back("Content-Type", "application/json");
    }
    due_[id] = scheduler_.after(delay, [this, id, response = std::move(response),
                                        completion = std::move(completion)]() mutable {
        // Take what the call needs before its timer handle goes.
        auto done = std::move(completion);
        auto answer = std::move(response);
        // Erasing the entry drops the timer handle that holds this closure, so the completion and
        // response are moved out first.
        due_.erase(id);
        if (done) done(std::move(answer));
    });
    return id;
}

// An unknown or already finished id is simply not found.
void SimHttpClient::cancel(std::uint64_t id) { due_.erase(id); }

}  // namespace quelm::sim
