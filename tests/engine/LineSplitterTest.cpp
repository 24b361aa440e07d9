/*
 * Tests the line splitting functions with tables of inputs and expected pieces: splitAtMarks cuts
 * text after sentence or clause marks, and splitLine pairs source and translation sentences and,
 * when asked, cuts long translations into clause lines or word chunks. mergeClauses packs clause
 * pieces into lines, and chunk groups words or runs of unspaced characters. The helpers words, cjk
 * and repeat build inputs whose word and character counts are known, so the expected pieces can be
 * written by count.
 */
#include "engine/LineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quelm;

namespace {

using Pieces = std::vector<Piece>;
using Lines = std::vector<std::string>;

// "w1 w2 … wn", numbered from `first`.
std::string words(int n, int first = 1) {
    // Words are joined by single spaces; words(5, 21) gives "w21 w22 w23 w24 w25".
    std::string text;
    for (int i = first; i < first + n; ++i) {
        if (!text.empty()) text += ' ';
        text += "w" + std::to_string(i);
    }
    return text;
}

// n distinct CJK characters.
std::string cjk(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        // Each character from U+4E00 up is written as three UTF-8 bytes, so cjk(n) is 3n bytes
        // long; U+4E00 itself becomes E4 B8 80. This holds while c stays below U+10000, far above
        // the counts used here.
        const char32_t c = U'\u4e00' + static_cast<char32_t>(i);
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

std::string repeat(const std::string& s, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += s;
    return text;
}

}  // namespace

TEST(LineSplitter, SplitAtMarksKeepsEachMarkWithThePieceItCloses) {
    struct Case {
        std::string text;
        std::u32string_view marks;
        Lines expected;
    };
    // Surrounding whitespace is dropped and blank text gives no pieces; every mark closes a piece,
    // so "Wait..." gives three.
    const std::vector<Case> cases = {
        {"Hi! How are you?", sentenceMarks, {"Hi!", "How are you?"}},
        {"Wait...", sentenceMarks, {"Wait.", ".", "."}},
        {"no marks here", sentenceMarks, {"no marks here"}},
        {"", sentenceMarks, {}},
        {" \n\t ", sentenceMarks, {}},
        {"  Hi!  \n there ", sentenceMarks, {"Hi!", "there"}},
        {"Really\u2026 yes", sentenceMarks, {"Really\u2026", "yes"}},
        {"\u3053\u3093\u306b\u3061\u306f\u3002\u5143\u6c17\uff1f\u306f\u3044",
         sentenceMarks,
         {"\u3053\u3093\u306b\u3061\u306f\u3002", "\u5143\u6c17\uff1f", "\u306f\u3044"}},
        {"\u0645\u0631\u062d\u0628\u0627\u061f \u0646\u0639\u0645.", sentenceMarks, {"\u0645\u0631\u062d\u0628\u0627\u061f", "\u0646\u0639\u0645."}},
        // The Devanagari danda ends sentences only for endsSentence, not here.
        {"\u0939\u093e\u0901\u0964 \u0928\u0939\u0940\u0902", sentenceMarks, {"\u0939\u093e\u0901\u0964 \u0928\u0939\u0940\u0902"}},
        // A mark with a combining accent on it is not a mark.
        {"A.\u0301 B", sentenceMarks, {"A.\u0301 B"}},
        {"one, two; three: four", clauseMarks, {"one,", "two;", "three:", "four"}},
        {"\u4e00\u3001\u4e8c\uff0c\u4e09", clauseMarks, {"\u4e00\u3001", "\u4e8c\uff0c", "\u4e09"}},
        {"\u0646\u0639\u0645\u060c \u0644\u0627\u061b \u0631\u0628\u0645\u0627", clauseMarks,
         {"\u0646\u0639\u0645\u060c", "\u0644\u0627\u061b", "\u0631\u0628\u0645\u0627"}},
        {"Hi! There.", clauseMarks, {"Hi! There."}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitAtMarks(c.text, c.marks), c.expected) << c.text;
}

TEST(LineSplitter, SplitLinePairsSentencesOrGivesTheSourceToTheFirst) {
    struct Case {
        std::string src;
        std::string dst;
        Pieces expected;
    };
    // Equal sentence counts pair one to one, and a translation with fewer sentences keeps the pair
    // whole; one with more gives the whole source to the first piece and empty sources to the
    // rest.
    const std::vector<Case> cases = {
        {"Yes. No.", "S\u00ed. No.", {{"Yes.", "S\u00ed."}, {"No.", "No."}}},
        {"Yes. No.", "S\u00ed, no.", {{"Yes. No.", "S\u00ed, no."}}},
        {"Yes, no.", "S\u00ed. No.", {{"Yes, no.", "S\u00ed."}, {"", "No."}}},
        {"Hi. Bye.", "Hola. Adi\u00f3s. Ya.", {{"Hi. Bye.", "Hola."}, {"", "Adi\u00f3s."}, {"", "Ya."}}},
        // A blank translation yields no sentences, so the pair stays whole.
        {"Yes. No.", "", {{"Yes. No.", ""}}},
        {"Yes. No.", "   ", {{"Yes. No.", "   "}}},
        // A single piece is passed on untrimmed.
        {" Hello ", " Hola ", {{" Hello ", " Hola "}}},
        {"\u306f\u3044\u3002\u3044\u3044\u3048\u3002", "Yes. No.", {{"\u306f\u3044\u3002", "Yes."}, {"\u3044\u3044\u3048\u3002", "No."}}},
    };
    for (const Case& c : cases) {
        // The third argument turns on clause splitting of long translations.
        EXPECT_EQ(splitLine(c.src, c.dst, false), c.expected) << c.src << " / " << c.dst;
        // Short translations are never cut further by clause splitting.
        EXPECT_EQ(splitLine(c.src, c.dst, true), c.expected) << c.src << " / " << c.dst;
    }
}

TEST(LineSplitter, ClauseSplitCutsOnlyTranslationsLongerThanEighteenUnits) {
    struct Case {
        const char* name;
        std::string src;
        std::string dst;
        Pieces expected;
    };
    const std::string src = "the source";
    // A unit is a word or two unspaced characters: 36 such characters are 18 units and stay whole,
    // while 40 are 20 and become chunks of 20 characters, 60 bytes each. Translations over 18
    // units are cut into chunks of 10 units, so 19 words give 10 and 9.
    const std::vector<Case> cases = {
        {"18 words stay whole", src, words(18), {{src, words(18)}}},
        {"19 words become chunks of 10 and 9", src, words(19), {{src, words(10)}, {"", words(9, 11)}}},
        // Two clause pieces merge back into one line, so the words are chunked instead.
        {"19 words with one comma are chunked",
         src,
         words(9) + ", " + words(10, 10),
         {{src, words(9) + ", " + words(1, 10)}, {"", words(9, 11)}}},
        {"three clauses make two lines",
         src,
         words(6) + ", " + words(6, 7) + ", " + words(7, 13),
         {{src, words(6) + ","}, {"", words(6, 7) + ", " + words(7, 13)}}},
        {"a source with as many clause lines is paired line by line",
         "a b c d e f, g h i j k l, m n o p q r s",
         words(6) + ", " + words(6, 7) + ", " + words(7, 13),
         {{"a b c d e f,", words(6) + ","}, {"g h i j k l, m n o p q r s", words(6, 7) + ", " + words(7, 13)}}},
        {"40 unspaced characters become two chunks of 20", src, cjk(40), {{src, cjk(40).substr(0, 60)}, {"", cjk(40).substr(60)}}},
        {"36 unspaced characters stay whole", src, cjk(36), {{src, cjk(36)}}},
        // The source's length never decides.
        {"a long source with a short translation stays whole", words(40), "short", {{words(40), "short"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitLine(c.src, c.dst, true), c.expected) << c.name;
        // Without clause splitting, each single-sentence pair comes back unchanged.
        EXPECT_EQ(splitLine(c.src, c.dst, false), (Pieces{{c.src, c.dst}})) << c.name;
    }
}

TEST(LineSplitter, ClauseSplitAppliesToEachSentencePiece) {
    const std::string dst = "Short one. " + words(19) + ".";
    // The two sentences pair first; the 19-word second translation is then chunked 10 and 9 with
    // an empty source on the later line, and its final period stays on w19.
    const Pieces expected = {{"One.", "Short one."}, {"Two.", words(10)}, {"", words(8, 11) + " w19."}};
    EXPECT_EQ(splitLine("One. Two.", dst, true), expected);
}

TEST(LineSplitter, MergeClausesPacksGreedilyAndJoinsTheRemainderToTheLineBefore) {
    struct Case {
        const char* name;
        Lines pieces;
        Lines expected;
    };
    // In every case a line takes pieces while it stays within ten units, and the last line formed
    // is joined to the one before. Pieces of 5, 6, 3 and 2 units give 5 alone, since 5 + 6 is 11,
    // then 6 + 3, then 2, which joins 6 + 3 to make 11.
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"one piece", {"a b"}, {"a b"}},
        {"short pieces join", {"one two,", "three four"}, {"one two, three four"}},
        {"ten units still fit",
         {words(5) + ",", words(5, 6) + ",", words(6, 11) + ",", words(6, 17)},
         {words(5) + ", " + words(5, 6) + ",", words(6, 11) + ", " + words(6, 17)}},
        {"two long pieces still give one line", {words(6) + ",", words(6, 7)}, {words(6) + ", " + words(6, 7)}},
        {"three long pieces give two lines",
         {words(6) + ",", words(6, 7) + ",", words(6, 13)},
         {words(6) + ",", words(6, 7) + ", " + words(6, 13)}},
        {"eleven units close the line",
         {words(5) + ",", words(6, 6) + ",", words(3, 12) + ",", words(2, 15)},
         {words(5) + ",", words(6, 6) + ", " + words(3, 12) + ", " + words(2, 15)}},
    };
    for (const Case& c : cases) EXPECT_EQ(mergeClauses(c.pieces), c.expected) << c.name;
}

TEST(LineSplitter, ChunkGroupsWordsOrRunsOfUnspacedCharacters) {
    // thumbsUp is two code points counted as one character, so 21 copies with n = 10 give a run of
    // 20 and a run of 1; 45 unspaced characters likewise give 20, 20 and 5, which are 60, 60 and
    // 15 bytes.
    const std::string thumbsUp = "\U0001F44D\U0001F3FD";
    struct Case {
        const char* name;
        std::string text;
        int n;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"words in tens", words(25), 10, {words(10), words(10, 11), words(5, 21)}},
        {"spacing becomes single spaces", " a  b\tc\n", 2, {"a b", "c"}},
        {"one word", "one", 10, {"one"}},
        {"nothing", "", 10, {}},
        {"blank", "   ", 10, {}},
        {"unspaced runs of 2n", cjk(45), 10, {cjk(45).substr(0, 60), cjk(45).substr(60, 60), cjk(45).substr(120)}},
        {"emoji count as one character each", repeat(thumbsUp, 21), 10, {repeat(thumbsUp, 20), thumbsUp}},
    };
    for (const Case& c : cases) EXPECT_EQ(chunk(c.text, c.n), c.expected) << c.name;
}
