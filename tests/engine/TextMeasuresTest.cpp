#include "engine/TextMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace quelm;

namespace {

// "café" written with a precomposed é and with e + combining acute.
const std::string cafeComposed = "caf\u00e9";
const std::string cafeDecomposed = "cafe\u0301";
// Family emoji: three people joined by zero-width joiners, one character.
const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
const std::string thumbsUpDark = "\U0001F44D\U0001F3FD";

}  // namespace

TEST(TextMeasures, FlatLowercasesAndKeepsOnlyLettersDigitsAndMarks) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Hello, World!", "helloworld"},
        {" .,;!? -- ... ", ""},
        {"", ""},
        {"Room 101, floor 3", "room101floor3"},
        {"\u00c9COLE d'\u00e9t\u00e9", "\u00e9coled\u00e9t\u00e9"},
        {"\u041f\u0440\u0438\u0432\u0435\u0442, \u041c\u0418\u0420!", "\u043f\u0440\u0438\u0432\u0435\u0442\u043c\u0438\u0440"},
        {"Stra\u00dfe", "stra\u00dfe"},
        // Japanese punctuation goes, kana and kanji stay.
        {"\u3053\u3093\u306b\u3061\u306f\u3001\u4e16\u754c\uff01", "\u3053\u3093\u306b\u3061\u306f\u4e16\u754c"},
        // Arabic vowel marks are kept with their letters; the Arabic comma goes.
        {"\u0645\u064e\u0631\u0652\u062d\u064e\u0628\u064b\u0627\u060c \u0639\u0627\u0644\u0645",
         "\u0645\u064e\u0631\u0652\u062d\u064e\u0628\u064b\u0627\u0639\u0627\u0644\u0645"},
        // Devanagari vowel signs and virama are marks and stay inside the word; the danda goes.
        {"\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e\u0964",
         "\u0928\u092e\u0938\u094d\u0924\u0947\u0926\u0941\u0928\u093f\u092f\u093e"},
        {"Nice " + thumbsUpDark + " " + family + "!", "nice"},
        {"a\u200Db", "ab"},
        {"a\xff" "b", "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(flat(c.text), c.expected) << c.text;
}

TEST(TextMeasures, FlatIsTheSameForTextsDifferingInCaseSpacingPunctuationAndComposition) {
    EXPECT_EQ(flat("Hello,   world!!"), flat("hello world"));
    EXPECT_EQ(flat("  \u00bfQu\u00e9 tal?  "), flat("QU\u00c9 TAL"));
    EXPECT_EQ(flat("Caf\u00e9 au lait"), flat("CAFE\u0301 AU LAIT"));
    EXPECT_EQ(flat(cafeDecomposed), cafeComposed);
    // Dropping the joiner between a letter and a combining accent still yields the composed form.
    EXPECT_EQ(flat("e\u200D\u0301"), "\u00e9");
}

TEST(TextMeasures, TokensSplitAtEveryNonAlphanumericCharacter) {
    struct Case {
        std::string text;
        TokenSet expected;
    };
    const std::vector<Case> cases = {
        {"Don't stop", {"don", "t", "stop"}},
        {"Hello, hello HELLO!", {"hello"}},
        {"", {}},
        {" ?! \u2026 ", {}},
        {"one-two\tthree\nfour", {"one", "two", "three", "four"}},
        {cafeDecomposed + " " + cafeComposed, {cafeComposed}},
        {"\u041f\u0440\u0438\u0432\u0435\u0442, \u041c\u0418\u0420", {"\u043f\u0440\u0438\u0432\u0435\u0442", "\u043c\u0438\u0440"}},
        // Unspaced Japanese stays one word until a punctuation mark.
        {"\u6771\u4eac\u306b\u884c\u304f\u3002\u306f\u3044", {"\u6771\u4eac\u306b\u884c\u304f", "\u306f\u3044"}},
        {"ok" + thumbsUpDark + "go", {"ok", "go"}},
    };
    for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.expected) << c.text;
}

