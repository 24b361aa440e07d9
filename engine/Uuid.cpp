/*
 * Fills a UUID from two 64-bit draws of a per-thread Mersenne Twister, which is seeded once from
 * std::random_device, and prints it as lower-case hex.
 */
#include "engine/Uuid.h"

#include <random>

namespace quelm {

Uuid Uuid::generate() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    Uuid u;
    std::uint64_t a = rng(), b = rng();
    for (int i = 0; i < 8; ++i) u.bytes[i] = static_cast<std::uint8_t>(a >> (i * 8));
    for (int i = 0; i < 8; ++i) u.bytes[8 + i] = static_cast<std::uint8_t>(b >> (i * 8));
    // The high nibble of byte 6 becomes 4 and the top two bits of byte 8 become 10, which are the
    // version 4 and variant markers.
    u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
    u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
    return u;
}

std::string Uuid::toString() const {
    static const char* hex = "0123456789abcdef";
    std::string s;
    s.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s.push_back(hex[bytes[i] >> 4]);
        s.push_back(hex[bytes[i] & 15]);
    }
    return s;
}

}  // namespace quelm
