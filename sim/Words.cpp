/*
 * Cuts text into words at ASCII whitespace, or into UTF-8 characters when the text is one long
 * multi-byte token, so word proportions work for scripts written without spaces. It also joins
 * word ranges back and strips trailing sentence marks.
 */
#include "sim/Words.h"

#include <array>

namespace quelm::sim {

namespace {

// Length of the UTF-8 sequence that starts with byte c (1 for a stray byte).
std::size_t sequenceLength(unsigned char c) {
    // Classifies by lead byte only; continuation bytes and invalid bytes count as length 1.
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

std::vector<std::string> codePoints(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        // A sequence cut off by the end of the text is clamped to the bytes left.
        std::size_t n = std::min(sequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        out.emplace_back(text.substr(i, n));
        i += n;
    }
    return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

Words Words::of(std::string_view text) {
    Words w;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i])) ++i;
        std::size_t j = i;
        while (j < text.size() && !isSpace(text[j])) ++j;
        if (j > i) w.items.emplace_back(text.substr(i, j - i));
        i = j;
    }
    // One token of many multi-byte characters: a script written without spaces.
    if (w.items.size() == 1) {
        auto chars = codePoints(w.items.front());
        // Splits only when there are more than three characters and fewer characters than bytes,
        // so an ASCII token like "hello" stays one word. The joiner is cleared so join puts no
        // spaces between characters.
        if (chars.size() > 3 && chars.size() < w.items.front().size()) {
            w.items = std::move(chars);
            w.joiner.clear();
        }
    }
    return w;
}

std::string Words::join(std::size_t from, std::size_t to) const {
    std::string out;
    for (std::size_t i = from; i < to && i < items.size(); ++i) {
        if (i > from) out += joiner;
        out += items[i];
    }
    return out;
}

// Each pass strips trailing whitespace and then the first mark in list order that ends the text,
// until neither applies: `end.")` becomes `end`.
std::string withoutFinalMark(std::string_view text) {
    static const std::array<std::string_view, 20> marks = {".", "!", "?", ";", ":", ",", "\"", "'", ")", "]",
                                                           "\u2026", "\u3002", "\uFF01", "\uFF1F", "\u3001",
                                                           "\uFF0C", "\u201D", "\u2019", "\u00BB", "\u061F"};
    std::string out(text);
    for (bool changed = true; changed && !out.empty();) {
        changed = false;
        while (!out.empty() && isSpace(out.back())) {
            out.pop_back();
            changed = true;
        }
        for (auto mark : marks) {
            if (out.size() >= mark.size() && std::string_view(out).substr(out.size() - mark.size()) == mark) {
                out.resize(out.size() - mark.size());
                changed = true;
                break;
            }
        }
    }
    return out;
}

}  // namespace quelm::sim
