#include "tools/own-service-standin/StandinHttpClient.h"

#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace quelm::standin {

namespace {

std::string pathOf(const std::string& url) {
    const auto scheme = url.find("://");
    const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? "/" : url.substr(slash, url.find_first_of("?#", slash) - slash);
}

}  // namespace

StandinHttpClient::StandinHttpClient(Scheduler& scheduler, std::shared_ptr<OwnServiceStandin> standin, double latency)
    : scheduler_(scheduler), standin_(std::move(standin)), latency_(latency) {}

std::uint64_t StandinHttpClient::send(HttpRequest request, Completion completion) {
    const std::uint64_t id = nextId_++;
    StandinRequest in{request.method, pathOf(request.url), request.headers, std::move(request.body), std::nullopt};
    const StandinAnswer answer = standin_->answer(in);
    HttpResponse response;
    double delay = latency_;
    if (answer.hang) {
        response.transportError = "The request timed out.";
        // A hang becomes a transport error, delivered after the request's own time-out, or after
        // 60 s when it has none.
        delay = request.timeoutSec > 0 ? request.timeoutSec : 60.0;
    } else {
        response.status = answer.status;
        response.body = answer.body;
        response.headers.emplace_back("Content-Type", "application/json");
    }
    // The callback captures this, so the client must outlive its pending callbacks. Completion and
    // response are moved into locals before the entry for id is erased, since that entry may hold
    // this very callback.
    due_[id] = scheduler_.after(delay, [this, id, response = std::move(response), completion = std::move(completion)]() mutable {
        auto done = std::move(completion);
        auto r = std::move(response);
        due_.erase(id);
        if (done) done(std::move(r));
    });
    return id;
}

void StandinHttpClient::cancel(std::uint64_t id) { due_.erase(id); }

struct StandinServer::Impl {
    std::shared_ptr<OwnServiceStandin> standin;
    httplib::Server server;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable released;
    bool stopping = false;

    void handle(const httplib::Request& req, httplib::Response& res) {
        StandinRequest in;
        in.method = req.method;
        in.path = req.path;
        for (const auto& [k, v] : req.headers) in.headers.emplace_back(k, v);
        in.body = req.body;
        // Because parts are set here, answer() does not run parseMultipart on this body.
        if (req.is_multipart_form_data()) {
            // httplib splits the parts itself: an independent reading of the wire format.
            std::vector<FormPart> parts;
            for (const auto& [name, f] : req.files) parts.push_back({f.name, f.filename, f.content_type, f.content});
            in.parts = std::move(parts);
        }
        const StandinAnswer answer = standin->answer(in);
        std::fprintf(stderr, "%s %s -> %d\n", req.method.c_str(), req.path.c_str(), answer.hang ? 0 : answer.status);
        // A hang holds this server thread until stop() or for 120 s, then answers 504.
        if (answer.hang) {
            std::unique_lock lock(mutex);
            released.wait_for(lock, std::chrono::seconds(120), [this] { return stopping; });
            res.status = 504;
            return;
        }
        res.status = answer.status;
        res.set_content(answer.body, "application/json");
    }
};

StandinServer::StandinServer(std::shared_ptr<OwnServiceStandin> standin) : impl_(std::make_unique<Impl>()) {
    impl_->standin = std::move(standin);
    auto h = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
    impl_->server.Post(".*", h);
    impl_->server.Get(".*", h);
}

StandinServer::~StandinServer() { stop(); }

bool StandinServer::start(int port) {
    // Port 0 asks for any free port and keeps the one bound. A failed bind leaves port_ at -1, and
    // start returns false.
    port_ = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                      : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) return false;
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    return true;
}

bool StandinServer::listen(int port) {
    port_ = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                      : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) return false;
    std::printf("listening on %s\n", url().c_str());
    std::fflush(stdout);
    // Blocks the calling thread until stop() is called from another one.
    return impl_->server.listen_after_bind();
}

std::string StandinServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// stopping is set under the mutex and then notified, so hanging handlers wake at once instead of
// waiting out their 120 s. The join covers only the thread made by start.
void StandinServer::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->released.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace quelm::standin
