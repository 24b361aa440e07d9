/*
 * Checks that encodeWav writes a 44-byte header ahead of the samples and sizes it from the input.
 * Each test reads header fields back with le32 at fixed offsets, so the expected numbers are plain
 * integers and not escaped bytes. A ramp of distinct byte values makes any shifted, dropped or
 * reordered sample byte show up in the comparison of the tail.
 */
#include "engine/WavEncoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using quelm::encodeWav;

namespace {

// Assembles four bytes little-endian; the cast through unsigned char keeps bytes of 0x80 and above
// from sign-extending into the upper bits.
std::uint32_t le32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// Byte i is i * 7 + 3 wrapped to eight bits, so neighbouring bytes differ and a one-byte offset
// cannot compare equal.
std::string ramp(std::size_t bytes) {
    std::string pcm(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) pcm[i] = static_cast<char>(i * 7 + 3);
    return pcm;
}

}  // namespace

TEST(WavEncoder, WritesTheCanonicalHeaderBeforeThePcm) {
    const std::string pcm = ramp(96000);  // 3 s at 16 kHz
    const std::string wav = encodeWav(pcm, 16000);
    const std::string expected("RIFF\x24\x77\x01\x00WAVEfmt "
                               "\x10\x00\x00\x00\x01\x00\x01\x00"
                               "\x80\x3e\x00\x00\x00\x7d\x00\x00"
                               "\x02\x00\x10\x00"
                               "data\x00\x77\x01\x00",
                               44);
    ASSERT_EQ(wav.size(), 44u + pcm.size());
    EXPECT_EQ(wav.substr(0, 44), expected);
    // The RIFF size counts everything after its own field: 96000 data bytes plus 36 header bytes.
    EXPECT_EQ(le32(wav, 4), 96036u);
    EXPECT_EQ(le32(wav, 40), 96000u);
    EXPECT_EQ(wav.substr(44), pcm);
}

TEST(WavEncoder, SizesAndRatesFollowTheInput) {
    struct Case {
        std::size_t pcmBytes;
        int rate;
        std::uint32_t dataBytes;
        std::uint32_t byteRate;
    };
    // Byte rate is twice the sample rate (16000 to 32000, 48000 to 96000); the data size is the
    // input rounded down to an even count (5 to 4, 1 to 0).
    const Case cases[] = {
        {0, 16000, 0, 32000},     // empty: a valid file without samples
        {2, 16000, 2, 32000},     // one sample
        {5, 16000, 4, 32000},     // odd byte left out: whole samples only
        {1, 16000, 0, 32000},     // a lone byte is no sample
        {9600, 48000, 9600, 96000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pcmBytes << " bytes at " << c.rate);
        const std::string pcm = ramp(c.pcmBytes);
        const std::string wav = encodeWav(pcm, c.rate);
        ASSERT_EQ(wav.size(), 44u + c.dataBytes);
        EXPECT_EQ(le32(wav, 4), c.dataBytes + 36);
        EXPECT_EQ(le32(wav, 24), static_cast<std::uint32_t>(c.rate));
        EXPECT_EQ(le32(wav, 28), c.byteRate);
        EXPECT_EQ(le32(wav, 40), c.dataBytes);
        // Only the kept whole samples follow the header; a dropped odd byte must not appear.
        EXPECT_EQ(wav.substr(44), pcm.substr(0, c.dataBytes));
    }
}
