// Window mode: a window that begins or ends inside a sentence already shown
// brings back a piece of it; the piece is not shown again, new words are.
// Driven through feed(), the virtual clock and the service's answers only.
#include "engine/ManualScheduler.h"
#include "engine/WindowTranslator.h"
#include "tests/engine/TestSignals.h"
#include "tests/fakes/FakeHttpClient.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace quelm;
using namespace quelm::signals;

namespace {

const char* const kLineSrc = "Yes, that part carries the heaviest traffic.";
const char* const kLineDst = "Sim, essa parte tem o tráfego mais pesado.";

struct WindowListening {
    ManualScheduler sched;
    FakeHttpClient http{sched};
    std::shared_ptr<WindowTranslator> w;
    std::vector<std::string> shown;

    WindowListening() {
        w = std::make_shared<WindowTranslator>("https://svc.example", [] { return std::nullopt; }, sched, http);
        w->setProfile(windowProfile);
        w->onPair = [this](const std::string& src, const std::string&, std::optional<int>) { shown.push_back(src); };
        w->start(16000, "en", "pt");
    }
    // Steady speech-level audio, with the clock.
    void listen(int frames) {
        for (int i = 0; i < frames; ++i) {
            w->feed(bytes(square(0.1, 3000)));
            sched.advance(0.1);
        }
    }
    // Listens until the next window leaves, answers it with one pair (a "fresh" verdict
    // when judged) and lets its lines out.
    void answer(const std::string& src, const std::string& dst, bool judged) {
        const std::size_t n = http.count();
        for (int i = 0; i < 100 && http.count() == n; ++i) listen(1);
        ASSERT_EQ(http.count(), n + 1);
        nlohmann::json pair = {{"src", src}, {"dst", dst}};
        nlohmann::json body = {{"pairs", nlohmann::json::array()}};
        if (judged) {
            pair["verdict"] = {{"v", "fresh"}};
            body["judged"] = true;
        }
        body["pairs"].push_back(pair);
        http.respond(n, FakeHttpClient::ok(body.dump()));
        listen(30);
    }
};

TEST(ShownFragment, APieceOfAShownLineIsNotShownAgainButNewWordsAre) {
    struct Case {
        const char* what;
        const char* src;
        const char* dst;
        bool judged;  // the service judged the piece "fresh"
        bool shown;
    };
    const std::vector<Case> cases = {
        {"its last two words", "heaviest traffic.", "tráfego pesado.", false, false},
        {"its last word", "traffic.", "tráfego.", false, false},
        {"its first two words", "Yes, that.", "Sim, essa.", false, false},
        {"one of two words in place", "heavy traffic.", "trânsito pesado.", false, true},
        {"its last words and new ones after them", "heaviest traffic, and the costs are rising.",
         "tráfego mais pesado, e os custos sobem.", false, true},
        // The share of words in place decides, here where nothing else would drop the piece.
        {"four of four in place", "carries the heaviest traffic.", "leva o tráfego.", true, false},
        {"three of four in place (0.75)", "carries the busiest traffic.", "leva o tráfego maior.", true, false},
        {"two of four in place", "carries the busiest road.", "leva a estrada.", true, true},
        {"four of five in place", "part carries the busiest traffic.", "parte leva o tráfego.", true, false},
        {"three of five in place (0.6)", "part carries the busiest road.", "parte leva a estrada.", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WindowListening run;
        run.answer(kLineSrc, kLineDst, c.judged);
        run.answer(c.src, c.dst, c.judged);
        const std::vector<std::string> expected =
            c.shown ? std::vector<std::string>{kLineSrc, c.src} : std::vector<std::string>{kLineSrc};
        EXPECT_EQ(run.shown, expected);
    }
}

}  // namespace
