/*
 * Measures caption texts in Unicode terms on top of the unicode helpers. The word functions
 * lowercase the text and split it into runs of alphanumeric scalars. editSimilarity maps each
 * grapheme cluster to one symbol and feeds both texts to a bit-parallel edit distance. The
 * grapheme-based functions share one per-thread boundary vector, so each must finish with it
 * before calling another that refills it.
 */
#include "engine/TextMeasures.h"

#include "engine/UnicodeText.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quelm {

namespace {

constexpr std::u32string_view plainSentenceMarks = U".!?\u2026";
constexpr std::u32string_view extendedSentenceMarks = U".!?\u2026\u3002\uFF01\uFF1F\u061F\u0964\u0965";
// Closing quotes and brackets that may follow a sentence mark.
constexpr std::u32string_view closers = U"\"\u00BB\u201D')";

// U8_NEXT yields a negative value for ill-formed bytes, and alphanumeric() rejects it.
UChar32 firstScalar(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(s, i, static_cast<int32_t>(text.size()), c);
    return c;
}

bool alphanumeric(UChar32 c) { return c >= 0 && unicode::isAlphanumeric(static_cast<char32_t>(c)); }

// A character is alphanumeric when its base (first scalar) is: "e\u0301" is, a lone
// combining mark after a space is not, and an emoji with its modifiers is not.
bool alphanumericCharacter(std::string_view character) { return alphanumeric(firstScalar(character)); }

// Every user refills this through graphemeBoundaries, which clears it first, so any nested
// grapheme call overwrites the bounds a caller is holding.
std::vector<std::size_t>& scratchBoundaries() {
    thread_local std::vector<std::size_t> boundaries;
    return boundaries;
}

// Lowercases, keeps only alphanumeric scalars and passes each maximal run of them to `take`.
template <typename Take>
void alphanumericRuns(std::string_view text, Take&& take) {
    // The runs are views into this lowercased copy, which dies when the function returns, so
    // `take` must copy whatever it keeps.
    const std::string lower = unicode::lowercase(text);
    const auto* s = reinterpret_cast<const uint8_t*>(lower.data());
    const int32_t length = static_cast<int32_t>(lower.size());
    int32_t runStart = -1;
    for (int32_t i = 0; i < length;) {
        const int32_t at = i;
        UChar32 c;
        if (s[i] < 0x80) {
            c = s[i++];
        } else {
            U8_NEXT(s, i, length, c);
        }
        if (alphanumeric(c)) {
            if (runStart < 0) runStart = at;
        } else if (runStart >= 0) {
            take(std::string_view(lower).substr(static_cast<std::size_t>(runStart), static_cast<std::size_t>(at - runStart)));
            runStart = -1;
        }
    }
    if (runStart >= 0) take(std::string_view(lower).substr(static_cast<std::size_t>(runStart)));
}

// Turns a text into one symbol per grapheme cluster: a single-scalar cluster is its
// scalar, a longer one gets an interned number above the Unicode range.
class ClusterSymbols {
public:
    // interned_ keys are views into texts_, so both are cleared together, and numbering then
    // restarts at 0x110000.
    void clear() {
        interned_.clear();
        texts_[0].clear();
        texts_[1].clear();
    }

