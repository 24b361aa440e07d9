#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelm::sim {

// The 16 kHz mono audio a request body carries, as floats in [-1, 1].
struct RequestAudio {
    std::vector<float> samples;
    // Leading samples that the encoder added and the speaker never said (AAC priming).
    int priming = 0;
};

// A body as the engine sends it: a 44-byte PCM WAV header for 16 kHz mono 16-bit
// audio and its data. Nothing, with `error` set, for any other form.
std::optional<RequestAudio> decodeWavBody(std::string_view body, std::string& error);

// ADTS AAC-LC at 16 kHz mono, one raw block per frame, without CRC, decoded with
// libavcodec. Nothing, with `error` set, for other framing or undecodable data.
std::optional<RequestAudio> decodeAacBody(std::string_view body, std::string& error);

}  // namespace quelm::sim
