#pragma once

#include "sim/Timeline.h"
#include "tools/replay/EventLog.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace quelm::replay {

// How faithfully released captions render a timeline's source speech.
struct Fidelity {
    int timelineWords = 0;   // words of the timeline (speech that is to be translated)
    int shownWords = 0;      // words of every released line's source text
    int coveredWords = 0;    // timeline words shown at least once
    int duplicateWords = 0;  // shown words that repeat a timeline word already shown
    int orderErrors = 0;     // lines that brought words from before words already shown
    int entries = 0;
    int entriesShown = 0;    // entries every word of which was shown
    double recall = 0;       // coveredWords / timelineWords
    double duplication = 0;  // duplicateWords / shownWords
    double precision = 0;    // coveredWords / shownWords: shown words that brought speech not shown before
    // From an entry's end to the release of its last word, over the entries shown whole.
    std::optional<double> latencyMedian;
    std::optional<double> latencyP95;

    nlohmann::ordered_json toJson() const;
};

// Aligns each released line's words with the timeline's words (where most of them
// match, nearest to where the previous line ended) and measures the result.
Fidelity measureFidelity(const sim::Timeline& timeline, const std::vector<ReleasedLine>& lines);

}  // namespace quelm::replay
