#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelm {

// A display piece: (src, dst); src may be empty when one source goes with
// several translated pieces.
using Piece = std::pair<std::string, std::string>;

inline constexpr int maxLineUnits = 18;
inline constexpr int chunkUnits = 10;

// Sentence marks used to split lines.
inline constexpr std::u32string_view sentenceMarks = U".!?\u2026\u3002\uFF01\uFF1F\u061F";
// Clause marks used by clause splitting.
inline constexpr std::u32string_view clauseMarks = U",;:\u3001\uFF0C\uFF1B\uFF1A\u060C\u061B";

// Trimmed, non-empty pieces, each ending at a mark (a character whose scalars all
// belong to `marks`); the text after the last mark is the final piece.
std::vector<std::string> splitAtMarks(std::string_view text, std::u32string_view marks);
// Display pieces of a landed pair: sentence by sentence when the counts agree, else the
// whole source with the first translated sentence; `clauseSplit` cuts long translations further.
std::vector<Piece> splitLine(std::string_view src, std::string_view dst, bool clauseSplit);
// Cuts a translation of more than maxLineUnits at clause marks, or else into chunks.
std::vector<Piece> splitClauses(std::string_view src, std::string_view dst);
// Packs clause pieces greedily into lines of at most chunkUnits; the remainder joins the last line.
std::vector<std::string> mergeClauses(const std::vector<std::string>& pieces);
// Groups of n words, or runs of 2n characters for text without spaces.
std::vector<std::string> chunk(std::string_view text, int n);

}  // namespace quelm
