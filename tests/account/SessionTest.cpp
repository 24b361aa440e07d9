/*
 * Checks how Session reads a token answer, writes it back and judges expiry. Session::fromJson
 * takes the answer and the current time and returns an optional session. answer() builds one
 * complete answer. Each test either reads it as is or first breaks one part of it.
 */
#include "Session.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

using nlohmann::json;

// expires_at equals 1700000000 plus expires_in. At the tests' clock of 1700000000, either field
// alone gives the same expiry of 1700003600.
json answer() {
    return json{{"access_token", "at"},
                {"token_type", "bearer"},
                {"expires_in", 3600},
                {"expires_at", 1700003600},
                {"refresh_token", "rt"},
                {"user", {{"id", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"}, {"email", "a@example.com"}}}};
}

TEST(Session, ReadsTheTokenAnswerAndRoundTrips) {
    auto s = Session::fromJson(answer(), 1700000000);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->accessToken, "at");
    EXPECT_EQ(s->refreshToken, "rt");
    EXPECT_EQ(s->expiresAt, 1700003600);
    // The id in the answer is upper case and comes back lower case, so ids compare equal whatever
    // case the service sends.
    EXPECT_EQ(s->user.id, "3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    // Passing 0 as the time here means toJson can only match if the stored expires_at is carried
    // over, not worked out again from that time.
    auto again = Session::fromJson(s->toJson(), 0);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->toJson(), s->toJson());
    // user.raw keeps the user object's other fields, such as email, through a write and a read.
    EXPECT_EQ(again->user.raw["email"], "a@example.com");
}

TEST(Session, RejectsAnswersMissingWhatItNeeds) {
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
    // Each breakage starts from a fresh answer, so exactly one thing is wrong per case; the index
    // in the message shows which case failed.
    for (std::size_t i = 0; i < breakages.size(); ++i) {
        auto j = answer();
        breakages[i](j);
        EXPECT_FALSE(Session::fromJson(j, 1700000000)) << "breakage " << i;
    }
}

TEST(Session, ComputesExpiryFromLifetimeAndCountsThirtySecondsEarly) {
    auto j = answer();
    j.erase("expires_at");
    auto s = Session::fromJson(j, 1700000000);
    ASSERT_TRUE(s);
    // With expires_at removed, expiry is 1700000000 + 3600 = 1700003600.
    EXPECT_EQ(s->expiresAt, 1700003600);
    // isExpired counts a session as expired 30 seconds early: at expiry - 31 it is still good, and
    // from expiry - 30 on it is expired.
    EXPECT_FALSE(s->isExpired(1700003600 - 31));
    EXPECT_TRUE(s->isExpired(1700003600 - 30));
    EXPECT_TRUE(s->isExpired(1700003600 + 100));
}

}  // namespace
}  // namespace quelm
