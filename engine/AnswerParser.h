#pragma once

#include "engine/Pair.h"
#include "engine/Verdict.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelm {

// What a listen-translate answer body says. Every key has a default, so a body
// with missing or mistyped keys still reads as far as it is sound.
struct ParsedAnswer {
    bool isObject = false;
    std::vector<Pair> pairs;
    std::vector<std::pair<std::string, long long>> dropped;  // in key order
    bool judged = false;
    std::map<std::string, Verdict> verdicts;  // keyed verdictKey(src, dst)
    std::optional<std::string> error;          // "error" string member

    // The language heard most instead of the source: the strictly largest count, on
    // a tie the first in key order; nothing when nothing was dropped.
    std::optional<std::string> mostDropped() const;
};

// Window answers carry verdicts; utterance answers are read without them.
enum class VerdictReading { skip, read };

ParsedAnswer parseAnswer(std::string_view body, VerdictReading verdicts);

// The key of a pair's verdict: its flat source and flat translation.
std::string verdictKey(const std::string& src, const std::string& dst);

}  // namespace quelm
