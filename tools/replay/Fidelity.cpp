/*
 * Measures how released caption lines cover a timeline's speech. It lays the words of the entries
 * that are not dropped end to end, indexes each word's positions, then walks the lines in order
 * and aligns each one to a start position by voting. Matched positions are marked covered, with
 * the time they were first shown. A cursor at the previous line's end steers the alignment, and
 * the furthest covered position detects lines that go back. Recall, duplication, precision and
 * per-entry latency are derived from the covered positions afterwards.
 */
#include "tools/replay/Fidelity.h"

#include "engine/TextMeasures.h"
#include "sim/Words.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace quelm::replay {

namespace {

// Both the timeline and the lines go through flat, and words that flatten to nothing are dropped,
// so both sides compare the same forms.
std::vector<std::string> flatWords(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& w : sim::Words::of(text).items) {
        std::string f = flat(w);
        if (!f.empty()) out.push_back(std::move(f));
    }
    return out;
}

double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

}  // namespace

nlohmann::ordered_json Fidelity::toJson() const {
    nlohmann::ordered_json j = {{"recall", round3(recall)},
                                {"duplication", round3(duplication)},
                                {"precision", round3(precision)},
                                {"orderErrors", orderErrors},
                                {"timelineWords", timelineWords},
                                {"shownWords", shownWords},
                                {"coveredWords", coveredWords},
                                {"duplicateWords", duplicateWords},
                                {"entries", entries},
                                {"entriesShown", entriesShown}};
    j["latencyMedian"] = latencyMedian ? nlohmann::ordered_json(round3(*latencyMedian)) : nullptr;
    j["latencyP95"] = latencyP95 ? nlohmann::ordered_json(round3(*latencyP95)) : nullptr;
    return j;
}

Fidelity measureFidelity(const sim::Timeline& timeline, const std::vector<ReleasedLine>& lines) {
    Fidelity f;
    std::vector<std::string> words;
    std::vector<std::size_t> entryOf;
    std::unordered_map<std::string, std::vector<std::int64_t>> index;
    // Words are appended entry by entry, and entryOf records each word's entry, so the latency
    // pass can walk words and entries in step.
    for (std::size_t e = 0; e < timeline.entries.size(); ++e) {
        if (timeline.entries[e].isDropped()) continue;
        ++f.entries;
        for (auto& w : flatWords(timeline.entries[e].src)) {
            index[w].push_back(static_cast<std::int64_t>(words.size()));
            words.push_back(std::move(w));
            entryOf.push_back(e);
        }
    }
    const std::int64_t n = static_cast<std::int64_t>(words.size());
    f.timelineWords = static_cast<int>(n);
    std::vector<bool> covered(words.size(), false);
    std::vector<double> firstShown(words.size(), 0.0);
    std::int64_t cursor = 0;
    // -1 stands for no word covered yet, so the first line can never count as an order error.
    std::int64_t maxCovered = -1;

    for (const auto& line : lines) {
        const auto lw = flatWords(line.src);
        f.shownWords += static_cast<int>(lw.size());
        if (lw.empty() || n == 0) continue;
        // Vote for the start where most words of the line fall in place.
        auto vote = [&](std::int64_t lo, std::int64_t hi) {
            std::unordered_map<std::int64_t, int> votes;
            for (std::size_t k = 0; k < lw.size(); ++k) {
                auto it = index.find(lw[k]);
                if (it == index.end()) continue;
                for (std::int64_t p : it->second)
                    if (p >= lo && p < hi) ++votes[p - static_cast<std::int64_t>(k)];
            }
            std::pair<std::int64_t, int> best{0, 0};
            for (const auto& [s, v] : votes)
                if (v > best.second || (v == best.second && std::llabs(s - cursor) < std::llabs(best.first - cursor)))
                    best = {s, v};
            return best;
        };
        // The local window reaches 400 words back and 800 ahead of the cursor.
        auto best = vote(cursor - 400, cursor + 800);
        // When fewer than half the words agree locally, the whole timeline is searched, and that
        // result wins only with strictly more votes: for a 5-word line with 2 votes, 4 < 5, so the
        // search widens.
        if (best.second * 2 < static_cast<int>(lw.size())) {
            auto global = vote(0, n);
            if (global.second > best.second) best = global;
        }
        // A line with no word in the timeline counts only towards shownWords.
        if (best.second == 0) continue;
        bool broughtEarlier = false;
        std::int64_t lineEnd = cursor;
        for (std::size_t k = 0; k < lw.size(); ++k) {
            const std::int64_t p = best.first + static_cast<std::int64_t>(k);
            // Only words equal to the timeline's word at their aligned position count; the others
            // neither cover nor duplicate.
            if (p < 0 || p >= n || words[static_cast<std::size_t>(p)] != lw[k]) continue;
            const auto i = static_cast<std::size_t>(p);
            // One past the last matched position; this becomes the next line's cursor.
            lineEnd = p + 1;
            if (covered[i]) {
                ++f.duplicateWords;
                continue;
            }
            covered[i] = true;
            firstShown[i] = line.t;
            ++f.coveredWords;
            // A newly covered word that lies before the furthest word covered by earlier lines
            // marks the line as an order error, counted once per line.
            if (p < maxCovered) broughtEarlier = true;
        }
        if (broughtEarlier) ++f.orderErrors;
        // maxCovered is updated only after the whole line is placed, so words of one line never
        // count against each other.
        for (std::size_t k = 0; k < lw.size(); ++k) {
            const std::int64_t p = best.first + static_cast<std::int64_t>(k);
            if (p >= 0 && p < n && covered[static_cast<std::size_t>(p)]) maxCovered = std::max(maxCovered, p);
        }
        cursor = lineEnd;
    }

    // With an empty timeline, recall is 1; with no shown words, precision is 1 and duplication is
    // 0.
    f.recall = n > 0 ? double(f.coveredWords) / double(n) : 1.0;
    f.duplication = f.shownWords > 0 ? double(f.duplicateWords) / double(f.shownWords) : 0.0;
    f.precision = f.shownWords > 0 ? double(f.coveredWords) / double(f.shownWords) : 1.0;

    std::vector<double> latencies;
    // i carries on across entries because words are grouped by entry in the same order. An entry
    // without words, or with any word never shown, gets no latency.
    for (std::size_t e = 0, i = 0; e < timeline.entries.size(); ++e) {
        if (timeline.entries[e].isDropped()) continue;
        bool all = true, any = false;
        double last = 0;
        for (; i < words.size() && entryOf[i] == e; ++i) {
            any = true;
            all = all && covered[i];
            last = std::max(last, firstShown[i]);
        }
        if (!any || !all) continue;
        ++f.entriesShown;
        // The latency is negative when the entry's last word was shown before the entry's end.
        latencies.push_back(last - timeline.entries[e].end);
    }
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        // Nearest rank: k = ceil(q·n), clamped to [1, n]. With 10 latencies, q = 0.95 gives k =
        // 10, the largest; with 40 latencies it gives the 38th.
        auto rank = [&](double q) {
            const auto k = static_cast<std::size_t>(std::ceil(q * double(latencies.size())));
            return latencies[std::clamp<std::size_t>(k, 1, latencies.size()) - 1];
        };
        // An even count averages the two middle values.
        f.latencyMedian = latencies.size() % 2 ? latencies[latencies.size() / 2]
                                               : (latencies[latencies.size() / 2 - 1] + latencies[latencies.size() / 2]) / 2;
        f.latencyP95 = rank(0.95);
    }
    return f;
}

}  // namespace quelm::replay
