#include "PlatformServices.h"

#if __has_include("CurlHttpClient.h")
#include "CurlHttpClient.h"
#define QUELM_HAS_CURL 1
#endif
#if __has_include("FfmpegAacEncoder.h")
#include "FfmpegAacEncoder.h"
#define QUELM_HAS_AAC 1
#endif
#if __has_include("SystemAudioTap.h") && __has_include("MicTap.h")
#include "MicTap.h"
#include "SystemAudioTap.h"
#define QUELM_HAS_TAPS 1
#endif

namespace quelm {

namespace {

// Stands in for a part this build was made without; every use fails plainly.
class MissingHttpClient final : public HttpClient {
public:
    explicit MissingHttpClient(Scheduler& scheduler) : scheduler_(scheduler) {}
    std::uint64_t send(HttpRequest, Completion completion) override {
        scheduler_.post([completion = std::move(completion)] {
            HttpResponse r;
            r.transportError = "This build has no network client.";
            completion(std::move(r));
        });
        return 0;
    }
    void cancel(std::uint64_t) override {}

private:
    Scheduler& scheduler_;
};

class MissingAudioSource final : public AudioSource {
public:
    int sampleRate() const override { return 48000; }
    void start(std::function<void(std::string error)> done) override { done("this build has no audio capture"); }
    void stop() override {}
};

}  // namespace

std::unique_ptr<HttpClient> PlatformServices::httpClient(Scheduler& scheduler) {
#ifdef QUELM_HAS_CURL
    return std::make_unique<CurlHttpClient>(scheduler);
#else
    return std::make_unique<MissingHttpClient>(scheduler);
#endif
}

std::unique_ptr<AudioSource> PlatformServices::systemAudio() {
#ifdef QUELM_HAS_TAPS
    return std::make_unique<SystemAudioTap>();
#else
    return std::make_unique<MissingAudioSource>();
#endif
}

std::unique_ptr<AudioSource> PlatformServices::microphone() {
#ifdef QUELM_HAS_TAPS
    return std::make_unique<MicTap>();
#else
    return std::make_unique<MissingAudioSource>();
#endif
}

std::shared_ptr<AudioEncoder> PlatformServices::aacEncoder() {
#ifdef QUELM_HAS_AAC
    return std::make_shared<FfmpegAacEncoder>();
#else
    return nullptr;
#endif
}

}  // namespace quelm
