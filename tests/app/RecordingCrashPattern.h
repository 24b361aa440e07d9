#pragma once

#include <cstdint>
#include <string>

namespace quelm {

// What the crash helper feeds: a few seconds of a recognisable pattern.
inline constexpr int crashChunks = 35;  // 3.5 s in 100 ms chunks at 48 kHz

inline std::string crashChunk(int i) {
    std::string out;
    for (int n = 0; n < 4800; ++n) {
        const auto s = static_cast<std::uint16_t>((i * 4800 + n) * 37 % 65536);
        out.push_back(static_cast<char>(s & 0xff));
        out.push_back(static_cast<char>(s >> 8));
    }
    return out;
}

}  // namespace quelm
