/*
 * Times WindowTranslator's applyWindowPairs, reached through a test probe, on a fixed history of
 * 15 recent lines and 80 shown texts. The answer holds 10 thirty-word pairs, of which 0, 5 or 10
 * repeat recent lines. Before each timed apply, with timing paused, the history is put back and
 * the manual clock is advanced. onPair counts the lines that come out, which are reported as lines
 * per answer.
 */
#include "engine/ManualScheduler.h"
#include "tests/engine/WindowTranslatorProbe.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

using namespace quelm;

namespace {

// Returns id 0 and never calls the completion, so no request ever finishes.
class NoHttp final : public HttpClient {
public:
    std::uint64_t send(HttpRequest, Completion) override { return 0; }
    void cancel(std::uint64_t) override {}
};

// Captions of 30 words with the letters and word lengths of English: common short
// words mixed with words built from English syllables, so lines share the small
// words but rarely the others, as in speech.
class Captions {
public:
    // About 40% of words come from the common list; each of the others is one to three syllables
    // joined. The first letter is made upper-case by shifting it, which works because every table
    // entry is lower-case ASCII. A comma follows the 15th word (i == 14).
    std::string sentence(int words) {
        static const char* const common[] = {"the", "be", "to", "of", "and", "a", "in", "that", "have", "it",
                                             "for", "not", "on", "with", "he", "as", "you", "do", "at", "this",
                                             "but", "his", "by", "from", "they", "we", "say", "her", "she", "or",
                                             "an", "will", "my", "one", "all", "would", "there", "their", "what",
                                             "so", "up", "out", "if", "about", "who", "get", "which", "go", "me"};
        static const char* const syllables[] = {"ta", "ble", "con", "tion", "pro", "ver", "ment", "ing", "er",
                                                "in", "com", "mar", "ket", "sta", "der", "lan", "ter", "ri",
                                                "ous", "al", "ly", "de", "re", "port", "ca", "pi", "tal", "for",
                                                "mu", "sic", "wa", "ther", "ba", "ker", "sum", "mer", "win",
                                                "dow", "gar", "den", "pen", "cil", "tra", "vel", "bud", "get"};
        std::uniform_int_distribution<std::size_t> pickCommon(0, std::size(common) - 1);
        std::uniform_int_distribution<std::size_t> pickSyllable(0, std::size(syllables) - 1);
        std::uniform_int_distribution<int> syllableCount(1, 3);
        std::bernoulli_distribution isCommon(0.4);
        std::string s;
        for (int i = 0; i < words; ++i) {
            std::string w;
            if (isCommon(rng)) {
                w = common[pickCommon(rng)];
            } else {
                for (int n = syllableCount(rng); n > 0; --n) w += syllables[pickSyllable(rng)];
            }
            if (i == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
            s += (i ? " " : "") + w + (i == 14 ? "," : "");
        }
        return s + ".";
    }

private:
    // A fixed seed, so every run builds the same fixtures.
    std::mt19937 rng{11};
};

struct State {
    std::vector<WindowTranslatorProbe::RecentEntry> recent;
    std::vector<std::string> shownFlats;
    std::vector<Pair> answer;
};

// A full history (15 recent lines, 80 shown texts) and one answer of 10 pairs of
// 30 words; `repeats` of them repeat recent lines, the others are new.
State makeState(int repeats) {
    Captions c;
    State s;
    for (int i = 0; i < 15; ++i) {
        std::string src = c.sentence(30), dst = c.sentence(30);
        // Fills the entry from the source's tokens, the source text and the translation, in that
        // order.
        s.recent.push_back({tokens(src), src, dst});
    }
    for (int i = 0; i < 80; ++i) s.shownFlats.push_back(flat(c.sentence(30)));
    for (int i = 0; i < 10; ++i) {
        if (i < repeats) {
            // Repeats use recent entries from index 5 onward. With repeats = 10 that is 5 through
            // 14, which is still inside the 15 entries, since the answer never has more than 10
            // pairs.
            const auto& r = s.recent[static_cast<std::size_t>(5 + i)];
            s.answer.push_back({r.src, r.dst, std::nullopt});
        } else {
            s.answer.push_back({c.sentence(30), c.sentence(30), std::nullopt});
        }
    }
    return s;
}

void applyAnswer(benchmark::State& state) {
    const State fixture = makeState(static_cast<int>(state.range(0)));
    ManualScheduler sched;
    NoHttp http;
    auto w = std::make_shared<WindowTranslator>("https://example.invalid", [] { return std::nullopt; }, sched, http);
    // Sets the running flag through the probe rather than calling start().
    Probe::running(*w) = true;
    int sequence = 0;
    std::size_t landed = 0;
    w->onPair = [&](const std::string&, const std::string&, std::optional<int>) { ++landed; };
    for (auto _ : state) {
        // Putting recent and shownFlats back each time means every apply begins from the same
        // history, whatever the previous apply changed.
        state.PauseTiming();
        Probe::recent(*w) = fixture.recent;
        Probe::shownFlats(*w) = fixture.shownFlats;
        sched.advance(100);  // releases the lines of the previous answer
        state.ResumeTiming();
        // The sequence rises by one with every apply: 1, 2, 3 and so on.
        Probe::applyWindowPairs(*w, fixture.answer, ++sequence, std::nullopt, 0, true);
    }
    // A last advance, so the lines of the final answer are counted in landed too.
    sched.advance(100);
    // kAvgIterations divides landed by the number of iterations, giving lines delivered per
    // answer.
    state.counters["lines"] = benchmark::Counter(static_cast<double>(landed), benchmark::Counter::kAvgIterations);
    state.SetLabel(std::to_string(state.range(0)) + " of 10 pairs repeat recent lines");
}
BENCHMARK(applyAnswer)->Arg(0)->Arg(5)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
