/*
 * Builds the real implementations behind the platform interfaces; each call makes a new object,
 * owned by the caller, or shared in the encoder's case.
 */
#include "ui/PlatformServices.h"

#include "app/LoggingHttpClient.h"
#include "audio/MicTap.h"
#include "audio/SystemAudioTap.h"
#include "engine/CurlHttpClient.h"
#include "engine/FfmpegAacEncoder.h"

namespace quelm {

std::unique_ptr<HttpClient> PlatformServices::httpClient(Scheduler& scheduler) {
    // Requests pass through the logging client, which wraps the curl client built on the given
    // scheduler.
    return std::make_unique<LoggingHttpClient>(std::make_unique<CurlHttpClient>(scheduler));
}

std::unique_ptr<AudioSource> PlatformServices::systemAudio() { return std::make_unique<SystemAudioTap>(); }

std::unique_ptr<AudioSource> PlatformServices::microphone() { return std::make_unique<MicTap>(); }

std::shared_ptr<AudioEncoder> PlatformServices::aacEncoder() { return std::make_shared<FfmpegAacEncoder>(); }

}  // namespace quelm
