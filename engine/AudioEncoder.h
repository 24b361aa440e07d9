#pragma once

#include <optional>
#include <string>

namespace quelm {

// Compresses 16 kHz mono 16-bit little-endian PCM for a request body.
class AudioEncoder {
public:
    virtual ~AudioEncoder() = default;
    // The encoded body, or nothing when encoding failed (the caller falls back to WAV).
    virtual std::optional<std::string> encode(const std::string& pcm) = 0;
    // Content-Type of what encode() returns, e.g. "audio/aac".
    virtual std::string contentType() const = 0;
};

}  // namespace quelm
