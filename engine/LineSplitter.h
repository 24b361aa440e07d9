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

std::vector<std::string> splitAtMarks(std::string_view text, std::u32string_view marks);
std::vector<Piece> splitLine(std::string_view src, std::string_view dst, bool clauseSplit);
std::vector<Piece> splitClauses(std::string_view src, std::string_view dst);
std::vector<std::string> mergeClauses(const std::vector<std::string>& pieces);
std::vector<std::string> chunk(std::string_view text, int n);

}  // namespace quelm
