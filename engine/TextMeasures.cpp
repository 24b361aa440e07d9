// Text measures. (Stub until the text work lands.)
#include "TextMeasures.h"

namespace quelm {

std::string flat(std::string_view) { return {}; }
TokenSet tokens(std::string_view) { return {}; }
double editSimilarity(std::string_view, std::string_view) { return 0; }
int overlap(const TokenSet&, const TokenSet&) { return 0; }
bool endsSentence(std::string_view, bool) { return false; }
std::optional<std::string> suffixAfter(std::string_view, int) { return std::nullopt; }
int units(std::string_view) { return 0; }
int characterCount(std::string_view) { return 0; }
std::string firstCharacters(std::string_view, int) { return {}; }

}  // namespace quelm