    // Slot 0 or 1 holds the text that the interned views point into, so the two inputs of one
    // comparison must use different slots.
    void symbolize(std::string_view input, int slot, std::vector<uint32_t>& out) {
        std::string& text = texts_[slot];
        text.assign(input);
        // Composing first turns e plus a combining acute into one scalar, so it matches the
        // precomposed letter.
        unicode::compose(text);
        out.clear();
        std::vector<std::size_t>& bounds = scratchBoundaries();
        unicode::graphemeBoundaries(text, bounds);
        const auto* s = reinterpret_cast<const uint8_t*>(text.data());
        for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
            const auto begin = static_cast<int32_t>(bounds[k]);
            const auto end = static_cast<int32_t>(bounds[k + 1]);
            int32_t i = begin;
            UChar32 c;
            U8_NEXT(s, i, end, c);
            // The cluster is exactly one scalar when decoding it stops at its end; an ill-formed
            // one becomes U+FFFD.
            if (i == end) {
                out.push_back(c < 0 ? 0xFFFDu : static_cast<uint32_t>(c));
                continue;
            }
            const std::string_view cluster(text.data() + begin, static_cast<std::size_t>(end - begin));
            // The number is taken before insertion, so the first multi-scalar cluster gets
            // 0x110000 and the next new one 0x110001; a repeat, in either text, gets its earlier
            // number.
            const auto [it, added] = interned_.try_emplace(cluster, 0x110000u + static_cast<uint32_t>(interned_.size()));
            out.push_back(it->second);
        }
    }

private:
    std::string texts_[2];
    std::unordered_map<std::string_view, uint32_t> interned_;
};

// Levenshtein distance by Myers' bit-parallel algorithm (blocks of 64 rows), so a pair
// of captions costs a few thousand word operations instead of a full table.
class BitParallelLevenshtein {
public:
    // A prefix and suffix shared by both sequences don't change the distance, so they are stripped
    // first.
    std::size_t distance(const uint32_t* a, std::size_t n, const uint32_t* b, std::size_t m) {
        while (n > 0 && m > 0 && a[0] == b[0]) ++a, ++b, --n, --m;
        while (n > 0 && m > 0 && a[n - 1] == b[m - 1]) --n, --m;
        if (n == 0) return m;
        if (m == 0) return n;
        // The shorter sequence becomes the pattern a, so its bit vectors need the fewest 64-row
        // blocks.
        if (n > m) std::swap(a, b), std::swap(n, m);

        const std::size_t blocks = (n + 63) / 64;
        buildAlphabet(a, n, blocks);
        // Vertical deltas start at +1 everywhere, because column 0 of the table counts 0, 1, ...,
        // n.
        positive_.assign(blocks, ~uint64_t{0});
        negative_.assign(blocks, 0);
        // This is the bit of row n within the last block: n = 70 gives two blocks and bit (70 - 1)
        // % 64 = 5.
        const uint64_t lastRow = uint64_t{1} << ((n - 1) % 64);
        std::size_t score = n;
        for (std::size_t j = 0; j < m; ++j) {
            const uint64_t* eqRow = &peq_[rowOf(b[j]) * blocks];
            // Row 0 of the table grows by one per column, so the first block receives a +1
            // horizontal delta.
            int hin = 1;
            for (std::size_t block = 0; block < blocks; ++block) {
                uint64_t eq = eqRow[block];
                const uint64_t pv = positive_[block];
                const uint64_t mv = negative_[block];
                const uint64_t xv = eq | mv;
                if (hin < 0) eq |= 1;
                const uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
                uint64_t ph = mv | ~(xh | pv);
                uint64_t mh = pv & xh;
                const uint64_t high = block + 1 == blocks ? lastRow : uint64_t{1} << 63;
                const int hout = (ph & high) ? 1 : ((mh & high) ? -1 : 0);
                ph <<= 1;
                mh <<= 1;
                if (hin < 0) {
                    mh |= 1;
                } else if (hin > 0) {
                    ph |= 1;
                }
                positive_[block] = mh | ~(xv | ph);
                negative_[block] = ph & xv;
                hin = hout;
            }
            // After the inner loop, hin holds the last block's bottom delta, which is the change
            // from D[n][j] to D[n][j+1].
            score = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(score) + hin);
        }
        return score;
    }

