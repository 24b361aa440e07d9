#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quelm {

using TokenSet = std::set<std::string>;

// Text measures of the caption logic. "Alphanumeric" means Unicode letters, marks and
// numbers; results are in composed form (NFC), so "e\u0301" and "\u00e9" measure alike.

// The text lowercased, keeping only letters and digits: "Hello, World!" -> "helloworld".
std::string flat(std::string_view text);
// Words of the lowercased text, split at every scalar that is not a letter or digit.
TokenSet tokens(std::string_view text);
// The same words in the order they are spoken, repeats kept.
std::vector<std::string> wordSequence(std::string_view text);
// 1 - levenshtein / max length, counted in grapheme clusters. Both empty -> 0
// (the comparison counts as failed).
double editSimilarity(std::string_view a, std::string_view b);
// Number of words in both sets.
int overlap(const TokenSet& a, const TokenSet& b);
// The text ends with a sentence mark once closing quotes, brackets and spaces are
// trimmed. `extendedMarks` (fresh-audio profiles) adds 。！？؟।॥.
bool endsSentence(std::string_view text, bool extendedMarks = false);
// The part of text after its first n letters/digits and the rest of that word;
// nothing when fewer than 2 characters remain. With n = characterCount(flat(old)) it is
// what a longer text adds after the words of old.
std::optional<std::string> suffixAfter(std::string_view text, int n);
// Whitespace-separated words, or half the character count for unspaced scripts.
int units(std::string_view text);
// Number of grapheme clusters.
int characterCount(std::string_view text);
// The first n grapheme clusters.
std::string firstCharacters(std::string_view text, int n);

}  // namespace quelm
