/*
 * A 16-byte UUID value that is compared and ordered byte by byte, with a hash for unordered
 * containers.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quelm {

// A random (version 4) UUID.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid generate();
    std::string toString() const;  // lower-case, 8-4-4-4-12
    bool operator==(const Uuid&) const = default;
    auto operator<=>(const Uuid&) const = default;
};

struct UuidHash {
    std::size_t operator()(const Uuid& u) const noexcept {
        std::uint64_t a = 0, b = 0;
        for (int i = 0; i < 8; ++i) a = (a << 8) | u.bytes[i];
        for (int i = 8; i < 16; ++i) b = (b << 8) | u.bytes[i];
        // The two halves are packed big-endian, and the second is multiplied before the XOR, so
        // equal halves do not cancel to zero.
        return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
    }
};

}  // namespace quelm
