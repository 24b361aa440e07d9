#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace quelm {

// The largest raw AAC packet an ADTS header can describe (13-bit frame length
// including the 7-byte header).
inline constexpr std::size_t kAdtsMaxPacketBytes = 8191 - 7;

// The 7-byte ADTS header (no CRC) that precedes one AAC-LC packet of 16 kHz mono
// audio; nothing when the packet is too long for the header's length field.
std::optional<std::array<std::uint8_t, 7>> adtsHeader(std::size_t packetBytes);

}  // namespace quelm