TEST(TextMeasures, OverlapCountsSharedWords) {
    EXPECT_EQ(overlap({"a", "b", "c"}, {"b", "c", "d"}), 2);
    EXPECT_EQ(overlap({"a", "b"}, {"c", "d"}), 0);
    EXPECT_EQ(overlap({}, {"a"}), 0);
    EXPECT_EQ(overlap(tokens("We went home"), tokens("we WENT home today")), 3);
}

TEST(TextMeasures, EditSimilarityCountsUserPerceivedCharacters) {
    struct Case {
        std::string a;
        std::string b;
        double expected;
    };
    const std::vector<Case> cases = {
        {"kitten", "sitting", 1.0 - 3.0 / 7.0},
        {"same text", "same text", 1.0},
        {"a", "b", 0.0},
        {"abc", "", 0.0},
        // Both empty: the comparison fails rather than calling them equal.
        {"", "", 0.0},
        {cafeComposed, cafeDecomposed, 1.0},
        {cafeComposed, "cafe", 1.0 - 1.0 / 4.0},
        {"ok" + thumbsUpDark, "ok\U0001F44D", 1.0 - 1.0 / 3.0},
        {"a" + family, "a", 0.5},
        {family + family, family, 0.5},
        // 今日は晴れです vs 今日は雨です: one substitution and one deletion over 7 characters.
        {"\u4eca\u65e5\u306f\u6674\u308c\u3067\u3059", "\u4eca\u65e5\u306f\u96e8\u3067\u3059", 1.0 - 2.0 / 7.0},
        {"\u0645\u0631\u062d\u0628\u0627", "\u0645\u0631\u062d\u0628\u064b\u0627", 1.0 - 1.0 / 5.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(editSimilarity(c.a, c.b), c.expected) << c.a << " / " << c.b;
        EXPECT_DOUBLE_EQ(editSimilarity(c.b, c.a), c.expected) << c.b << " / " << c.a;
    }
}

// The distance is computed 64 characters at a time; a plain table over the same
// characters must agree for texts spanning several blocks, with shared ends and
// multi-byte and multi-scalar characters.
TEST(TextMeasures, EditSimilarityAgreesWithAFullTableOnLongRandomTexts) {
    const std::vector<std::string> alphabet = {"a", "b", "c", " ", "\u00e9", "\u4e16", thumbsUpDark};
    std::mt19937 random(20240611);
    auto randomText = [&](std::size_t length) {
        std::vector<std::string> characters;
        for (std::size_t i = 0; i < length; ++i) characters.push_back(alphabet[random() % alphabet.size()]);
        return characters;
    };
    auto join = [](const std::vector<std::string>& characters) {
        std::string text;
        for (const auto& c : characters) text += c;
        return text;
    };
    auto tableDistance = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        std::vector<std::size_t> row(b.size() + 1);
        for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i) {
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        return row[b.size()];
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> a = randomText(random() % 300);
        std::vector<std::string> b = randomText(random() % 300);
        if (round % 3 == 0) {
            // Mostly shared text, as with overlapping caption windows.
            b = a;
            for (int edits = 0; edits < 5 && !b.empty(); ++edits) b[random() % b.size()] = alphabet[random() % alphabet.size()];
            b.insert(b.begin(), "c");
        }
        const std::size_t longer = std::max(a.size(), b.size());
        if (longer == 0) continue;
        const double expected = 1.0 - static_cast<double>(tableDistance(a, b)) / static_cast<double>(longer);
        ASSERT_DOUBLE_EQ(editSimilarity(join(a), join(b)), expected) << "round " << round;
    }
}

