#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quelm::pcm16 {

// The engine's audio is mono 16-bit little-endian PCM in bytes; these are the one
// place that turns those bytes into samples and back.
inline constexpr std::size_t bytesPerSample = 2;

inline std::size_t samplesIn(std::string_view bytes) { return bytes.size() / bytesPerSample; }

// Sample i of the bytes.
inline int sampleAt(const char* bytes, std::size_t i) {
    auto lo = static_cast<unsigned char>(bytes[2 * i]);
    auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

// Writes a sample (clamped to 16 bits, truncated toward zero) at `to`.
inline void putSample(char* to, double value) {
    value = std::clamp(value, -32768.0, 32767.0);
    auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<int>(value)));
    to[0] = static_cast<char>(u & 0xFF);
    to[1] = static_cast<char>(u >> 8);
}

}  // namespace quelm::pcm16
