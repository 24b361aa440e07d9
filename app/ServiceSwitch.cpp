/*
 * Routes HTTP requests either to the network or to the own-service adapter, and hands the engine
 * an encoder that goes silent while own servers are chosen. Each send gets its own id, mapped to
 * the route taken and the id inside that client, so cancel reaches the client that actually holds
 * the request; the destructor cancels network requests still open.
 */
#include "app/ServiceSwitch.h"

namespace quelm {

// Encodes with the real encoder only while the translation service is chosen.
class ServiceSwitch::Encoder final : public AudioEncoder {
public:
    Encoder(std::shared_ptr<AudioEncoder> inner, const std::atomic<bool>& own) : inner_(std::move(inner)), own_(own) {}
    std::optional<std::string> encode(const std::string& pcm) override {
        // With no inner encoder this also yields nothing, and contentType falls back to audio/wav.
        if (own_.load() || !inner_) return std::nullopt;
        return inner_->encode(pcm);
    }
    std::string contentType() const override { return inner_ ? inner_->contentType() : "audio/wav"; }

private:
    std::shared_ptr<AudioEncoder> inner_;
    const std::atomic<bool>& own_;
};

ServiceSwitch::ServiceSwitch(Scheduler& scheduler, HttpClient& network, std::shared_ptr<AudioEncoder> encoder,
                             OwnServiceClient::KeyProvider serviceKey, OwnServiceClient::KeyProvider translateKey)
    : network_(network),
      adapter_(scheduler, network, {}, std::move(serviceKey), std::move(translateKey)),
      encoderView_(std::make_shared<Encoder>(std::move(encoder), own_)) {}

ServiceSwitch::~ServiceSwitch() {
    for (const auto& [id, route] : routes_)
        if (!route.first) network_.cancel(route.second);
}

void ServiceSwitch::useOwn(OwnServiceConfig config) {
    adapter_.setConfig(std::move(config));
    own_ = true;
}

void ServiceSwitch::useQuelm() { own_ = false; }

std::uint64_t ServiceSwitch::send(HttpRequest request, Completion completion) {
    // Only URLs containing /api/listen-translate can go to the adapter; own_ is read once here, so
    // a later switch does not move a request already sent.
    const bool toAdapter = own_.load() && request.url.find("/api/listen-translate") != std::string::npos;
    const std::uint64_t id = nextId_++;
    auto done = [this, id, completion = std::move(completion)](HttpResponse response) {
        routes_.erase(id);
        if (completion) completion(std::move(response));
    };
    // Record the route before sending: a client may answer at once.
    routes_[id] = {toAdapter, 0};
    const std::uint64_t inner =
        toAdapter ? adapter_.send(std::move(request), std::move(done)) : network_.send(std::move(request), std::move(done));
    // The lookup covers a completion that already ran inside send and erased the route; then there
    // is no inner id left to keep.
    if (auto it = routes_.find(id); it != routes_.end()) it->second.second = inner;
    return id;
}

void ServiceSwitch::cancel(std::uint64_t id) {
    auto it = routes_.find(id);
    if (it == routes_.end()) return;
    const auto [toAdapter, inner] = it->second;
    routes_.erase(it);
    if (toAdapter) adapter_.cancel(inner);
    else network_.cancel(inner);
}

}  // namespace quelm
