#include "engine/FlatText.h"

#include "engine/TextMeasures.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quelm {

namespace {

// In ASCII only "\r\n" forms a character of two bytes. Flat texts are scanned on
// every comparison, so eight bytes at a time.
bool oneBytePerCharacter(std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    constexpr std::uint64_t returns = ones * '\r';
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        const std::uint64_t x = word ^ returns;  // a zero byte where there was a carriage return
        if ((word & highs) || ((x - ones) & ~x & highs)) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80 || text[i] == '\r') return false;
    return true;
}

// Where each byte occurs in a pattern, 64 positions per word; row c * blocks holds byte c.
class PatternMasks {
public:
    explicit PatternMasks(std::string_view pattern) : blocks_((pattern.size() + 63) / 64) {
        thread_local std::vector<std::uint64_t> table;
        table.assign(128 * blocks_, 0);
        table_ = table.data();
        for (std::size_t i = 0; i < pattern.size(); ++i)
            table_[row(pattern[i]) + i / 64] |= std::uint64_t{1} << (i % 64);
    }
    PatternMasks(const PatternMasks&) = delete;
    PatternMasks& operator=(const PatternMasks&) = delete;

    std::size_t blocks() const { return blocks_; }
    const std::uint64_t* operator[](char c) const { return table_ + row(c); }
    const std::uint64_t* data() const { return table_; }

private:
    std::size_t row(char c) const { return static_cast<unsigned char>(c) * blocks_; }
    std::size_t blocks_;
    std::uint64_t* table_;
};

// Levenshtein distance of byte strings, bit-parallel (Myers 1999, in Hyyrö's
// formulation for whole strings), 64 rows of the table per machine word.
std::size_t byteDistance(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty() && a.front() == b.front()) a.remove_prefix(1), b.remove_prefix(1);
    while (!a.empty() && !b.empty() && a.back() == b.back()) a.remove_suffix(1), b.remove_suffix(1);
    if (a.empty()) return b.size();
    if (b.empty()) return a.size();
    if (a.size() > b.size()) std::swap(a, b);

    const std::size_t n = a.size();
    const PatternMasks peq(a);
    const std::size_t blocks = peq.blocks();
    thread_local std::vector<std::uint64_t> positive;
    thread_local std::vector<std::uint64_t> negative;
    positive.assign(blocks, ~std::uint64_t{0});
    negative.assign(blocks, 0);

    const std::uint64_t lastRow = std::uint64_t{1} << ((n - 1) % 64);
    std::size_t score = n;
    for (char c : b) {
        const std::uint64_t* eqRow = peq[c];
        int hin = 1;  // the top row grows by one per column
        for (std::size_t block = 0; block < blocks; ++block) {
            std::uint64_t eq = eqRow[block];
            const std::uint64_t pv = positive[block];
            const std::uint64_t mv = negative[block];
            const std::uint64_t xv = eq | mv;
            if (hin < 0) eq |= 1;
            const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
            std::uint64_t ph = mv | ~(xh | pv);
            std::uint64_t mh = pv & xh;
            const std::uint64_t high = block + 1 == blocks ? lastRow : std::uint64_t{1} << 63;
            const int hout = (ph & high) ? 1 : ((mh & high) ? -1 : 0);
            ph <<= 1;
            mh <<= 1;
            if (hin < 0)
                mh |= 1;
            else if (hin > 0)
                ph |= 1;
            positive[block] = mh | ~(xv | ph);
            negative[block] = ph & xv;
            hin = hout;
        }
        score = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(score) + hin);
    }
    return score;
}

// Advances the bit rows v of the longest-common-subsequence recurrence (Allison-Dix,
// Hyyrö) over the given columns; B words of 64 rows, or any number when B is 0.
template <std::size_t B>
void subsequenceColumns(const std::uint64_t* peq, std::size_t blocks, std::string_view columns, std::uint64_t* v) {
    const std::size_t words = B ? B : blocks;
    for (char c : columns) {
        const std::uint64_t* m = &peq[static_cast<unsigned char>(c) * blocks];
        bool carry = false;
#pragma GCC unroll 4
        for (std::size_t k = 0; k < words; ++k) {
            const std::uint64_t u = v[k] & m[k];
            std::uint64_t sum;
            const bool over = __builtin_add_overflow(v[k], u, &sum);
            const bool overCarry = __builtin_add_overflow(sum, static_cast<std::uint64_t>(carry), &sum);
            carry = over || overCarry;
            v[k] = sum | (v[k] - u);
        }
    }
}