private:
    static constexpr uint32_t emptyKey = 0xFFFFFFFFu;

    std::size_t slotOf(uint32_t symbol) const {
        // The product wraps in 32 bits and the shift keeps its top bits: capacity 16 uses shift
        // 28, which leaves 4 bits for slots 0..15.
        std::size_t slot = (symbol * 2654435761u) >> shift_;
        while (keys_[slot] != symbol && keys_[slot] != emptyKey) slot = (slot + 1) & mask_;
        return slot;
    }

    // Row 0 of the match table is all zeros, for symbols the pattern lacks.
    std::size_t rowOf(uint32_t symbol) const {
        const std::size_t slot = slotOf(symbol);
        return keys_[slot] == symbol ? rows_[slot] : 0;
    }

    void buildAlphabet(const uint32_t* pattern, std::size_t n, std::size_t blocks) {
        std::size_t capacity = 16;
        shift_ = 28;
        while (capacity < 2 * n) capacity *= 2, --shift_;
        // Each doubling lowers the shift by one, so the hash yields exactly log2(capacity) bits. A
        // capacity of at least 2n leaves empty slots, so probing ends.
        mask_ = capacity - 1;
        keys_.assign(capacity, emptyKey);
        rows_.assign(capacity, 0);
        peq_.assign(blocks, 0);
        // Row numbers start at 1 because row 0 is reserved; each new symbol appends a row of
        // `blocks` words.
        std::size_t nextRow = 1;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t slot = slotOf(pattern[i]);
            if (keys_[slot] == emptyKey) {
                keys_[slot] = pattern[i];
                rows_[slot] = static_cast<uint32_t>(nextRow++);
                peq_.resize(nextRow * blocks, 0);
            }
            // Bit i of the symbol's row marks pattern position i: for "aba", row 1 (a) holds 0b101
            // and row 2 (b) holds 0b010.
            peq_[rows_[slot] * blocks + i / 64] |= uint64_t{1} << (i % 64);
        }
    }

    std::size_t mask_ = 0;
    unsigned shift_ = 28;
    std::vector<uint32_t> keys_;
    std::vector<uint32_t> rows_;
    std::vector<uint64_t> peq_;
    std::vector<uint64_t> positive_;
    std::vector<uint64_t> negative_;
};

}  // namespace

std::string flat(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    if (std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
        for (char ch : text) {
            if (ch >= 'A' && ch <= 'Z') {
                out += static_cast<char>(ch - 'A' + 'a');
            } else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
                out += ch;
            }
        }
        return out;
    }
    alphanumericRuns(text, [&](std::string_view run) { out.append(run); });
    // Removing scalars can leave a mark next to a new base, so compose last.
    unicode::compose(out);
    return out;
}

TokenSet tokens(std::string_view text) {
    TokenSet words;
    // Each run is composed before insertion; the set keeps one copy of a repeated word, sorted by
    // bytes.
    alphanumericRuns(text, [&](std::string_view run) { words.insert(unicode::composed(run)); });
    return words;
}

std::vector<std::string> wordSequence(std::string_view text) {
    std::vector<std::string> words;
    alphanumericRuns(text, [&](std::string_view run) { words.push_back(unicode::composed(run)); });
    return words;
}

double editSimilarity(std::string_view a, std::string_view b) {
    thread_local ClusterSymbols symbols;
    thread_local BitParallelLevenshtein levenshtein;
    thread_local std::vector<uint32_t> left;
    thread_local std::vector<uint32_t> right;
    // Both texts go through one freshly cleared table, so equal clusters get equal symbols across
    // the pair.
    symbols.clear();
    symbols.symbolize(a, 0, left);
    symbols.symbolize(b, 1, right);
    const std::size_t longer = std::max(left.size(), right.size());
    if (longer == 0) return 0;
    const std::size_t d = levenshtein.distance(left.data(), left.size(), right.data(), right.size());
    // "cat" against "cut" gives one substitution over 3 clusters, so 1 - 1/3, about 0.67.
    return 1.0 - static_cast<double>(d) / static_cast<double>(longer);
}

int overlap(const TokenSet& a, const TokenSet& b) {
    int shared = 0;
    auto i = a.begin();
    auto j = b.begin();
    // Both sets are sorted, so one merge walk counts the shared words: {a, b, c} and {b, c, d}
    // give 2.
    while (i != a.end() && j != b.end()) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++shared;
            ++i;
            ++j;
        }
    }
    return shared;
}

