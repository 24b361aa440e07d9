#pragma once

#include "sim/Timeline.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quelm::test {

// A speech-like test recording at 16 kHz: "sentences" of noise syllables with
// varied loudness and length, separated by digital silence, and its timeline.
struct SyllableRecording {
    std::vector<float> samples;
    sim::Timeline timeline;
};

// `sentences` sentences of 3 s, one every 5 s from 2 s on, each with an eight-word
// source text ("Sentence 1 speaks of apples and pears here.") and a six-word translation.
SyllableRecording syllableRecording(int sentences, std::uint32_t seed);
// Random syllables over the whole span (no silence), unrelated to any other seed.
std::vector<float> syllables(double seconds, std::uint32_t seed);

// 16-bit little-endian PCM of floats in [-1, 1].
std::string pcm16(const std::vector<float>& samples, std::size_t from = 0, std::size_t to = SIZE_MAX);
// Writes a 16 kHz mono 16-bit WAV file.
void writeWav(const std::string& path, const std::vector<float>& samples);

}  // namespace quelm::test
