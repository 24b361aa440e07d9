#include "FlatText.h"

#include "TextMeasures.h"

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

// Levenshtein distance of byte strings, bit-parallel (Myers 1999, in Hyyrö's
// formulation for whole strings), 64 rows of the table per machine word.
std::size_t byteDistance(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty() && a.front() == b.front()) a.remove_prefix(1), b.remove_prefix(1);
    while (!a.empty() && !b.empty() && a.back() == b.back()) a.remove_suffix(1), b.remove_suffix(1);
    if (a.empty()) return b.size();
    if (b.empty()) return a.size();
    if (a.size() > b.size()) std::swap(a, b);

    const std::size_t n = a.size();
    const std::size_t blocks = (n + 63) / 64;
    thread_local std::vector<std::uint64_t> peq;
    thread_local std::vector<std::uint64_t> positive;
    thread_local std::vector<std::uint64_t> negative;
    peq.assign(128 * blocks, 0);
    for (std::size_t i = 0; i < n; ++i)
        peq[static_cast<unsigned char>(a[i]) * blocks + i / 64] |= std::uint64_t{1} << (i % 64);
    positive.assign(blocks, ~std::uint64_t{0});
    negative.assign(blocks, 0);

    const std::uint64_t lastRow = std::uint64_t{1} << ((n - 1) % 64);
    std::size_t score = n;
    for (char c : b) {
        const std::uint64_t* eqRow = &peq[static_cast<unsigned char>(c) * blocks];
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

// The bits of v (one per row of a) after the Allison-Dix / Hyyrö longest-common-
// subsequence recurrence over b; B words of 64 rows each, kept in registers.
template <std::size_t B>
void subsequenceRows(const std::uint64_t* peq, std::size_t blocks, std::string_view b, std::uint64_t* out) {
    std::uint64_t v[B];
    for (std::size_t k = 0; k < B; ++k) v[k] = ~std::uint64_t{0};
    for (char c : b) {
        const std::uint64_t* m = &peq[static_cast<unsigned char>(c) * blocks];
        bool carry = false;
        for (std::size_t k = 0; k < B; ++k) {
            const std::uint64_t u = v[k] & m[k];
            std::uint64_t sum;
            const bool over = __builtin_add_overflow(v[k], u, &sum);
            const bool overCarry = __builtin_add_overflow(sum, static_cast<std::uint64_t>(carry), &sum);
            carry = over || overCarry;
            v[k] = sum | (v[k] - u);
        }
    }
    for (std::size_t k = 0; k < B; ++k) out[k] = v[k];
}

// Length of the longest common subsequence of byte strings, bit-parallel: a zero
// bit of v marks a row of a where the subsequence grew.
std::size_t byteCommonSubsequence(std::string_view a, std::string_view b) {
    std::size_t common = 0;
    while (!a.empty() && !b.empty() && a.front() == b.front()) a.remove_prefix(1), b.remove_prefix(1), ++common;
    while (!a.empty() && !b.empty() && a.back() == b.back()) a.remove_suffix(1), b.remove_suffix(1), ++common;
    if (a.empty() || b.empty()) return common;
    if (a.size() > b.size()) std::swap(a, b);

    const std::size_t n = a.size();
    const std::size_t blocks = (n + 63) / 64;
    thread_local std::vector<std::uint64_t> peq;
    thread_local std::vector<std::uint64_t> v;
    peq.assign(128 * blocks, 0);
    for (std::size_t i = 0; i < n; ++i)
        peq[static_cast<unsigned char>(a[i]) * blocks + i / 64] |= std::uint64_t{1} << (i % 64);
    v.assign(blocks, ~std::uint64_t{0});
    switch (blocks) {
        case 1: subsequenceRows<1>(peq.data(), blocks, b, v.data()); break;
        case 2: subsequenceRows<2>(peq.data(), blocks, b, v.data()); break;
        case 3: subsequenceRows<3>(peq.data(), blocks, b, v.data()); break;
        case 4: subsequenceRows<4>(peq.data(), blocks, b, v.data()); break;
        default:
            for (char c : b) {
                const std::uint64_t* m = &peq[static_cast<unsigned char>(c) * blocks];
                bool carry = false;
                for (std::size_t k = 0; k < blocks; ++k) {
                    const std::uint64_t u = v[k] & m[k];
                    std::uint64_t sum;
                    const bool over = __builtin_add_overflow(v[k], u, &sum);
                    const bool overCarry = __builtin_add_overflow(sum, static_cast<std::uint64_t>(carry), &sum);
                    carry = over || overCarry;
                    v[k] = sum | (v[k] - u);
                }
            }
    }
    std::size_t zeros = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
        std::uint64_t x = ~v[k];
        if (k + 1 == blocks && n % 64) x &= (std::uint64_t{1} << (n % 64)) - 1;
        zeros += static_cast<std::size_t>(__builtin_popcountll(x));
    }
    return common + zeros;
}

constexpr double rounding = 1e-9;

}  // namespace

double flatSimilarity(std::string_view a, std::string_view b) {
    if (!oneBytePerCharacter(a) || !oneBytePerCharacter(b)) return editSimilarity(a, b);
    const std::size_t longer = std::max(a.size(), b.size());
    if (longer == 0) return 0;
    return 1.0 - static_cast<double>(byteDistance(a, b)) / static_cast<double>(longer);
}

bool similarAtLeast(std::string_view a, std::string_view b, double threshold) {
    if (oneBytePerCharacter(a) && oneBytePerCharacter(b)) {
        const std::size_t longer = std::max(a.size(), b.size());
        if (longer == 0) return false;
        // Every character outside a common subsequence costs an edit, so the
        // similarity is at most (common subsequence) / (longer length).
        const double bound = static_cast<double>(byteCommonSubsequence(a, b)) / static_cast<double>(longer);
        if (bound < threshold - rounding) return false;
    }
    return flatSimilarity(a, b) >= threshold - rounding;
}

int flatLength(std::string_view text) {
    return oneBytePerCharacter(text) ? static_cast<int>(text.size()) : characterCount(text);
}

std::string flatPrefix(std::string_view text, int n) {
    if (!oneBytePerCharacter(text)) return firstCharacters(text, n);
    return std::string(text.substr(0, n > 0 ? static_cast<std::size_t>(n) : 0));
}

}  // namespace quelm
