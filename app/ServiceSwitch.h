#pragma once

#include "app/OwnServiceClient.h"
#include "engine/AudioEncoder.h"
#include "engine/HttpClient.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace quelm {

// Chooses, request by request, who answers the engine's listen-translate
// requests: the translation service through the network, or the user's own
// servers through the adapter. The engine is created once and keeps talking to
// the same HttpClient and AudioEncoder; this switch is both. Everything that is
// not a listen-translate request (the update check) always goes to the network.
//
// While the own service is chosen the encoder yields nothing, so the engine
// sends WAV, which every transcription server reads.
class ServiceSwitch final : public HttpClient {
public:
    ServiceSwitch(Scheduler& scheduler, HttpClient& network, std::shared_ptr<AudioEncoder> encoder,
                  OwnServiceClient::KeyProvider serviceKey, OwnServiceClient::KeyProvider translateKey);
    ~ServiceSwitch() override;

    // Own servers from now on (main thread); requests already sent finish where they went.
    void useOwn(OwnServiceConfig config);
    void useQuelm();
    bool ownChosen() const { return own_.load(); }
    const OwnServiceConfig& ownConfig() const { return adapter_.config(); }

    std::uint64_t send(HttpRequest request, Completion completion) override;
    void cancel(std::uint64_t id) override;

    // The encoder to give the engine.
    std::shared_ptr<AudioEncoder> encoder() const { return encoderView_; }

private:
    class Encoder;

    HttpClient& network_;
    OwnServiceClient adapter_;
    std::atomic<bool> own_{false};
    std::shared_ptr<AudioEncoder> encoderView_;
    std::uint64_t nextId_ = 1;
    // Our id → (went to the adapter, its id there).
    std::map<std::uint64_t, std::pair<bool, std::uint64_t>> routes_;
};

}  // namespace quelm
