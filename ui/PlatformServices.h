#pragma once

#include "audio/AudioSource.h"
#include "engine/AudioEncoder.h"
#include "engine/HttpClient.h"
#include "engine/Scheduler.h"

#include <memory>

namespace quelm {

// The real platform: the HTTP client, the two audio taps and the AAC encoder.
namespace PlatformServices {

std::unique_ptr<HttpClient> httpClient(Scheduler& scheduler);
std::unique_ptr<AudioSource> systemAudio();
std::unique_ptr<AudioSource> microphone();
// The AAC encoder for request bodies.
std::shared_ptr<AudioEncoder> aacEncoder();

}  // namespace PlatformServices

}  // namespace quelm
