/*
 * Builds a WindowTranslator over a manual scheduler and a fake HTTP client, with no token, and
 * checks its starting state: not running or finishing, on the window profile, at generation zero.
 */
#include "tests/engine/WindowTranslatorProbe.h"
#include "engine/ManualScheduler.h"
#include "tests/fakes/FakeHttpClient.h"

#include <gtest/gtest.h>

using namespace quelm;

TEST(WindowTranslator, StartsIdleWithTheWindowProfile) {
    ManualScheduler s;
    FakeHttpClient http(s);
    auto w = std::make_shared<WindowTranslator>("https://example.invalid", [] { return std::nullopt; }, s, http);
    EXPECT_FALSE(w->isRunning());
    EXPECT_FALSE(w->isFinishing());
    EXPECT_EQ(w->currentProfile(), windowProfile);
    EXPECT_EQ(Probe::generation(*w), 0);
}