bool endsSentence(std::string_view text, bool extendedMarks) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t start = 0;
    int32_t end = static_cast<int32_t>(text.size());
    auto trimmable = [](UChar32 c) {
        return c >= 0 && (unicode::isWhitespace(static_cast<char32_t>(c)) ||
                          closers.find(static_cast<char32_t>(c)) != std::u32string_view::npos);
    };
    // Leading closers and spaces are trimmed too; an ill-formed byte stops either trim.
    while (start < end) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, end, c);
        if (!trimmable(c)) break;
        start = next;
    }
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, start, previous, c);
        if (!trimmable(c)) break;
        end = previous;
    }
    // A text of nothing but spaces and closers has no mark.
    if (start == end) return false;
    const std::string_view trimmed = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    std::vector<std::size_t>& bounds = scratchBoundaries();
    unicode::graphemeBoundaries(trimmed, bounds);
    const std::u32string_view marks = extendedMarks ? extendedSentenceMarks : plainSentenceMarks;
    const auto* t = reinterpret_cast<const uint8_t*>(trimmed.data());
    const int32_t lastEnd = static_cast<int32_t>(trimmed.size());
    // Only the last grapheme cluster is tested, and every scalar in it must be a mark. For Done.")
    // the bracket and quote are trimmed and the final dot passes, while a dot carrying a combining
    // mark fails.
    for (int32_t i = static_cast<int32_t>(bounds[bounds.size() - 2]); i < lastEnd;) {
        UChar32 c;
        U8_NEXT(t, i, lastEnd, c);
        if (c < 0 || marks.find(static_cast<char32_t>(c)) == std::u32string_view::npos) return false;
    }
    return true;
}

std::optional<std::string> suffixAfter(std::string_view text, int n) {
    std::vector<std::size_t>& bounds = scratchBoundaries();
    unicode::graphemeBoundaries(text, bounds);
    const std::size_t count = bounds.size() - 1;
    auto isAlnum = [&](std::size_t k) { return alphanumericCharacter(text.substr(bounds[k], bounds[k + 1] - bounds[k])); };
    std::size_t k = 0;
    // With nothing to pass there is no word in progress to finish.
    if (n > 0) {
        // With text "hello world again" and n = 7, the loop passes h, e, l, l, o, w, o, then
        // finishes "rld", skips the space and returns "again".
        for (int passed = 0; k < count && passed < n; ++k) {
            if (isAlnum(k)) ++passed;
        }
        while (k < count && isAlnum(k)) ++k;
    }
    while (k < count && !isAlnum(k)) ++k;
    const std::string_view rest = unicode::trimWhitespace(text.substr(bounds[k]));
    // characterCount refills the shared boundaries, which is why it comes after the last use of
    // bounds.
    if (characterCount(rest) < 2) return std::nullopt;
    return std::string(rest);
}

int units(std::string_view text) {
    // Two or more words count as words; "hello" counts 5 / 2 = 2, and a ten-character unspaced
    // line counts 5.
    const auto words = static_cast<int>(unicode::whitespaceWords(text).size());
    if (words >= 2) return words;
    return characterCount(text) / 2;
}

int characterCount(std::string_view text) {
    std::vector<std::size_t>& bounds = scratchBoundaries();
    unicode::graphemeBoundaries(text, bounds);
    return static_cast<int>(bounds.size() - 1);
}

std::string firstCharacters(std::string_view text, int n) {
    if (n <= 0) return {};
    std::vector<std::size_t>& bounds = scratchBoundaries();
    unicode::graphemeBoundaries(text, bounds);
    const std::size_t take = std::min(static_cast<std::size_t>(n), bounds.size() - 1);
    return std::string(text.substr(0, bounds[take]));
}

}  // namespace quelm