TEST(TextMeasures, EndsSentenceLooksPastClosingQuotesBracketsAndSpaces) {
    struct Case {
        std::string text;
        bool extended;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"Done.", false, true},
        {"Done.\u201d ", false, true},
        {"Done", false, false},
        {"", false, false},
        {"  \n ", false, false},
        {"\u201d)\"", false, false},
        {"He said \"Stop!\"", false, true},
        {"\u00abFini.\u00bb", false, true},
        {"(Really?)", false, true},
        {"Wait\u2026", false, true},
        {"Done.'", false, true},
        {"Done. )\n", false, true},
        {"Done.]", false, false},
        {"Done,", false, false},
        // A mark carrying a combining accent is not a plain mark.
        {"Done.\u0301", false, false},
        {"\u7d42\u308f\u308a\u3002", false, false},
        {"\u7d42\u308f\u308a\u3002", true, true},
        {"\u7d42\u308f\u308a\uff01\u300d", true, false},
        {"\u0627\u0646\u062a\u0647\u0649\u061f", false, false},
        {"\u0627\u0646\u062a\u0647\u0649\u061f", true, true},
        {"\u0938\u092e\u093e\u092a\u094d\u0924\u0964", false, false},
        {"\u0938\u092e\u093e\u092a\u094d\u0924\u0964", true, true},
        {"\u0938\u092e\u093e\u092a\u094d\u0924\u0965", true, true},
        {"Done.", true, true},
        {"Done", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(endsSentence(c.text, c.extended), c.expected) << c.text << (c.extended ? " (extended)" : "");
    }
}

TEST(TextMeasures, SuffixAfterSkipsTheWordsAlreadyCounted) {
    struct Case {
        std::string text;
        int n;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"we went home today", 6, "home today"},
        {"we went home today", 15, std::nullopt},
        // A count ending inside a word finishes that word.
        {"we went home today", 5, "home today"},
        {"we went, home today!", 6, "home today!"},
        {"we went home ok", 10, "ok"},
        {"we went home ok", 11, std::nullopt},
        {"we went home k ", 10, std::nullopt},
        {"we went home " + family + family, 10, std::nullopt},
        {"Caf\u00e9 au lait", 4, "au lait"},
        {"Cafe\u0301 au lait", 4, "au lait"},
        // With nothing counted no word is in progress: only leading punctuation goes.
        {"... Hello there", 0, "Hello there"},
        {"", 3, std::nullopt},
        {"short", 40, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(suffixAfter(c.text, c.n), c.expected) << c.text << " n=" << c.n;
}

TEST(TextMeasures, SuffixAfterFollowsTheFlatLengthOfTheOlderText) {
    const std::string old = "We went, \u00c9MILE and I";
    const int n = characterCount(flat(old));
    EXPECT_EQ(suffixAfter("we went \u00e9mile and I, then home.", n), "then home.");
}

TEST(TextMeasures, UnitsCountWordsOrHalfTheCharactersOfUnspacedText) {
    struct Case {
        std::string text;
        int expected;
    };
    const std::vector<Case> cases = {
        {"one two three", 3},
        {"abcdefg", 3},
        {"", 0},
        {"hello", 2},
        {"two words", 2},
        {"  spaced\tout\nwords ", 3},
        {"a\u00a0b", 2},
        // 今日はいい天気です: nine characters.
        {"\u4eca\u65e5\u306f\u3044\u3044\u5929\u6c17\u3067\u3059", 4},
        {thumbsUpDark + thumbsUpDark + thumbsUpDark + thumbsUpDark, 2},
        {family + family + family, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(units(c.text), c.expected) << c.text;
}

TEST(TextMeasures, CharactersAreGraphemeClusters) {
    struct Case {
        std::string text;
        int count;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 3},
        {family, 1},
        {thumbsUpDark, 1},
        {cafeDecomposed, 4},
        {"\r\n", 1},
        {"\n\r", 2},
        {"\U0001F1EF\U0001F1F5\U0001F1EB\U0001F1F7", 2},
        {"\ud55c\uad6d\uc5b4", 3},
        {"\u1100\u1161\u11a8", 1},
        {"a\xff", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(characterCount(c.text), c.count) << c.text;
}

TEST(TextMeasures, FirstCharactersNeverCutsACluster) {
    EXPECT_EQ(firstCharacters(family + "abc", 2), family + "a");
    EXPECT_EQ(firstCharacters("e\u0301x", 1), "e\u0301");
    EXPECT_EQ(firstCharacters("abc", 0), "");
    EXPECT_EQ(firstCharacters("abc", -1), "");
    EXPECT_EQ(firstCharacters("abc", 10), "abc");
    EXPECT_EQ(firstCharacters("\u4eca\u65e5\u306f", 2), "\u4eca\u65e5");
}
