#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelm::sim {

// A text cut into words: at spaces, or into characters for a text written
// without spaces (a single long token), so that proportions work for both.
struct Words {
    std::vector<std::string> items;
    std::string joiner = " ";

    static Words of(std::string_view text);
    std::size_t size() const { return items.size(); }
    // Words [from, to) joined back into text.
    std::string join(std::size_t from, std::size_t to) const;
};

// The text without trailing sentence and clause marks (and the closing quotes
// or brackets around them): how an unfinished sentence reads.
std::string withoutFinalMark(std::string_view text);

}  // namespace quelm::sim
