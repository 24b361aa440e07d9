#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelm {

// The caption logic compares flat texts (letters and digits only, see flat()) many
// times per answer. These equal editSimilarity, characterCount and firstCharacters
// for any input, with a fast path for ASCII without carriage returns, where every
// byte is one character.
double flatSimilarity(std::string_view a, std::string_view b);
// flatSimilarity(a, b) >= threshold, allowing for rounding (1e-9). Unrelated texts are
// told apart cheaply: the longest common subsequence bounds the similarity from above.
bool similarAtLeast(std::string_view a, std::string_view b, double threshold);
int flatLength(std::string_view text);
std::string flatPrefix(std::string_view text, int n);

// One flat text compared with many others: the bit masks of its characters are
// built once. Keeps a view of the text, which must outlive it.
class FlatText {
public:
    explicit FlatText(std::string_view text);
    // Same as similarAtLeast(text, other, threshold).
    bool similarAtLeast(std::string_view other, double threshold) const;

private:
    std::string_view text_;
    bool oneByte_;
    std::size_t blocks_;
    std::vector<std::uint64_t> masks_;
};

}  // namespace quelm
