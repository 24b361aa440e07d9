#include "app/SideInterleaver.h"

#include "tests/app/ModelFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quelm {
namespace {

std::vector<std::int16_t> samplesOf(const std::string& pcm) {
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[i]) | (static_cast<std::uint8_t>(pcm[i + 1]) << 8)));
    return out;
}

std::string constant(std::int16_t value, int samples) { return pcmOf(std::vector<std::int16_t>(samples, value)); }

TEST(SideInterleaver, PutsTheComputerFirstAndTheMicrophoneSecond) {
    SideInterleaver sides(48000, 48000);
    EXPECT_TRUE(sides.push(false, constant(1000, 480)).empty());  // the microphone has given nothing yet
    const auto frames = samplesOf(sides.push(true, constant(-2000, 480)));
    ASSERT_EQ(frames.size(), 960u);
    for (std::size_t i = 0; i < frames.size(); i += 2) {
        ASSERT_EQ(frames[i], 1000);
        ASSERT_EQ(frames[i + 1], -2000);
    }
}

TEST(SideInterleaver, BringsTheMicrophoneToTheRecordingsRateAcrossChunks) {
    SideInterleaver sides(48000, 44100);
    std::vector<std::int16_t> right;
    // One second of a slow sine in 100 ms chunks on both sides.
    for (int chunk = 0; chunk < 10; ++chunk) {
        std::vector<std::int16_t> mic;
        for (int i = 0; i < 4410; ++i)
            mic.push_back(static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * 5 * (chunk * 4410 + i) / 44100.0)));
        sides.push(false, constant(0, 4800));
        const auto frames = samplesOf(sides.push(true, pcmOf(mic)));
        for (std::size_t i = 1; i < frames.size(); i += 2) right.push_back(frames[i]);
    }
    const auto rest = samplesOf(sides.flush());
    for (std::size_t i = 1; i < rest.size(); i += 2) right.push_back(rest[i]);
    ASSERT_EQ(right.size(), 48000u);
    // The same sine at the new rate: no seams at the chunk edges, no drift.
    for (std::size_t i = 0; i + 1 < 47990; ++i)
        ASSERT_NEAR(right[i], 10000 * std::sin(2 * M_PI * 5 * static_cast<double>(i) / 48000.0), 40) << i;
}

TEST(SideInterleaver, ASideThatStopsIsFilledWithSilenceSoTheOtherIsNotHeld) {
    SideInterleaver sides(16000, 16000);
    sides.push(true, constant(7, 1600));
    std::size_t written = 0;
    for (int i = 0; i < 20; ++i) written += sides.push(false, constant(3, 1600)).size() / 4;
    // Two seconds of the computer: all but at most the slack is out already.
    EXPECT_GE(written, static_cast<std::size_t>(32000 - SideInterleaver::slackSeconds * 16000));
    written += sides.flush().size() / 4;
    EXPECT_EQ(written, 32000u);
}

}  // namespace
}  // namespace quelm
