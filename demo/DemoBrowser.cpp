/*
 * Each open() fetches the target once on a new thread, without following redirects. A 3xx reply
 * with a Location header is posted to the scheduler for deliver_. The alive_ token lets callbacks
 * still queued after destruction drop the URL.
 */
#include "demo/DemoBrowser.h"

#include <httplib.h>

namespace quelm {

namespace {
const std::string loopbackOrigin = "http://127.0.0.1:";
}

DemoBrowser::DemoBrowser(Scheduler& scheduler, std::function<void(std::string url)> deliver)
    : scheduler_(scheduler), deliver_(std::move(deliver)) {}

DemoBrowser::~DemoBrowser() {
    // The token is reset before the threads are joined, so that any delivery still queued on the
    // scheduler finds it expired and does nothing.
    alive_.reset();
    std::lock_guard g(mutex_);
    for (auto& visit : visits_) visit.join();
}

bool DemoBrowser::open(const std::string& url) {
    if (url.rfind(loopbackOrigin, 0) != 0) return false;
    // The origin is the host and port up to the first slash after the fixed prefix. With no such
    // slash there is no path, and open() fails.
    const auto pathStart = url.find('/', loopbackOrigin.size());
    if (pathStart == std::string::npos) return false;
    const std::string origin = url.substr(0, pathStart);
    const std::string target = url.substr(pathStart);
    std::weak_ptr<int> alive = alive_;
    std::lock_guard g(mutex_);
    visits_.emplace_back([this, alive, origin, target] {
        httplib::Client client(origin);
        client.set_follow_location(false);
        client.set_connection_timeout(5);
        client.set_read_timeout(10);
        auto result = client.Get(target);
        if (!result || result->status / 100 != 3) return;
        const std::string location = result->get_header_value("Location");
        if (location.empty()) return;
        scheduler_.post([this, alive, location] {
            if (!alive.expired()) deliver_(location);
        });
    });
    return true;
}

}  // namespace quelm
