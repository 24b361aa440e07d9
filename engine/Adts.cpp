#include "engine/Adts.h"

namespace quelm {

std::optional<std::array<std::uint8_t, 7>> adtsHeader(std::size_t packetBytes) {
    if (packetBytes > kAdtsMaxPacketBytes) return std::nullopt;
    const std::size_t length = packetBytes + 7;
    // MPEG-4, no CRC; AAC LC, sampling-frequency index 8 (16000 Hz), channel
    // configuration 1; buffer fullness 0x7FF (variable rate); one raw data block.
    return std::array<std::uint8_t, 7>{
        0xFF,
        0xF1,
        0x60,
        static_cast<std::uint8_t>(0x40 | ((length >> 11) & 0x03)),
        static_cast<std::uint8_t>((length >> 3) & 0xFF),
        static_cast<std::uint8_t>(((length << 5) | 0x1F) & 0xFF),
        0xFC,
    };
}

}  // namespace quelm
