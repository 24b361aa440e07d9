/*
 * Runs parseAnswer over a table of reply bodies and compares each resulting field with the
 * expected one and its default. Verdicts are read in the table run. Separate tests cover a reply
 * whose verdicts are skipped, and the choice of the most-dropped language code. Expected verdict
 * keys are built with flat(), so the test holds that texts differing only as "Hola."/"hola" share
 * one key.
 */
#include "engine/AnswerParser.h"
#include "engine/TextMeasures.h"

#include <gtest/gtest.h>

using namespace quelm;

namespace {

using Dropped = std::vector<std::pair<std::string, long long>>;

// A row of the table. Fields left out expect an empty result: no dropped counts, not judged, no
// verdicts and no error.
struct ParseCase {
    std::string name;
    std::string body;
    bool isObject;
    std::vector<Pair> pairs;
    Dropped dropped = {};
    bool judged = false;
    std::map<std::string, Verdict> verdicts = {};  // key built from the pair texts given here
    std::optional<std::string> error = std::nullopt;
};

// The key the parser is expected to use in its verdict map: both texts passed through flat() and
// joined by a bar.
std::string key(const std::string& src, const std::string& dst) { return flat(src) + "|" + flat(dst); }

// A body that is not a JSON object must give isObject false with every default, including empty,
// malformed, array, scalar, bad UTF-8 and deeply nested bodies. An object with missing or wrongly
// typed keys gives isObject true, still with defaults. A pair is kept only with non-empty string
// src and dst, extra keys being allowed. A speaker is kept only as an integer that fits, so
// 99999999999 is dropped and 0 is kept. One non-integer dropped count discards the whole map, and
// the expected counts come ordered by code. A continuation verdict needs both texts non-empty.
std::vector<ParseCase> parseCases() {
    return {
        {"empty body", "", false, {}},
        {"not JSON", "<html>Bad gateway</html>", false, {}},
        {"truncated JSON", R"({"pairs":[{"src":"Hola","dst":"Hi"})", false, {}},
        {"an array", R"([{"src":"Hola","dst":"Hi"}])", false, {}},
        {"a string", R"("pairs")", false, {}},
        {"null", "null", false, {}},
        {"invalid UTF-8", "{\"pairs\":[{\"src\":\"\xC3(\",\"dst\":\"x\"}]}", false, {}},
        {"nesting far deeper than any answer", std::string(100000, '[') + std::string(100000, ']'), false, {}},
        {"an empty object", "{}", true, {}},
        {"pairs of the wrong type", R"({"pairs":{"src":"Hola","dst":"Hi"},"dropped":[1],"judged":1})", true, {}},
        {"pairs in order, unusable ones skipped",
         R"({"pairs":[{"src":"Uno.","dst":"One."},{"src":"Dos","dst":""},{"src":"","dst":"Two"},{"dst":"Three"},
            {"src":3,"dst":"Three"},{"src":"Cuatro","dst":null},"Cinco",null,[],{"src":"Seis","dst":"Six","extra":1}]})",
         true,
         {{"Uno.", "One.", std::nullopt}, {"Seis", "Six", std::nullopt}}},
        {"speaker only as an integer",
         R"({"pairs":[{"src":"a","dst":"A","speaker":2},{"src":"b","dst":"B","speaker":"2"},
            {"src":"c","dst":"C","speaker":2.5},{"src":"d","dst":"D","speaker":true},
            {"src":"e","dst":"E","speaker":99999999999},{"src":"f","dst":"F","speaker":0},
            {"src":"g","dst":"G","speaker":null}]})",
         true,
         {{"a", "A", 2},
          {"b", "B", std::nullopt},
          {"c", "C", std::nullopt},
          {"d", "D", std::nullopt},
          {"e", "E", std::nullopt},
          {"f", "F", 0},
          {"g", "G", std::nullopt}}},
        {"dropped counts by code",
         R"({"pairs":[],"dropped":{"fr":1,"es":2}})",
         true,
         {},
         {{"es", 2}, {"fr", 1}}},
        {"dropped with a value that is not a count", R"({"dropped":{"es":2,"fr":"1"}})", true, {}},
        {"error text", R"({"error":"slow down"})", true, {}, {}, false, {}, std::string("slow down")},
        {"error of another type", R"({"error":{"m":"x"}})", true, {}},
        {"verdicts when judged",
         R"({"judged":true,"pairs":[
            {"src":"Hola, Ana.","dst":"Hi, Ana.","verdict":{"v":"fresh"}},
            {"src":"Dos","dst":"Two","verdict":{"v":"duplicate"}},
            {"src":"Tres","dst":"Three","verdict":{"v":"continuation","src":"Tres y","dst":"Three and"}},
            {"src":"Cuatro","dst":"Four","verdict":{"v":"continuation","src":"Cuatro y"}},
            {"src":"Cinco","dst":"Five","verdict":{"v":"continuation","src":"","dst":"Five and"}},
            {"src":"Seis","dst":"Six","verdict":{"v":"maybe"}},
            {"src":"Siete","dst":"Seven","verdict":{"v":1}},
            {"src":"Ocho","dst":"Eight","verdict":"fresh"}]})",
         true,
         {{"Hola, Ana.", "Hi, Ana.", std::nullopt},
          {"Dos", "Two", std::nullopt},
          {"Tres", "Three", std::nullopt},
          {"Cuatro", "Four", std::nullopt},
          {"Cinco", "Five", std::nullopt},
          {"Seis", "Six", std::nullopt},
          {"Siete", "Seven", std::nullopt},
          {"Ocho", "Eight", std::nullopt}},
         {},
         true,
         {{key("Hola, Ana.", "Hi, Ana."), Verdict::fresh()},
          {key("Dos", "Two"), Verdict::duplicate()},
          {key("Tres", "Three"), Verdict::continuation("Tres y", "Three and", true)}}},
        {"the later verdict for the same texts wins",
         R"({"judged":true,"pairs":[{"src":"Hola.","dst":"Hi.","verdict":{"v":"fresh"}},
            {"src":"hola","dst":"HI","verdict":{"v":"duplicate"}}]})",
         true,
         {{"Hola.", "Hi.", std::nullopt}, {"hola", "HI", std::nullopt}},
         {},
         true,
         {{key("hola", "hi"), Verdict::duplicate()}}},
        {"verdicts ignored unless judged is true",
         R"({"judged":"true","pairs":[{"src":"Uno","dst":"One","verdict":{"v":"fresh"}}]})",
         true,
         {{"Uno", "One", std::nullopt}}},
    };
}

}  // namespace

