#pragma once

#include <string>
#include <string_view>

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

}  // namespace quelm
