/*
 * Checks how AuthSession::fromJson reads the service's token answer as of a given time, that
 * toJson writes back what it reads, and how isExpired treats the thirty-second margin and absurd
 * expiry values. answer() is the valid base; each test copies it and changes one thing. Sessions
 * with nonsense expiries are still accepted but always count as expired, both when read and when
 * read back after being stored.
 */
#include "account/AuthSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

namespace quelm {
namespace {

using nlohmann::json;

// expires_at is exactly expires_in seconds after the time the tests read with (1700000000 + 3600),
// so both expiry fields agree. The user id is in upper case.
json answer() {
    return json{{"access_token", "at"},
                {"token_type", "bearer"},
                {"expires_in", 3600},
                {"expires_at", 1700003600},
                {"refresh_token", "rt"},
                {"user", {{"id", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"}, {"email", "a@example.com"}}}};
}

TEST(AuthSession, ReadsTheTokenAnswerAndRoundTrips) {
    auto s = AuthSession::fromJson(answer(), 1700000000);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->accessToken, "at");
    EXPECT_EQ(s->refreshToken, "rt");
    EXPECT_EQ(s->expiresAt, 1700003600);
    // The user id is kept in lower case.
    EXPECT_EQ(s->user.id, "3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    // Read again with a time of 0: expires_at is present, so the result does not depend on the
    // reading time and the JSON matches.
    auto again = AuthSession::fromJson(s->toJson(), 0);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->toJson(), s->toJson());
    // Fields of the user beyond the id are kept in raw.
    EXPECT_EQ(again->user.raw["email"], "a@example.com");
}

TEST(AuthSession, RejectsAnswersMissingWhatItNeeds) {
    // Each breakage removes or corrupts one required part; missing both expiry fields fails, while
    // expires_in alone is enough, as the next test shows.
    const std::vector<std::function<void(json&)>> breakages = {
        [](json& j) { j.erase("access_token"); },
        [](json& j) { j["access_token"] = ""; },
        [](json& j) { j.erase("refresh_token"); },
        [](json& j) { j["refresh_token"] = 42; },
        [](json& j) { j.erase("user"); },
        [](json& j) { j["user"]["id"] = "not-a-uuid"; },
        [](json& j) { j["user"] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301"; },
        [](json& j) {
            j.erase("expires_at");
            j.erase("expires_in");
        },
        [](json& j) { j = json::array(); },
    };
    for (std::size_t i = 0; i < breakages.size(); ++i) {
        auto j = answer();
        breakages[i](j);
        EXPECT_FALSE(AuthSession::fromJson(j, 1700000000)) << "breakage " << i;
    }
}

TEST(AuthSession, ComputesExpiryFromLifetimeAndCountsThirtySecondsEarly) {
    auto j = answer();
    j.erase("expires_at");
    // Without expires_at the expiry is now plus expires_in: 1700000000 + 3600 = 1700003600.
    auto s = AuthSession::fromJson(j, 1700000000);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->expiresAt, 1700003600);
    // 31 seconds before expiry the session is still live; at 30 seconds it counts as expired.
    EXPECT_FALSE(s->isExpired(1700003600 - 31));
    EXPECT_TRUE(s->isExpired(1700003600 - 30));
    EXPECT_TRUE(s->isExpired(1700003600 + 100));
}

// A corrupt store or a broken answer may carry any number: none of them may keep a
// session alive, and none may be computed with (UBSan runs this in the sanitizer build).
TEST(AuthSession, AnExpiryThatMakesNoSenseCountsAsExpired) {
    const std::int64_t now = 1700000000;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void(json&)> set;
    };
    // Each case sets expires_at or expires_in to a value that cannot be a real expiry; fromJson
    // must still accept the answer.
    const std::vector<Case> cases = {
        {"NaN", [=](json& j) { j["expires_at"] = std::nan(""); }},
        {"infinity", [=](json& j) { j["expires_at"] = inf; }},
        {"minus infinity", [=](json& j) { j["expires_at"] = -inf; }},
        {"a huge float", [](json& j) { j["expires_at"] = 1e300; }},
        {"a negative float", [](json& j) { j["expires_at"] = -1e30; }},
        {"negative", [](json& j) { j["expires_at"] = -1; }},
        {"the smallest integer", [](json& j) { j["expires_at"] = std::numeric_limits<std::int64_t>::min(); }},
        {"the largest unsigned", [](json& j) { j["expires_at"] = std::numeric_limits<std::uint64_t>::max(); }},
        {"the largest integer", [](json& j) { j["expires_at"] = std::numeric_limits<std::int64_t>::max(); }},
        {"the year 10000", [](json& j) { j["expires_at"] = AuthSession::latestExpiry + 1; }},
        {"a lifetime that overflows",
         [](json& j) {
             j.erase("expires_at");
             j["expires_in"] = std::numeric_limits<std::int64_t>::max();
         }},
        {"a lifetime past the year 9999",
         [](json& j) {
             j.erase("expires_at");
             // Added to now, this lifetime lands past the latest accepted expiry.
             j["expires_in"] = AuthSession::latestExpiry;
         }},
        {"a negative lifetime",
         [](json& j) {
             j.erase("expires_at");
             j["expires_in"] = -3600;
         }},
        {"a lifetime of NaN",
         [](json& j) {
             j.erase("expires_at");
             j["expires_in"] = std::nan("");
         }},
    };
    for (const auto& c : cases) {
        auto j = answer();
        c.set(j);
        auto s = AuthSession::fromJson(j, now);
        ASSERT_TRUE(s) << c.what;
        EXPECT_TRUE(s->isExpired(now)) << c.what;
        // What is stored again reads back the same way.
        auto again = AuthSession::fromJson(s->toJson(), now);
        ASSERT_TRUE(again) << c.what;
        EXPECT_TRUE(again->isExpired(now)) << c.what;
    }

    // The last second of the year 9999 is still a real expiry, and a stored text with an
    // exponent too large for a double reads as expired too.
    auto last = answer();
    // The latest accepted expiry itself is still a live session.
    last["expires_at"] = AuthSession::latestExpiry;
    EXPECT_FALSE(AuthSession::fromJson(last, now)->isExpired(now));
    auto text = answer().dump();
    // The digits of expires_at are replaced with an exponent too large for a double. If the parser
    // rejects that text, the result is discarded and the check is skipped.
    text.replace(text.find("1700003600"), 10, "1e400");
    auto huge = json::parse(text, nullptr, false);
    if (!huge.is_discarded()) {
        auto s = AuthSession::fromJson(huge, now);
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->isExpired(now));
    }
}

}  // namespace
}  // namespace quelm