// Each field is checked on its own so that a failure names the field and the case.
TEST(AnswerParser, ReadsEveryKeyWithItsDefault) {
    for (const auto& c : parseCases()) {
        SCOPED_TRACE(c.name);
        auto a = parseAnswer(c.body, VerdictReading::read);
        EXPECT_EQ(a.isObject, c.isObject);
        EXPECT_EQ(a.pairs, c.pairs);
        EXPECT_EQ(a.dropped, c.dropped);
        EXPECT_EQ(a.judged, c.judged);
        EXPECT_EQ(a.verdicts, c.verdicts);
        EXPECT_EQ(a.error, c.error);
    }
}

// With VerdictReading::skip the pairs are still read, but no verdict is kept even though judged is
// true.
TEST(AnswerParser, UtteranceAnswersReadNoVerdicts) {
    auto a = parseAnswer(R"({"judged":true,"pairs":[{"src":"Uno","dst":"One","verdict":{"v":"fresh"}}]})",
                         VerdictReading::skip);
    EXPECT_EQ(a.pairs.size(), 1u);
    EXPECT_TRUE(a.verdicts.empty());
}

// With no counts the answer is nullopt. es and fr tie at 3, and es, which comes first, wins over
// de, whose count is lower.
TEST(AnswerParser, TheLanguageHeardMostIsTheLargestCountAndTheFirstOnATie) {
    auto most = [](const char* body) { return parseAnswer(body, VerdictReading::skip).mostDropped(); };
    EXPECT_EQ(most(R"({"pairs":[]})"), std::nullopt);
    EXPECT_EQ(most(R"({"dropped":{"de":1,"es":3,"fr":3}})"), "es");
    EXPECT_EQ(most(R"({"dropped":{"es":2}})"), "es");
}
