#include "ManualScheduler.h"
#include "WindowTranslatorProbe.h"
#include "fakes/FakeHttpClient.h"

#include <gtest/gtest.h>

using namespace quelm;

namespace {

struct Engine {
    Engine() {
        Profile p = windowProfile;
        p.freshAudioOnly = true;
        Probe::profile(*w) = p;
        Probe::running(*w) = true;
        Probe::generation(*w) = 3;
        Probe::audioRequests(*w).samples = 64000;
    }
    ManualScheduler s;
    FakeHttpClient http{s};
    std::shared_ptr<WindowTranslator> w =
        std::make_shared<WindowTranslator>("https://example.invalid", [] { return std::nullopt; }, s, http);
};

}  // namespace

TEST(DetectorReport, RecordsResultsAndFailuresOfTheCurrentRunOnly) {
    struct Case {
        const char* name;
        bool running;
        int gen;
        std::optional<bool> speech;
        std::int64_t activity, analyzedThrough;
        bool failed;
    };
    const std::vector<Case> cases = {
        {"speech", true, 3, true, 24000, 24000, false},
        {"no speech", true, 3, false, 0, 24000, false},
        {"failure", true, 3, std::nullopt, 0, 0, true},
        {"an earlier run", true, 2, true, 0, 0, false},
        {"a stopped run", false, 3, true, 0, 0, false},
        {"failure of an earlier run", true, 2, std::nullopt, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        Probe::running(*e.w) = c.running;
        Probe::onDetectorReport(*e.w, c.gen, 8000, 24000, c.speech);
        const auto& r = Probe::audioRequests(*e.w);
        EXPECT_EQ(r.activity, c.activity);
        EXPECT_EQ(r.analyzedThrough, c.analyzedThrough);
        EXPECT_EQ(r.analysisFailed, c.failed);
    }
}
