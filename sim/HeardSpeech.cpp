/*
 * Turns a stretch of the recording into the words of each timeline entry it overlaps. For each
 * overlapping entry, hear works out which fraction of the entry's duration falls inside [from,
 * to). wordRange maps that fraction onto word indices of both the source text and the translation,
 * and the words are joined into a HeardPiece. Dropped entries only add to per-language counts.
 * Entries are scanned in order and the scan stops at the first one starting at or after `to`, so
 * it relies on entries being sorted by start.
 */
#include "sim/HeardSpeech.h"

#include "sim/Words.h"

#include <algorithm>
#include <cmath>

namespace quelm::sim {

namespace {

// The word range [a, b) of an n-word text heard between fractions f0 and f1 of its duration.
std::pair<std::size_t, std::size_t> wordRange(std::size_t n, double f0, double f1) {
    // Rounds to the nearest word boundary and clamps to [0, n]: with n = 10, f = 0.34 gives 3, and
    // a fraction outside [0, 1] stays in range.
    auto at = [n](double f) {
        return static_cast<std::size_t>(std::clamp(std::lround(f * static_cast<double>(n)), 0L, static_cast<long>(n)));
    };
    return {at(f0), at(f1)};
}

}  // namespace

HeardSpeech hear(const Timeline& timeline, double from, double to, double tolerance) {
    HeardSpeech heard;
    for (std::size_t i = 0; i < timeline.entries.size(); ++i) {
        const auto& e = timeline.entries[i];
        if (e.start >= to) break;
        const double overlap = std::min(e.end, to) - std::max(e.start, from);
        if (overlap <= 0) continue;
        // An edge within `tolerance` counts as uncut: for an entry spanning 2.0–5.0 s, from = 2.1
        // and tolerance = 0.2 leave cutAtStart false and f0 = 0.
        const bool cutAtStart = from > e.start + tolerance;
        const bool cutAtEnd = to < e.end - tolerance;
        const double duration = e.end - e.start;
        // Example: an entry spanning 2–6 s heard from 3 to 5 s gives f0 = 0.25 and f1 = 0.75, so
        // an 8-word text yields words [2, 6).
        const double f0 = cutAtStart ? (from - e.start) / duration : 0.0;
        const double f1 = cutAtEnd ? (to - e.start) / duration : 1.0;
        if (e.isDropped()) {
            // Another language is recognised as such once most of it is heard.
            if (f1 - f0 >= 0.5)
                for (const auto& [code, count] : e.dropped) heard.dropped[code] += count;
            continue;
        }
        const Words src = Words::of(e.src);
        const Words dst = Words::of(e.dst);
        auto [s0, s1] = wordRange(src.size(), f0, f1);
        if (s1 <= s0) continue;
        auto [d0, d1] = wordRange(dst.size(), f0, f1);
        // Every heard piece of speech has some translation.
        if (d1 <= d0) {
            // Widens by one word at the end if there is room, otherwise at the start, so a heard
            // source fragment never maps to an empty translation.
            if (d1 < dst.size()) ++d1;
            else if (d0 > 0) --d0;
        }
        HeardPiece piece;
        piece.entry = i;
        piece.fromWord = s0;
        piece.toWord = s1;
        piece.cutAtStart = cutAtStart;
        piece.cutAtEnd = cutAtEnd;
        piece.speaker = e.speaker;
        piece.src = src.join(s0, s1);
        piece.dst = dst.join(d0, d1);
        if (cutAtEnd) {
            piece.src = withoutFinalMark(piece.src);
            piece.dst = withoutFinalMark(piece.dst);
        }
        // Removing the final mark can leave nothing, and such pieces are skipped.
        if (piece.src.empty() || piece.dst.empty()) continue;
        heard.pieces.push_back(std::move(piece));
    }
    return heard;
}

}  // namespace quelm::sim
