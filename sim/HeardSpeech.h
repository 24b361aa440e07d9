#pragma once

#include "sim/Timeline.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quelm::sim {

// What of one timeline entry a stretch of audio carries.
struct HeardPiece {
    std::size_t entry = 0;
    // Words [fromWord, toWord) of the entry's source text.
    std::size_t fromWord = 0;
    std::size_t toWord = 0;
    bool cutAtStart = false;
    // Cut by the end of the audio: the sentence is unfinished and has no final mark.
    bool cutAtEnd = false;
    std::string src;
    std::string dst;
    std::optional<int> speaker;

    bool whole() const { return !cutAtStart && !cutAtEnd; }
};

// Everything a stretch of audio carries: pieces of speech in spoken order, and
// counts of the speech the service drops instead of translating.
struct HeardSpeech {
    std::vector<HeardPiece> pieces;
    std::map<std::string, int> dropped;
};

// The speech in seconds [from, to) of the recording. An entry cut by less than
// `tolerance` seconds at an edge counts as heard whole. An entry cut by the end
// gives its first words in proportion to the part heard, without the final mark;
// one cut at the start gives its last words. A piece too short for a word is left out.
HeardSpeech hear(const Timeline& timeline, double from, double to, double tolerance);

}  // namespace quelm::sim
