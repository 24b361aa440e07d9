#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelm {

// Puts the two sides of a "Both" session into one two-channel recording: the
// computer's audio in the first (left) channel, the microphone in the second
// (right). The sides arrive on their own clocks and maybe at different rates:
// the microphone is resampled to the recording's rate, and a side more than
// `slackSeconds` behind the other (it stopped, or stalls) is filled with
// silence, so the other is neither held nor lost.
class SideInterleaver {
public:
    static constexpr double slackSeconds = 1.0;

    // `rate`: the recording's (the computer's audio); `micRate`: the microphone's.
    SideInterleaver(int rate, int micRate);

    // Takes one side's mono 16-bit little-endian PCM; returns the interleaved
    // 16-bit frames now complete (possibly none).
    std::string push(bool mic, std::string_view pcm);
    // What is left, the shorter side filled with silence.
    std::string flush();

private:
    void resampleMic(std::string_view pcm);
    std::string take(std::size_t frames);

    int rate_;
    double step_;  // microphone samples per recorded sample
    double pos_ = 0;
    std::int16_t last_ = 0;
    bool haveLast_ = false;
    std::vector<std::int16_t> sides_[2];
};

}  // namespace quelm