// Whether `common` plus the longest common subsequence of a pattern (n bytes, its
// masks peq) and the text reaches `needed` characters. A zero bit of v marks a row
// of the pattern where the subsequence grew; the scan stops once the columns left
// cannot make up the difference, which is early for unrelated texts.
bool subsequenceReaches(const std::uint64_t* peq, std::size_t blocks, std::size_t n, std::string_view text,
                        std::size_t common, double needed) {
    if (static_cast<double>(common + std::min(n, text.size())) < needed) return false;
    if (n == 0 || text.empty()) return true;
    thread_local std::vector<std::uint64_t> v;
    v.assign(blocks, ~std::uint64_t{0});
    auto grown = [&] {
        std::size_t zeros = 0;
        for (std::size_t k = 0; k < blocks; ++k) {
            std::uint64_t x = ~v[k];
            if (k + 1 == blocks && n % 64) x &= (std::uint64_t{1} << (n % 64)) - 1;
            zeros += static_cast<std::size_t>(__builtin_popcountll(x));
        }
        return zeros;
    };

    constexpr std::size_t chunk = 32;
    for (std::size_t done = 0; done < text.size(); done += chunk) {
        const std::string_view columns = text.substr(done, chunk);
        switch (blocks) {
            case 1: subsequenceColumns<1>(peq, blocks, columns, v.data()); break;
            case 2: subsequenceColumns<2>(peq, blocks, columns, v.data()); break;
            case 3: subsequenceColumns<3>(peq, blocks, columns, v.data()); break;
            case 4: subsequenceColumns<4>(peq, blocks, columns, v.data()); break;
            default: subsequenceColumns<0>(peq, blocks, columns, v.data());
        }
        // Each column left adds at most one character.
        const std::size_t left = text.size() - std::min(text.size(), done + chunk);
        if (static_cast<double>(common + std::min(n, grown() + left)) < needed) return false;
    }
    return static_cast<double>(common + grown()) >= needed;
}

bool commonSubsequenceReaches(std::string_view a, std::string_view b, double needed) {
    std::size_t common = 0;
    while (!a.empty() && !b.empty() && a.front() == b.front()) a.remove_prefix(1), b.remove_prefix(1), ++common;
    while (!a.empty() && !b.empty() && a.back() == b.back()) a.remove_suffix(1), b.remove_suffix(1), ++common;
    if (a.size() > b.size()) std::swap(a, b);
    if (static_cast<double>(common + a.size()) < needed) return false;
    const PatternMasks peq(a);
    return subsequenceReaches(peq.data(), peq.blocks(), a.size(), b, common, needed);
}

constexpr double rounding = 1e-9;

}  // namespace

double flatSimilarity(std::string_view a, std::string_view b) {
    if (!oneBytePerCharacter(a) || !oneBytePerCharacter(b)) return editSimilarity(a, b);
    const std::size_t longer = std::max(a.size(), b.size());
    if (longer == 0) return 0;
    return 1.0 - static_cast<double>(byteDistance(a, b)) / static_cast<double>(longer);
}

namespace {

// The cheap tests of similarAtLeast for one-byte texts: false when the lengths or a
// common subsequence already rule the threshold out.
template <typename Reaches>
bool mayReach(std::size_t lengthA, std::size_t lengthB, double threshold, Reaches&& reaches) {
    const std::size_t longer = std::max(lengthA, lengthB);
    if (longer == 0) return false;
    const double needed = (threshold - rounding) * static_cast<double>(longer);
    // Each character of the difference in length costs an edit, and so does every
    // character outside a common subsequence: the similarity is at most
    // (common subsequence) / (longer length).
    if (static_cast<double>(std::min(lengthA, lengthB)) < needed) return false;
    return reaches(needed);
}

}  // namespace

bool similarAtLeast(std::string_view a, std::string_view b, double threshold) {
    if (oneBytePerCharacter(a) && oneBytePerCharacter(b) &&
        !mayReach(a.size(), b.size(), threshold, [&](double needed) { return commonSubsequenceReaches(a, b, needed); }))
        return false;
    return flatSimilarity(a, b) >= threshold - rounding;
}

FlatText::FlatText(std::string_view text)
    : text_(text), oneByte_(oneBytePerCharacter(text)), blocks_((text.size() + 63) / 64) {
    if (!oneByte_) return;
    masks_.assign(128 * blocks_, 0);
    for (std::size_t i = 0; i < text.size(); ++i)
        masks_[static_cast<unsigned char>(text[i]) * blocks_ + i / 64] |= std::uint64_t{1} << (i % 64);
}

bool FlatText::similarAtLeast(std::string_view other, double threshold) const {
    if (oneByte_ && oneBytePerCharacter(other) && !mayReach(text_.size(), other.size(), threshold, [&](double needed) {
            return subsequenceReaches(masks_.data(), blocks_, text_.size(), other, 0, needed);
        }))
        return false;
    return flatSimilarity(text_, other) >= threshold - rounding;
}

int flatLength(std::string_view text) {
    return oneBytePerCharacter(text) ? static_cast<int>(text.size()) : characterCount(text);
}

std::string flatPrefix(std::string_view text, int n) {
    if (!oneBytePerCharacter(text)) return firstCharacters(text, n);
    return std::string(text.substr(0, n > 0 ? static_cast<std::size_t>(n) : 0));
}

}  // namespace quelm
