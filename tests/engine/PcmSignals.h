#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelm::pcm {

// Test signals as 16-bit little-endian PCM bytes.

inline std::string bytesOf(const std::vector<int>& samples) {
    std::string out;
    out.reserve(samples.size() * 2);
    for (int s : samples) {
        auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(s));
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

inline std::vector<int> samplesOf(std::string_view bytes) {
    std::vector<int> out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto lo = static_cast<unsigned char>(bytes[i]);
        auto hi = static_cast<unsigned char>(bytes[i + 1]);
        out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8))));
    }
    return out;
}

inline std::string constant(int value, std::size_t samples) {
    return bytesOf(std::vector<int>(samples, value));
}

// Samples of magnitude a and a + 1 with alternating sign, mixed so that the RMS lands
// within a hair of `level`: just above it when `above`, else just below.
inline std::string atRms(double level, std::size_t samples, bool above) {
    const int a = static_cast<int>(std::floor(level));
    const double n = static_cast<double>(samples);
    const double k = (level * level * n - n * a * a) / (2.0 * a + 1.0);
    const auto bigger = static_cast<std::size_t>(above ? std::ceil(k) : std::floor(k));
    std::vector<int> out(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        int m = i < bigger ? a + 1 : a;
        out[i] = i % 2 ? -m : m;
    }
    return bytesOf(out);
}

inline double levelAtDb(double db) { return std::pow(10.0, db / 20.0) * 32768.0; }

// One two-second block whose RMS sits just above or below `db` dBFS.
inline std::string blockAtDb(double db, bool above = true, std::size_t samples = 32000) {
    return atRms(levelAtDb(db), samples, above);
}

}  // namespace quelm::pcm
