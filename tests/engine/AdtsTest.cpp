/*
 * Checks adtsHeader against fixed seven-byte headers. The length it writes counts the header
 * itself, and a packet whose length would not fit gets no header at all.
 */
#include "engine/Adts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using quelm::adtsHeader;

TEST(Adts, HeaderCarriesTheFrameLengthIncludingItself) {
    using Bytes = std::array<std::uint8_t, 7>;
    struct Case {
        std::size_t packet;
        Bytes header;
    };
    // The first three bytes and the last byte are the same in every case, and only the bytes
    // between change with the packet size.
    const Case cases[] = {
        {200, {0xFF, 0xF1, 0x60, 0x40, 0x19, 0xFF, 0xFC}},   // L = 207
        {0, {0xFF, 0xF1, 0x60, 0x40, 0x00, 0xFF, 0xFC}},     // L = 7
        {1, {0xFF, 0xF1, 0x60, 0x40, 0x01, 0x1F, 0xFC}},     // L = 8: lowest bits cross a byte
        {2041, {0xFF, 0xF1, 0x60, 0x41, 0x00, 0x1F, 0xFC}},  // L = 2048: top bits in byte 3
        {8184, {0xFF, 0xF1, 0x60, 0x43, 0xFF, 0xFF, 0xFC}},  // L = 8191, the largest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        auto h = adtsHeader(c.packet);
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(*h, c.header);
    }
}

TEST(Adts, PacketsTooLongForTheLengthFieldHaveNoHeader) {
    // 8185 plus the seven header bytes is 8192, one past the largest length 8191, so it is
    // refused, and so is any larger packet.
    EXPECT_FALSE(adtsHeader(8185).has_value());
    EXPECT_FALSE(adtsHeader(1u << 20).has_value());
}
