#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Unicode building blocks shared by the text measures and the line splitter.
// Text is UTF-8; ill-formed bytes count as U+FFFD and are never alphanumeric.
namespace quelm::unicode {

// Letters, marks and numbers (general categories L*, M*, N*). Marks belong here so
// that a decomposed "e\u0301" or a Devanagari vowel sign stays inside its word.
bool isAlphanumeric(char32_t c);
// The Unicode White_Space property (spaces, tabs, line and paragraph separators).
bool isWhitespace(char32_t c);

// Byte offsets of the grapheme-cluster boundaries of text, from 0 to text.size()
// inclusive (so an empty text gives {0}). Replaces the contents of `out`.
void graphemeBoundaries(std::string_view text, std::vector<std::size_t>& out);

// The text without leading and trailing whitespace.
std::string_view trimWhitespace(std::string_view text);
// The pieces between runs of whitespace, empty pieces dropped.
std::vector<std::string_view> whitespaceWords(std::string_view text);

// Full Unicode lower-casing (root locale, so no Turkish dotless i).
std::string lowercase(std::string_view text);
// The canonical composition (NFC) of text, so precomposed and decomposed accents compare equal.
std::string composed(std::string_view text);
// Replaces text by its NFC form in place; cheap when it already is.
void compose(std::string& text);

}  // namespace quelm::unicode
