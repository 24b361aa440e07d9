#pragma once

#include "sim/Timeline.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quelm {

// The offline demo's built-in recording: a voice-like buzz, one sentence for each line
// of the demo script, each with its own length, rhythm and pitch, and two seconds of
// room tone after each; it plays round and round. The simulated translation service
// knows it, with the timeline that says what each sentence says.
namespace DemoRecording {

constexpr double pauseSeconds = 2.0;

struct Sentence {
    double start = 0;  // seconds into the loop
    double length = 0;
};
const std::vector<Sentence>& sentences();
// One time round, in seconds (a whole number of 10 ms steps).
double loopSeconds();

// Samples [first, first + count) of the endless recording at `rate`, as mono 16-bit
// little-endian PCM.
std::string render(int sampleRate, std::int64_t first, int count);
// Two times round at 16 kHz, as floats in [-1, 1]: what the simulated service knows, so
// that audio across the seam of the loop (the end of one round and the start of the
// next) is found in it too.
std::vector<float> twoRounds16k();
// What each sentence of two times round says, in the simulated service's terms.
sim::Timeline timeline();

}  // namespace DemoRecording

}  // namespace quelm
