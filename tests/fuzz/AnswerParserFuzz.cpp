// Feeds arbitrary bytes to the answer parser and to both answer handlers of a
// running engine: nothing may throw, crash or leave a pair with an empty text.
#include "engine/ManualScheduler.h"
#include "engine/AnswerParser.h"
#include "tests/engine/WindowTranslatorProbe.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace quelm;

namespace {

// The handlers send nothing; a request here would be a fault.
class NoHttp final : public HttpClient {
public:
    std::uint64_t send(HttpRequest, Completion) override { std::abort(); }
    void cancel(std::uint64_t) override {}
};

void checkPairs(const std::vector<Pair>& pairs) {
    for (const auto& p : pairs)
        if (p.src.empty() || p.dst.empty()) std::abort();
}

void answer(bool utterance, int status, std::string_view body) {
    ManualScheduler scheduler;
    NoHttp http;
    auto engine = std::make_shared<WindowTranslator>("http://127.0.0.1:9", [] { return std::nullopt; }, scheduler,
                                                     http);
    auto& w = *engine;
    Probe::profile(w) = utterance ? utteranceProfile : windowProfile;
    Probe::generation(w) = 1;
    Probe::running(w) = true;
    Probe::inFlight(w) = 1;
    HttpResponse response;
    response.status = status;
    response.body = std::string(body);
    if (utterance)
        Probe::handleUtteranceResponse(w, 1, 0, std::vector<std::string>{"Hola."}, response);
    else
        Probe::handleWindowResponse(w, 1, 1, std::nullopt, false, 0.0, response);
    scheduler.advance(60.0);
    if (Probe::inFlight(w) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    WindowTranslator::parseAnswerForTest(body);
    checkPairs(parseAnswer(body, VerdictReading::read).pairs);
    checkPairs(parseAnswer(body, VerdictReading::skip).pairs);
    answer(false, 200, body);
    answer(true, 200, body);
    answer(false, 429, body);
    return 0;
}
