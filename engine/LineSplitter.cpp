// Line splitting. (Stub until the text work lands.)
#include "LineSplitter.h"

namespace quelm {

std::vector<std::string> splitAtMarks(std::string_view, std::u32string_view) { return {}; }
std::vector<Piece> splitLine(std::string_view src, std::string_view dst, bool) {
    return {Piece{std::string(src), std::string(dst)}};
}
std::vector<Piece> splitClauses(std::string_view src, std::string_view dst) {
    return {Piece{std::string(src), std::string(dst)}};
}
std::vector<std::string> mergeClauses(const std::vector<std::string>& pieces) { return pieces; }
std::vector<std::string> chunk(std::string_view text, int) { return {std::string(text)}; }

}  // namespace quelm
