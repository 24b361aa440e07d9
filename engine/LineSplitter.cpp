/*
 * Splits a source line and its translation into display pieces. splitLine cuts both sides at
 * sentence marks with splitAtMarks and pairs sentences one to one when the counts agree; otherwise
 * the translated sentences stand alone and the first carries the whole source. With clause
 * splitting on, each pair whose translation is too long goes through splitClauses. splitClauses
 * tries clause pieces packed by mergeClauses and falls back to word or character chunks from
 * chunk. Only the translation's length, measured with units(), decides how far a pair is cut.
 */
#include "engine/LineSplitter.h"

#include "engine/TextMeasures.h"
#include "engine/UnicodeText.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

namespace quelm {

namespace {

// A character is a mark when every scalar of it belongs to the set.
bool isMark(std::string_view character, std::u32string_view marks) {
    const auto* s = reinterpret_cast<const uint8_t*>(character.data());
    const auto length = static_cast<int32_t>(character.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // An ill-formed UTF-8 sequence gives a negative c, so a character holding one is never a
        // mark.
        if (c < 0 || marks.find(static_cast<char32_t>(c)) == std::u32string_view::npos) return false;
    }
    // An empty character has no scalars to test and is not a mark.
    return length > 0;
}

// The first translated piece carries the whole source; the others stand alone.
std::vector<Piece> sourceWithFirst(std::string_view src, const std::vector<std::string>& pieces) {
    std::vector<Piece> out;
    out.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Example: source "Hi there." with translated pieces "Salut." and "Ça va." gives ("Hi
        // there.", "Salut.") and ("", "Ça va.").
        out.emplace_back(i == 0 ? std::string(src) : std::string(), pieces[i]);
    }
    return out;
}

// Pairs by index and moves out of both vectors; only dst's size bounds the loop, so callers pass
// vectors of equal size.
std::vector<Piece> zipPieces(std::vector<std::string>& src, std::vector<std::string>& dst) {
    std::vector<Piece> out;
    out.reserve(dst.size());
    for (std::size_t i = 0; i < dst.size(); ++i) out.emplace_back(std::move(src[i]), std::move(dst[i]));
    return out;
}

}  // namespace

std::vector<std::string> splitAtMarks(std::string_view text, std::u32string_view marks) {
    std::vector<std::string> pieces;
    std::vector<std::size_t> bounds;
    // Marks are tested per grapheme cluster, the span between two neighbouring boundaries, not
    // byte by byte.
    unicode::graphemeBoundaries(text, bounds);
    std::size_t pieceStart = 0;
    // Each cut is trimmed, and whitespace-only spans are dropped: "Hi! Yes?" gives "Hi!" and
    // "Yes?", with no empty tail.
    auto emit = [&](std::size_t end) {
        const std::string_view piece = unicode::trimWhitespace(text.substr(pieceStart, end - pieceStart));
        if (!piece.empty()) pieces.emplace_back(piece);
        pieceStart = end;
    };
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        if (isMark(text.substr(bounds[k], bounds[k + 1] - bounds[k]), marks)) emit(bounds[k + 1]);
    }
    // The text after the last mark becomes the final piece; when the text ends in a mark it is
    // empty and dropped.
    emit(text.size());
    return pieces;
}

std::vector<Piece> splitLine(std::string_view src, std::string_view dst, bool clauseSplit) {
    std::vector<std::string> sentencesSrc = splitAtMarks(src, sentenceMarks);
    std::vector<std::string> sentencesDst = splitAtMarks(dst, sentenceMarks);
    std::vector<Piece> pieces;
    // Zipping needs more than one source sentence and equal counts; two source sentences against
    // three translated ones fall to the next branch.
    if (sentencesSrc.size() > 1 && sentencesSrc.size() == sentencesDst.size()) {
        pieces = zipPieces(sentencesSrc, sentencesDst);
    } else if (sentencesDst.size() > 1) {
        pieces = sourceWithFirst(src, sentencesDst);
    } else {
        // A translation of one sentence, or none, keeps the pair whole.
        pieces.emplace_back(std::string(src), std::string(dst));
    }
    if (!clauseSplit) return pieces;
    std::vector<Piece> clauses;
    for (const Piece& piece : pieces) {
        std::vector<Piece> split = splitClauses(piece.first, piece.second);
        std::move(split.begin(), split.end(), std::back_inserter(clauses));
    }
    return clauses;
}

std::vector<Piece> splitClauses(std::string_view src, std::string_view dst) {
    // Only the translation's length decides: it is what the reader has to take in.
    if (units(dst) <= maxLineUnits) return {Piece{std::string(src), std::string(dst)}};
    // Only a translation that packs into at least two lines is split at its clauses.
    std::vector<std::string> linesDst = mergeClauses(splitAtMarks(dst, clauseMarks));
    if (linesDst.size() > 1) {
        std::vector<std::string> linesSrc = mergeClauses(splitAtMarks(src, clauseMarks));
        // Source lines are paired only when packing gives the same count; otherwise the whole
        // source goes with the first line.
        if (linesSrc.size() == linesDst.size()) return zipPieces(linesSrc, linesDst);
        return sourceWithFirst(src, linesDst);
    }
    // No usable clause split: fall back to groups of chunkUnits words, or runs of 2 * chunkUnits
    // characters.
    const std::vector<std::string> chunks = chunk(dst, chunkUnits);
    if (chunks.size() > 1) return sourceWithFirst(src, chunks);
    return {Piece{std::string(src), std::string(dst)}};
}

std::vector<std::string> mergeClauses(const std::vector<std::string>& pieces) {
    std::vector<std::string> lines;
    std::string current;
    for (const std::string& piece : pieces) {
        // The first piece starts a line even if it alone is longer than chunkUnits.
        if (current.empty()) {
            current = piece;
            continue;
        }
        std::string candidate = current + " " + piece;
        if (units(candidate) > chunkUnits) {
            lines.push_back(std::move(current));
            current = piece;
        } else {
            current = std::move(candidate);
        }
    }
    if (!current.empty()) {
        // A short remainder would make a dangling line, so it joins the line before.
        if (lines.empty()) {
            lines.push_back(std::move(current));
        } else {
            lines.back() += " " + current;
        }
    }
    return lines;
}

std::vector<std::string> chunk(std::string_view text, int n) {
    // n below 1 counts as 1, so both loops always advance.
    const auto size = static_cast<std::size_t>(std::max(n, 1));
    std::vector<std::string> chunks;
    const std::vector<std::string_view> words = unicode::whitespaceWords(text);
    // Example: n = 10 and 23 words give groups of 10, 10 and 3 words, joined by single spaces.
    if (words.size() >= 2) {
        for (std::size_t i = 0; i < words.size(); i += size) {
            std::string group(words[i]);
            for (std::size_t j = i + 1; j < std::min(i + size, words.size()); ++j) {
                group += ' ';
                group += words[j];
            }
            chunks.push_back(std::move(group));
        }
        return chunks;
    }
    // Unspaced scripts: two characters make a unit, so a run of 2n characters holds n units.
    const std::string_view word = words.empty() ? std::string_view() : words.front();
    std::vector<std::size_t> bounds;
    unicode::graphemeBoundaries(word, bounds);
    // Characters are counted as consecutive boundary pairs, the same way splitAtMarks walks them.
    const std::size_t characters = bounds.size() - 1;
    for (std::size_t k = 0; k < characters; k += 2 * size) {
        const std::size_t end = std::min(k + 2 * size, characters);
        chunks.emplace_back(word.substr(bounds[k], bounds[end] - bounds[k]));
    }
    return chunks;
}

}  // namespace quelm
