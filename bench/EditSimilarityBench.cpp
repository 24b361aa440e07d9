/*
 * Times editSimilarity on two overlapping caption windows, one Latin and one CJK, with and without
 * flat() applied first, and times flat() and tokens() alone on a 30-word caption. The "chars"
 * counter records the input length as characterCount reports it, so the time can be read against
 * the size.
 */
#include "engine/TextMeasures.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Two overlapping 200-character caption windows: the second repeats most of the first with a few changes.
const std::string latinA =
    "So what we really need to do before the end of the quarter is make sure that every team has "
    "a clear plan for the launch, and that the documentation is ready for the customers who asked. Thanks, everyone.";
// Differs from latinA by a dropped opening word, a few swapped or added words and changed
// punctuation, so most of the text still lines up.
const std::string latinB =
    "what we really need to do before the end of this quarter is to make sure that each team has "
    "a clear plan for the launch and that the documentation is ready for customers who asked for it. Thanks everyone!";

// Takes the unit's characters in turn and wraps to its start, so the unit must consist only of
// three-byte characters. For example, when i * 3 reaches unit.size(), the offset falls back to 0;
// a character of any other width would be cut in two.
std::string repeatTo(const std::string& unit, int characters) {
    std::string text;
    for (int i = 0; i < characters; ++i) {
        // Each CJK character of the unit is three bytes.
        const std::size_t at = (static_cast<std::size_t>(i) * 3) % unit.size();
        text += unit.substr(at, 3);
    }
    return text;
}

// 今日の会議では来期の計画について話し合い、各チームの目標を確認しました。
const std::string cjkUnit =
    "\u4eca\u65e5\u306e\u4f1a\u8b70\u3067\u306f\u6765\u671f\u306e\u8a08\u753b\u306b\u3064\u3044\u3066"
    "\u8a71\u3057\u5408\u3044\u3001\u5404\u30c1\u30fc\u30e0\u306e\u76ee\u6a19\u3092\u78ba\u8a8d\u3057"
    "\u307e\u3057\u305f\u3002";
// Both CJK windows are 200 characters long. cjkB puts three characters of its own in front of 197
// taken from the unit, so its text is cjkA's shifted by three places.
const std::string cjkA = repeatTo(cjkUnit, 200);
const std::string cjkB = "\u3048\u3063\u3068" + repeatTo(cjkUnit, 197);

// A 30-word caption.
const std::string caption =
    "Well, I think the main thing we learned from the trial is that people don't read long captions, "
    "so keep every line short and clear. That is all for today.";

void editSimilarityLatin(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(quelm::editSimilarity(latinA, latinB));
    state.counters["chars"] = static_cast<double>(quelm::characterCount(latinA));
}
BENCHMARK(editSimilarityLatin);

void editSimilarityCjk(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(quelm::editSimilarity(cjkA, cjkB));
    state.counters["chars"] = static_cast<double>(quelm::characterCount(cjkA));
}
BENCHMARK(editSimilarityCjk);

void editSimilarityFlatLatin(benchmark::State& state) {
    // Each iteration also pays for the two flat() calls, so subtracting flatCaption's time does
    // not isolate the comparison.
    for (auto _ : state) benchmark::DoNotOptimize(quelm::editSimilarity(quelm::flat(latinA), quelm::flat(latinB)));
}
BENCHMARK(editSimilarityFlatLatin);

void flatCaption(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(quelm::flat(caption));
}
BENCHMARK(flatCaption);

void tokensCaption(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(quelm::tokens(caption));
}
BENCHMARK(tokensCaption);

}  // namespace
