// Cost of reading an answer on the main thread: a typical judged window answer,
// and a large malformed body.
#include "engine/WindowTranslator.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Twelve judged pairs, each with speaker 1 and a "fresh" verdict; the index in src and dst keeps
// every pair's text distinct.
std::string typicalAnswer() {
    std::string body = R"({"judged":true,"dropped":{},"pairs":[)";
    for (int i = 0; i < 12; ++i) {
        if (i) body += ',';
        body += R"({"src":"Y entonces el equipo revisó el plan del trimestre número )" + std::to_string(i) +
                R"(.","dst":"And then the team reviewed the plan for quarter number )" + std::to_string(i) +
                R"(.","speaker":1,"verdict":{"v":"fresh"}})";
    }
    return body + "]}";
}

void BM_ParseTypicalWindowAnswer(benchmark::State& state) {
    const std::string body = typicalAnswer();
    for (auto _ : state) benchmark::DoNotOptimize(quelm::WindowTranslator::parseAnswerForTest(body));
    // Iterations times body size, so the report shows parsing throughput in bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseTypicalWindowAnswer);

// Appends one pair object and its comma until the body reaches 8 MiB (8,388,608 bytes). The final
// pair has no comma after it, so the array closes validly and the body stays well-formed JSON.
void BM_ParseEightMegabytesOfPairs(benchmark::State& state) {
    std::string body = R"({"pairs":[)";
    while (body.size() < 8 * 1024 * 1024) body += R"({"src":"hola","dst":"hello","speaker":2},)";
    body += R"({"src":"fin","dst":"end"}]})";
    for (auto _ : state) benchmark::DoNotOptimize(quelm::WindowTranslator::parseAnswerForTest(body));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseEightMegabytesOfPairs)->Unit(benchmark::kMillisecond);

void BM_RejectEightMegabytesOfNesting(benchmark::State& state) {
    // Only opening brackets, never closed: the body is not valid JSON and would nest about 8.4
    // million levels deep.
    const std::string body(8 * 1024 * 1024, '[');
    for (auto _ : state) benchmark::DoNotOptimize(quelm::WindowTranslator::parseAnswerForTest(body));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RejectEightMegabytesOfNesting)->Unit(benchmark::kMillisecond);

}  // namespace
