/*
 * Checks that the FlatText functions and the FlatText class give exactly the results of the
 * general text measures for similarity, length, prefix and the at-least-threshold test. The first
 * test uses hand-picked pairs, including empty texts, lengths on each side of 64, a "\r\n" pair
 * and non-ASCII text. The second uses random texts made by randomText and edited by mutate from a
 * fixed seed. Each threshold test is checked in both argument orders.
 */
#include "engine/FlatText.h"
#include "engine/TextMeasures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace quelm;

namespace {

// Draws each character uniformly from the alphabet, which must not be empty, since its last index
// is size() - 1.
std::string randomText(std::mt19937& rng, std::size_t length, const std::string& alphabet) {
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string s;
    for (std::size_t i = 0; i < length; ++i) s += alphabet[pick(rng)];
    return s;
}

// A copy of text with `edits` random substitutions, insertions and deletions.
std::string mutate(std::mt19937& rng, std::string text, int edits, const std::string& alphabet) {
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int e = 0; e < edits; ++e) {
        // The position runs from 0 to size inclusive, so an insertion can append; substitutions
        // and deletions at size do nothing, so fewer characters may change than edits asks for,
        // and an empty text can only grow.
        const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
        switch (rng() % 3) {
            case 0:
                if (at < text.size()) text[at] = alphabet[pick(rng)];
                break;
            case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), alphabet[pick(rng)]); break;
            default:
                if (at < text.size()) text.erase(at, 1);
        }
    }
    return text;
}

}  // namespace

TEST(FlatText, AgreesWithTheGeneralMeasures) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"", "abc"},
        {"kitten", "sitting"},
        {"wemetonmonday", "wemetonsunday"},
        {std::string(64, 'a'), std::string(63, 'a') + "b"},
        {std::string(65, 'a'), std::string(64, 'a')},
        {std::string(128, 'x') + "y", "y" + std::string(128, 'x')},
        {"line\r\nbreak", "line\nbreak"},                 // "\r\n" is one character
        {"caf\u00e9 con leche", "cafe con leche"},         // not ASCII: the general measure
        {"\u65e5\u672c\u8a9e\u306e\u6587", "\u65e5\u672c\u8a9e\u6587"},
    };
    for (const auto& [a, b] : cases) {
        SCOPED_TRACE(a + " / " + b);
        EXPECT_DOUBLE_EQ(flatSimilarity(a, b), editSimilarity(a, b));
        EXPECT_EQ(flatLength(a), characterCount(a));
        EXPECT_EQ(flatPrefix(b, 5), firstCharacters(b, 5));
        for (double threshold : {0.6, 0.65, 0.7, 0.8}) {
            // The expected answer accepts a similarity up to 1e-9 below the threshold, so the fast
            // checks must decide the same way on exact ties despite rounding.
            const bool expected = editSimilarity(a, b) >= threshold - 1e-9;
            EXPECT_EQ(similarAtLeast(a, b, threshold), expected) << threshold;
            EXPECT_EQ(FlatText(a).similarAtLeast(b, threshold), expected) << threshold;
            EXPECT_EQ(FlatText(b).similarAtLeast(a, threshold), expected) << threshold;
        }
    }
}

TEST(FlatText, AgreesOnRandomTextsAcrossWordBoundaries) {
    // Lengths around the 64-row words of the bit-parallel tables, and edits from none to many.
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    // A fixed seed makes every run draw the same texts.
    std::mt19937 rng(2024);
    for (std::size_t length : {1u, 7u, 63u, 64u, 65u, 127u, 128u, 129u, 200u, 257u, 300u}) {
        for (int edits : {0, 1, 3, 10, 40, 150}) {
            for (int round = 0; round < 4; ++round) {
                // Odd rounds use only "a" and "b", giving long runs of repeats; even rounds use
                // the 36-character alphabet.
                const std::string a = randomText(rng, length, round % 2 ? "ab" : alphabet);
                const std::string b = mutate(rng, a, edits, round % 2 ? "ab" : alphabet);
                SCOPED_TRACE(a + " / " + b);
                const double expected = editSimilarity(a, b);
                ASSERT_DOUBLE_EQ(flatSimilarity(a, b), expected);
                ASSERT_DOUBLE_EQ(flatSimilarity(b, a), expected);
                for (double threshold : {0.6, 0.7, 0.8}) {
                    ASSERT_EQ(similarAtLeast(a, b, threshold), expected >= threshold - 1e-9);
                    ASSERT_EQ(FlatText(a).similarAtLeast(b, threshold), expected >= threshold - 1e-9);
                    ASSERT_EQ(FlatText(b).similarAtLeast(a, threshold), expected >= threshold - 1e-9);
                }
            }
        }
    }
}
