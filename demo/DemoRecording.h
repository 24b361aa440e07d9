#pragma once

#include "sim/Timeline.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quelm {

// The offline demo's built-in recordings: a voice-like buzz, one sentence for each line
// of the demo script, each with its own length, rhythm and pitch, and two seconds of
// room tone after each; it plays round and round. The user's own voice, higher, says
// the script's replies in some of those pauses, on a loop of the same length, so the
// two play together as a conversation. The simulated translation service knows both,
// with the timelines that say what each sentence says.
namespace DemoRecording {

constexpr double pauseSeconds = 2.0;

enum class Voice { conversation, user };

struct Sentence {
    double start = 0;  // seconds into the loop
    double length = 0;
};
const std::vector<Sentence>& sentences(Voice voice = Voice::conversation);
// One time round, in seconds (a whole number of 10 ms steps); the same for both voices.
double loopSeconds();

// Samples [first, first + count) of the endless recording at `rate`, as mono 16-bit
// little-endian PCM.
std::string render(int sampleRate, std::int64_t first, int count, Voice voice = Voice::conversation);
// Two times round at 16 kHz, as floats in [-1, 1], so that audio across the seam of the
// loop (the end of one round and the start of the next) is found in it too.
std::vector<float> twoRounds16k(Voice voice = Voice::conversation);
// What each sentence of two times round says, in the simulated service's terms.
sim::Timeline timeline(Voice voice = Voice::conversation);

// What the simulated service knows: two rounds of the conversation, then two rounds of
// the user's voice, and the timeline of both.
std::vector<float> serviceRecording();
sim::Timeline serviceTimeline();

}  // namespace DemoRecording

}  // namespace quelm
